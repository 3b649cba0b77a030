"""Reads the record stream of a worker task, independently of our C++ reader.

usage: read_worker_channel.py <program> <task> [none|byte|close]

Starts "<program> -exe <task>", parses every record by the channel's byte
format and prints one key=value per line: counts per record type, the texts'
lengths and whether their bytes are right, progress values, and the exit
status. With "byte" or "close" it asks the task to stop (a byte on its
standard input, or the end of it) once the task reports status line 0.
"""
import struct
import subprocess
import sys

RAW_LENGTHS = {1: 3, 0: 2}  # what the "records" task sends with WriteData


def expected_text(n):
    return bytes(ord('a') + i % 26 for i in range(n))


def main():
    program, task = sys.argv[1], sys.argv[2]
    mode = sys.argv[3] if len(sys.argv) > 3 else 'none'
    child = subprocess.Popen([program, '-exe', task], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    stream = child.stdout
    counts = {}
    sequence = []
    progress = []
    texts = {}
    raw = {}
    stop_sent = False

    def read(n):
        data = b''
        while len(data) < n:
            chunk = stream.read(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    try:
        while True:
            first = stream.read(1)
            if not first:
                break
            kind = first[0]
            counts[kind] = counts.get(kind, 0) + 1
            sequence.append(kind)
            if 128 <= kind <= 131:
                (length,) = struct.unpack('<H', read(2))
                texts.setdefault(kind, []).append(read(length))
                if kind == 129 and mode != 'none' and not stop_sent:
                    stop_sent = True
                    if mode == 'byte':
                        child.stdin.write(b'x')
                        child.stdin.flush()
                    else:
                        child.stdin.close()
            elif kind == 16:
                (value,) = struct.unpack('<d', read(8))
                progress.append(value)
            elif kind in (17, 18, 19, 2):
                pass
            elif kind in RAW_LENGTHS:
                raw[kind] = read(RAW_LENGTHS[kind])
            else:
                print('bad_record=%d' % kind)
                break
    except EOFError:
        print('truncated=1')
    status = child.wait()

    print('exit=%d' % status)
    print('sequence=%s' % ','.join(str(k) for k in sequence))
    for kind in (16, 17, 18, 19, 128, 129, 130, 131, 0, 1, 2):
        print('count_%d=%d' % (kind, counts.get(kind, 0)))
    print('progress=%s' % ','.join(repr(v) for v in progress))
    print('progress_nondecreasing=%d' % int(all(a <= b for a, b in zip(progress, progress[1:]))))
    for kind, values in sorted(texts.items()):
        for i, text in enumerate(values):
            print('text_%d_%d_length=%d' % (kind, i, len(text)))
            print('text_%d_%d_pattern=%d' % (kind, i, int(text == expected_text(len(text)))))
            if len(text) < 100:
                print('text_%d_%d=%s' % (kind, i, text.decode()))
    for kind, data in sorted(raw.items()):
        print('raw_%d=%s' % (kind, data.decode()))


main()

#!/usr/bin/python3
# A stand-in for the codec components in the tests: installed under a
# component's name, it records its arguments and standard input next to
# itself and answers as that component would.
import json, os, stat, struct, sys, time, wave

name = os.path.basename(sys.argv[0])
here = os.path.dirname(os.path.abspath(sys.argv[0]))
args = sys.argv[1:]


def log(data=b''):
    # The record appears whole (renamed into place once written): a test
    # that waits for it to exist then reads all of it.
    record = os.path.join(here, name + '.args')
    with open(record + '.part', 'w') as f:
        json.dump({'argv': args, 'pid': os.getpid()}, f)
    with open(os.path.join(here, name + '.stdin'), 'wb') as f:
        f.write(data)
    os.replace(record + '.part', record)


def write_wav(path, frames=100):
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(struct.pack('<%dh' % frames, *range(frames)))


def output(path):
    # "-": the file the caller opened for us, as our standard output.
    return os.fdopen(os.dup(1), 'wb') if path == '-' else open(path, 'wb')


def read_exactly(stream, n):
    data = b''
    while len(data) < n:
        chunk = stream.read(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


stdin, stdout = sys.stdin.buffer, sys.stdout.buffer
if os.environ.get('MOVRA_FAKE_COMPONENT_HANG') == name:
    log()
    time.sleep(120)
    sys.exit(0)

# The AMR file writer hands us its file as our standard output; the frame
# encoder reads the frames from a pipe there.
writes_file = args[-1] != '-' or stat.S_ISREG(os.fstat(1).st_mode)
if name in ('oggenc3x64', 'mpcenc3x64') or (name == 'amrenc3x64' and writes_file):
    data = stdin.read()
    log(data)
    with output(args[-1]) as f:
        f.write(b'encoded by ' + name.encode())
elif name == 'amrenc3x64':
    sizes = {'MR475': 13, 'MR515': 14, 'MR59': 16, 'MR67': 18, 'MR74': 20, 'MR795': 21, 'MR102': 27, 'MR122': 32}
    size = sizes[args[0]]
    # MOVRA_FAKE_AMR_FAULT: "exit" ends after two frames with status 1;
    # "short" cuts the last frame in half. Either way the frames start with
    # their real type byte, so that a muxer takes them.
    fault = os.environ.get('MOVRA_FAKE_AMR_FAULT', '')
    mode = list(sizes).index(args[0])
    log()
    stdout.write(b'#!AMR\n')
    n = 0
    frame = b''
    while True:
        block = read_exactly(stdin, 320)
        if len(block) < 320:
            break
        if fault == 'exit' and n == 2:
            sys.exit(1)
        if frame:
            stdout.write(frame)
            stdout.flush()
        frame = bytes([mode << 3 | 4]) + bytes([n & 255]) * (size - 1) if fault else bytes([n & 255]) * size
        n += 1
    if frame:
        stdout.write(frame[:size // 2] if fault == 'short' else frame)
elif name == 'amrdec2':
    log()
    if read_exactly(stdin, 6) != b'#!AMR\n':
        sys.exit(1)
    sizes = [12, 13, 15, 17, 19, 20, 26, 31, 5] + [0] * 7
    while True:
        head = stdin.read(1)
        if not head:
            break
        read_exactly(stdin, sizes[(head[0] >> 3) & 15])
        stdout.write(bytes([head[0]]) * 320)
        stdout.flush()
elif name in ('aacdec3', 'a52dec3'):
    log()
    while True:
        size = read_exactly(stdin, 4)
        if len(size) < 4:
            break
        packet = read_exactly(stdin, struct.unpack('>I', size)[0])
        answer = packet[::-1] * 2
        stdout.write(struct.pack('>I', len(answer)) + answer)
        stdout.flush()
elif name == 'speexenc4x64':
    log()
    with open(args[-2], 'rb') as f, output(args[-1]) as g:
        g.write(f.read())
elif name in ('qcpdec', 'devoc'):
    log()
    source = args[-1]
    write_wav(os.path.splitext(source)[0] + '.wav')
elif name == 'amrdec3x64':
    log()
    with open(args[1], 'wb') as f:
        f.write(struct.pack('<160h', *range(160)))
elif name == 'speechrecognizer':
    # Prints the words of MOVRA_FAKE_SPEECH ("word start end;..." in
    # seconds) as the recogniser's timed lines, for every window it is
    # given; the window's sound file must exist.
    log()
    if not os.path.exists(args[args.index('-infile') + 1]):
        sys.exit(1)
    for item in filter(None, os.environ.get('MOVRA_FAKE_SPEECH', '').split(';')):
        word, start, end = item.split()
        stdout.write(('%s %s %s 0.9\n' % (word, start, end)).encode())
else:
    sys.exit(2)

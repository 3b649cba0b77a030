"""Lists the chunks of a tagged chunk file, read with struct alone.

usage: walk_tagged_file.py FILE
Prints "kind K content C root R marker M" and then one line per chunk:
depth, tag, type, size and the value (int, hex bytes or string).
Exits 1 when the header or the nesting is damaged.
"""
import struct
import sys


def walk(data, start, end, depth, out):
    pos = start
    while pos < end:
        if end - pos < 12:
            raise ValueError("short header at %d" % pos)
        tag, kind, size = struct.unpack_from("<HHQ", data, pos)
        payload = pos + 12
        if payload + size > end:
            raise ValueError("chunk at %d runs past its container" % pos)
        body = data[payload:payload + size]
        if kind == 0 and tag != 0xFFFF:
            out.append("%d %d %d %d" % (depth, tag, kind, size))
            walk(data, payload, payload + size, depth + 1, out)
        else:
            if tag == 0xFFFF:
                value = "free"
            elif kind == 1 and size == 1:
                value = str(body[0])
            elif kind == 2 and size == 4:
                value = str(struct.unpack("<i", body)[0])
            elif kind == 3 and size == 8:
                value = str(struct.unpack("<q", body)[0])
            elif kind == 6:
                value = "'" + body.rstrip(b"\0").decode("utf-8", "replace") + "'"
            else:
                value = body.hex()
            out.append("%d %d %d %d %s" % (depth, tag, kind, size, value))
        pos = payload + size


def main():
    data = open(sys.argv[1], "rb").read()
    if data[:4] != b"lsdf":
        sys.exit(1)
    version, kind, content = struct.unpack_from("<HIH", data, 4)
    tag, rtype, size = struct.unpack_from("<HHQ", data, 12)
    if version != 1 or tag != 0 or rtype != 0:
        sys.exit(1)
    out = []
    try:
        walk(data, 24, 24 + size, 0, out)
    except ValueError:
        sys.exit(1)
    marker = data[24 + size:24 + size + 4].decode("latin-1")
    print("kind %d content %d root %d marker %s length %d" % (kind, content, size, marker, len(data)))
    for line in out:
        print(line)


if __name__ == "__main__":
    main()

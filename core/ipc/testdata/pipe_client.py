# Sends one message to the command socket at argv[1] in the way argv[2] names;
# with argv[3], makes that file once connected.
import socket
import struct
import sys
import time

path, mode = sys.argv[1], sys.argv[2]


def block(count, args, fill=b""):
    slots = b""
    for i in range(128):
        if i < len(args):
            raw = args[i]
            slot = raw + b"\0" * (260 - len(raw)) if len(raw) < 260 else raw[:260]
        else:
            slot = (fill * 260)[:260] if fill else b"\0" * 260
        slots += slot
    data = struct.pack("<i", count) + slots
    assert len(data) == 33284
    return data


valid = block(3, [b"/usr/bin/movra", b"--record", "h\u00e9llo w\u00f6rld".encode()], fill=b"z")
messages = {
    "valid": valid,
    "one": block(1, [b"/usr/bin/movra"], fill=b"\xff"),  # slots 1 to 127 hold anything
    "short": valid[:1000],
    "oversized": valid + b"more",
    "unterminated": block(2, [b"/usr/bin/movra", b"x" * 260]),
    "count0": block(0, [b"/usr/bin/movra"]),
    "count129": block(129, [b"/usr/bin/movra"]),
    "negative": block(-1, [b"/usr/bin/movra"]),
}

s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(path)
if len(sys.argv) > 3:
    # Tells the test that the connection is made (queued at the server).
    open(sys.argv[3], "w").close()
if mode == "silent":
    time.sleep(3.0)
elif mode in ("trickle", "slow"):
    data = block(2, [b"/usr/bin/movra", b"--trickled"])
    for start in range(0, len(data), 5000):
        s.sendall(data[start:start + 5000])
        time.sleep(0.02 if mode == "trickle" else 0.15)
else:
    s.sendall(messages[mode])
s.close()

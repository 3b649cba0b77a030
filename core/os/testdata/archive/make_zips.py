"""Writes the zip archives of the archive test with Python's zipfile.

usage: make_zips.py <folder>

<folder>/src holds the files of good.zip, listed NUL-separated in
<folder>/good.list; the other archives try to write outside the folder
they are unpacked into (<folder>/out), next to it.
"""
import os
import random
import struct
import sys
import zipfile
import zlib

base = sys.argv[1]
src = os.path.join(base, "src")

good_names = [
    "plain.txt",
    "with space/a b.txt",
    "quote\"d 'name'.bin",
    "dir/nested/deep.bin",
    "\u00fcn\u00efcode \u00e9t\u00e9.txt",
    "%percent$dollar`tick.txt",
    "-dash.txt",
    "[bracket]*star?.txt",
    "back\\slash.txt",
]
rng = random.Random(7)
with zipfile.ZipFile(os.path.join(base, "good.zip"), "w") as z:
    for i, name in enumerate(good_names):
        if name.endswith(".bin"):
            data = bytes(rng.getrandbits(8) for _ in range(100000 + i))
        else:
            data = ("text of %s\n" % name).encode() * (i + 1)
        path = os.path.join(src, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        z.write(path, name, compress_type=zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED)
    z.writestr(zipfile.ZipInfo("emptydir/"), b"")
with open(os.path.join(base, "good.list"), "wb") as f:
    f.write(b"\0".join(n.encode() for n in good_names))


def simple(name, entries):
    with zipfile.ZipFile(os.path.join(base, name), "w") as z:
        z.writestr("harmless.txt", b"harmless\n")
        for entry_name, data in entries:
            z.writestr(entry_name, data)


simple("dotdot.zip", [("../escape.txt", b"out\n")])
simple("nested_dotdot.zip", [("a/../../escape.txt", b"out\n")])
simple("backslash_dotdot.zip", [("..\\escape.txt", b"out\n")])
simple("absolute.zip", [(os.path.join(base, "absolute.txt"), b"out\n")])
simple("control.zip", [("line\nbreak.txt", b"x\n")])

# A symbolic link to the parent, then a file written through it.
with zipfile.ZipFile(os.path.join(base, "symlink.zip"), "w") as z:
    z.writestr("harmless.txt", b"harmless\n")
    link = zipfile.ZipInfo("link")
    link.create_system = 3
    link.external_attr = (0o120777 << 16)
    z.writestr(link, b"..")
    z.writestr("link/escape.txt", b"out\n")

# A link entry to a file outside, marked as made by each of these systems
# (the upper half of its external attributes is a Unix link mode).
with open(os.path.join(base, "victim.txt"), "wb") as f:
    f.write(b"victim\n")
for made_by in (0, 1, 2, 3, 5, 6, 7, 10, 13, 16, 19, 30):
    with zipfile.ZipFile(os.path.join(base, "link_made_by_%d.zip" % made_by), "w") as z:
        z.writestr("harmless.txt", b"harmless\n")
        link = zipfile.ZipInfo("lnk")
        link.create_system = made_by
        link.external_attr = (0o120777 << 16)
        z.writestr(link, os.path.join(base, "victim.txt").encode())

# A harmless name whose UTF-8 path field, which unzip prefers, climbs out.
with zipfile.ZipFile(os.path.join(base, "unicode_path.zip"), "w") as z:
    info = zipfile.ZipInfo("safe.txt")
    real = "safe.txt".encode()
    hidden = "../escape.txt".encode()
    payload = struct.pack("<BI", 1, zlib.crc32(real)) + hidden
    info.extra = struct.pack("<HH", 0x7075, len(payload)) + payload
    z.writestr(info, b"out\n")

# A file to be unpacked below a folder that is a link in the target.
with zipfile.ZipFile(os.path.join(base, "through_link.zip"), "w") as z:
    z.writestr("linked/escape.txt", b"out\n")

# Unix modes that let anybody write (and set-user-id).
with zipfile.ZipFile(os.path.join(base, "modes.zip"), "w") as z:
    for name, mode in (("open/", 0o40777), ("open/tool.sh", 0o100777), ("setuid", 0o104755),
                       ("private.txt", 0o100600)):
        info = zipfile.ZipInfo(name)
        info.create_system = 3
        info.external_attr = mode << 16
        z.writestr(info, b"" if name.endswith("/") else b"#!/bin/sh\n")

with open(os.path.join(base, "good.zip"), "rb") as f:
    data = f.read()
with open(os.path.join(base, "damaged.zip"), "wb") as f:
    f.write(data[: len(data) // 2])

#!/usr/bin/python3
"""Prints what a GIF decoder sees in an animation: "size W H", "loop N"
(-1 without a loop extension), then one "frame DURATION HEX" line per image
with its decoded R,G,B bytes in hex."""
import sys

from PIL import Image

im = Image.open(sys.argv[1])
print("size", im.size[0], im.size[1])
print("loop", im.info.get("loop", -1))
for i in range(im.n_frames):
    im.seek(i)
    print("frame", im.info.get("duration"), im.convert("RGB").tobytes().hex())

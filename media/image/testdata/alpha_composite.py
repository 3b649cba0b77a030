"""Reference for the centred blend: PIL's Image.alpha_composite.

usage: alpha_composite.py base.raw W H overlay.raw w h out.raw
Files hold B,G,R,A bytes, rows packed. The overlay is composited over the
base at ((W - w) // 2, (H - h) // 2); the rest of the base is kept.
"""
import sys

from PIL import Image


def load(path, width, height):
    with open(path, "rb") as f:
        return Image.frombytes("RGBA", (width, height), f.read(), "raw", "BGRA")


def main():
    base_path, bw, bh, over_path, ow, oh, out_path = sys.argv[1:8]
    bw, bh, ow, oh = int(bw), int(bh), int(ow), int(oh)
    base = load(base_path, bw, bh)
    over = load(over_path, ow, oh)
    dx, dy = (bw - ow) // 2, (bh - oh) // 2
    box = (dx, dy, dx + ow, dy + oh)
    base.paste(Image.alpha_composite(base.crop(box), over), box)
    with open(out_path, "wb") as f:
        f.write(base.tobytes("raw", "BGRA"))


if __name__ == "__main__":
    main()

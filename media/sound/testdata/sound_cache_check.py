"""Checks the sound and peak files of a sound cache slot with numpy alone.

usage: sound_cache_check.py AUD GRF CHANNELS [FIRST FRAMES]
The peak file must hold, for every 256 frames of the sound file, the
block's maximum and minimum bytes per channel, computed here from the sound
file. With FIRST and FRAMES the sound file must hold exactly FRAMES frames of
the test ramp starting at frame FIRST:
    value(f, c) = float32((f * 7 + c * 13) % 2401 - 1200) / float32(1000)
Prints "ok FRAMES RECORDS" or the first difference; exits 1 on a difference.
"""
import sys

import numpy as np


def peak_max(m):
    if m == 0:
        return 0
    if m >= 1:
        return 255
    return max(1, int(np.float32(m) * np.float32(255)))


def peak_min(m):
    if m == 0:
        return 0
    if m <= -1:
        return 255
    return max(1, int(np.float32(m) * np.float32(-255)))


def main():
    aud, grf, channels = sys.argv[1], sys.argv[2], int(sys.argv[3])
    raw = np.fromfile(aud, dtype="<f4")
    if raw.size % channels:
        print("sound file is not whole frames")
        sys.exit(1)
    frames = raw.reshape(-1, channels)
    if len(sys.argv) > 4:
        first, count = int(sys.argv[4]), int(sys.argv[5])
        if frames.shape[0] != count:
            print("sound file holds %d frames, expected %d" % (frames.shape[0], count))
            sys.exit(1)
        f = np.arange(first, first + count, dtype=np.int64)[:, None]
        c = np.arange(channels, dtype=np.int64)[None, :]
        want = ((f * 7 + c * 13) % 2401 - 1200).astype(np.float32) / np.float32(1000)
        if not np.array_equal(frames, want):
            bad = np.argwhere(frames != want)[0]
            print("frame %d channel %d: %r, expected %r" % (bad[0], bad[1], frames[bad[0], bad[1]],
                                                             want[bad[0], bad[1]]))
            sys.exit(1)
    expected = bytearray()
    for start in range(0, frames.shape[0], 256):
        block = frames[start:start + 256]
        for ch in range(channels):
            expected.append(peak_max(max(0.0, float(block[:, ch].max()))))
            expected.append(peak_min(min(0.0, float(block[:, ch].min()))))
    got = open(grf, "rb").read()
    if got != bytes(expected):
        print("peak file differs: %d bytes, expected %d; %s vs %s" % (len(got), len(expected), got[:16].hex(),
                                                                      bytes(expected[:16]).hex()))
        sys.exit(1)
    print("ok %d %d" % (frames.shape[0], len(expected) // (2 * channels)))


if __name__ == "__main__":
    main()

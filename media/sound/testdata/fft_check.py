"""Compares transforms with numpy.fft.

usage: fft_check.py INPUT FORWARD INVERSE
Each file holds N complex values as little-endian float64 pairs (re, im):
the input, our forward transform of it and our inverse transform of it
(not divided by N). Prints "forward E inverse F": the largest difference to
numpy.fft.fft and to numpy.fft.ifft x N, relative to the largest magnitude.
"""
import sys

import numpy as np


def load(path):
    v = np.fromfile(path, dtype="<f8")
    return v[0::2] + 1j * v[1::2]


def main():
    x, forward, inverse = (load(p) for p in sys.argv[1:4])
    ref = np.fft.fft(x)
    inv = np.fft.ifft(x) * len(x)
    scale = max(np.max(np.abs(ref)), 1e-300)
    print("forward %.3g inverse %.3g" % (np.max(np.abs(ref - forward)) / scale,
                                         np.max(np.abs(inv - inverse)) / scale))


if __name__ == "__main__":
    main()

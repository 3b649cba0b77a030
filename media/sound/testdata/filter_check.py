"""Checks one-pole filter output against scipy.signal.

usage: filter_check.py KIND A S RATE INPUT OUTPUT GAINS
KIND is "low" or "high"; A the coefficient and S the high-pass strength;
INPUT and OUTPUT raw float32 mono samples (the filter's input and what it
made); GAINS lines of "frequency gain" measured on sines.
The low-pass is b=[A], a=[1, -(1-A)]; the high-pass b=[1, -1],
a=[1, -(1-S*A)]. Prints "samples D gains G": the largest difference of
lfilter's output to OUTPUT, and of |freqz| to the measured gains.
"""
import sys

import numpy as np
from scipy import signal


def main():
    kind, a, s, rate = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    x = np.fromfile(sys.argv[5], dtype="<f4").astype(np.float64)
    y = np.fromfile(sys.argv[6], dtype="<f4").astype(np.float64)
    if kind == "low":
        b, den = [a], [1.0, -(1.0 - a)]
    else:
        b, den = [1.0, -1.0], [1.0, -(1.0 - s * a)]
    ref = signal.lfilter(b, den, x)
    samples = float(np.max(np.abs(ref - y)))
    rows = np.loadtxt(sys.argv[7], ndmin=2)
    _, h = signal.freqz(b, den, worN=rows[:, 0], fs=rate)
    gains = float(np.max(np.abs(np.abs(h) - rows[:, 1])))
    print("samples %.9g gains %.9g" % (samples, gains))


if __name__ == "__main__":
    main()

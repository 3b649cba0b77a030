"""Frequency and THD+N of a sine in a raw little-endian float32 mono file.

usage: analyse_sine.py FILE RATE SKIP
Skips SKIP samples at both ends, fits a sine (with DC) at the frequency that
fits best, and prints "frequency thdn_db amplitude": THD+N is the power of
what the fit leaves over the power of the fitted sine.
"""
import sys

import numpy as np


def fit(x, t, f):
    basis = np.column_stack([np.sin(2 * np.pi * f * t), np.cos(2 * np.pi * f * t), np.ones_like(t)])
    coef, _, _, _ = np.linalg.lstsq(basis, x, rcond=None)
    residual = x - basis @ coef
    return coef, float(np.mean(residual ** 2))


def main():
    path, rate, skip = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    x = np.fromfile(path, dtype="<f4").astype(np.float64)
    x = x[skip:len(x) - skip]
    t = np.arange(len(x)) / rate
    # Coarse frequency from the windowed spectrum, parabolic interpolation.
    w = np.blackman(len(x))
    spectrum = np.abs(np.fft.rfft(x * w))
    k = int(np.argmax(spectrum[1:])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-300)
    f = (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / len(x)
    # Refine by golden-section search on the fit residual.
    lo, hi = f - rate / len(x), f + rate / len(x)
    g = (np.sqrt(5) - 1) / 2
    for _ in range(60):
        m1, m2 = hi - g * (hi - lo), lo + g * (hi - lo)
        if fit(x, t, m1)[1] < fit(x, t, m2)[1]:
            hi = m2
        else:
            lo = m1
    f = (lo + hi) / 2
    coef, noise = fit(x, t, f)
    amplitude = float(np.hypot(coef[0], coef[1]))
    signal = amplitude ** 2 / 2
    print("%.6f %.3f %.6f" % (f, 10 * np.log10(noise / signal + 1e-30), amplitude))


if __name__ == "__main__":
    main()

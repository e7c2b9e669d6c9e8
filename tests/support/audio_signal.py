#!/usr/bin/python3
"""Measures a raw interleaved float32 file (SDL's disk audio output).

audio_signal.py FILE RATE CHANNELS [THRESHOLD]
Prints, per channel, one line: the spectral peak in Hz, the RMS level in dB
over the non-silent span, and the first and last non-silent frame.
"""
import sys

import numpy as np


def peak_hz(x, rate):
    window = np.hanning(len(x))
    spectrum = np.abs(np.fft.rfft(x * window))
    k = int(np.argmax(spectrum[1:])) + 1
    if 1 <= k < len(spectrum) - 1:
        a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-30)
        k = k + 0.5 * (a - c) / (a - 2 * b + c)
    return k * rate / len(x)


def main():
    path, rate, channels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    threshold = float(sys.argv[4]) if len(sys.argv) > 4 else 1e-6
    data = np.fromfile(path, dtype=np.float32)
    frames = data[: len(data) // channels * channels].reshape(-1, channels)
    for c in range(channels):
        x = frames[:, c].astype(np.float64)
        loud = np.nonzero(np.abs(x) > threshold)[0]
        if len(loud) == 0:
            print("0 -inf -1 -1")
            continue
        first, last = int(loud[0]), int(loud[-1])
        span = x[first:last + 1]
        rms = np.sqrt(np.mean(span * span))
        print("%.4f %.4f %d %d" % (peak_hz(span, rate), 20 * np.log10(rms), first, last))


if __name__ == "__main__":
    main()

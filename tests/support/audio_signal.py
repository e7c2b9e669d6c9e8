#!/usr/bin/python3
"""Measures a raw interleaved float32 file (SDL's disk audio output).

audio_signal.py FILE RATE CHANNELS [THRESHOLD]
Prints, per channel, one line: the spectral peak in Hz, the RMS level in dB
over the non-silent span, and the first and last non-silent frame.

audio_signal.py segments FILE RATE CHANNELS GAP
Splits the first channel into sounds separated by at least GAP silent
frames and prints one line per sound: first frame, length, spectral peak
in Hz, RMS level in dB, the largest difference between the channels, the
envelope at a quarter, half and three quarters of the sound relative to
its start, and the peak of its last 64 frames relative to its own peak.

audio_signal.py match FILE CHANNELS FIRST LENGTH REFERENCE GAIN [LOOP_START LOOP_END]
Compares LENGTH frames from FIRST on every channel with the mono s16 file
REFERENCE scaled by GAIN / 32768, played from its start and, with loop
frames given, repeating [LOOP_START, LOOP_END) once it reaches LOOP_END.
Prints the largest absolute difference.

audio_signal.py rms FILE CHANNELS FIRST LENGTH REFERENCE GAIN [LOOP_START LOOP_END]
The same comparison on the first channel, aligned: the capture may start up
to 32 frames either side of FIRST. Prints the RMS of the difference relative
to the RMS of the expected signal in dB, and the shift that gave it.

audio_signal.py tones FILE RATE CHANNELS WINDOW HZ...
Prints one line per WINDOW frames: for each HZ and each channel, the level
in dB of a sine of that frequency in the window (a Hann-weighted single
bin, as the RMS of the sine it stands for).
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


def read_frames(path, channels):
    data = np.fromfile(path, dtype=np.float32)
    return data[: len(data) // channels * channels].reshape(-1, channels).astype(np.float64)


def sounds(x, gap, threshold=1e-6):
    loud = np.nonzero(np.abs(x) > threshold)[0]
    if len(loud) == 0:
        return []
    breaks = np.nonzero(np.diff(loud) > gap)[0]
    starts = np.concatenate(([loud[0]], loud[breaks + 1]))
    ends = np.concatenate((loud[breaks], [loud[-1]]))
    return list(zip(starts, ends + 1))


def envelope(x, at, width=480):
    a = max(0, at - width // 2)
    return float(np.max(np.abs(x[a:a + width])))


def segments_main(path, rate, channels, gap):
    frames = read_frames(path, channels)
    x = frames[:, 0]
    for first, end in sounds(x, gap):
        span = x[first:end]
        n = end - first
        rms = np.sqrt(np.mean(span * span))
        spread = float(np.max(np.abs(frames[first:end] - frames[first:end, :1]))) if channels > 1 else 0.0
        start = envelope(span, 240) or 1.0
        shape = [envelope(span, n * q // 4) / start for q in (1, 2, 3)]
        tail = float(np.max(np.abs(span[-64:]))) / float(np.max(np.abs(span)))
        print("%d %d %.4f %.4f %.3g %.4f %.4f %.4f %.4f" % (first, n, peak_hz(span, rate), 20 * np.log10(rms),
                                                          spread, shape[0], shape[1], shape[2], tail))


def expected_signal(reference, gain, length, loop):
    ref = np.fromfile(reference, dtype="<i2").astype(np.float64) * gain / 32768.0
    index = np.arange(length)
    if loop:
        start, end = loop
        past = index >= end
        index[past] = start + (index[past] - end) % (end - start)
    return ref[np.minimum(index, len(ref) - 1)]


def match_main(path, channels, first, length, reference, gain, loop=None):
    frames = read_frames(path, channels)
    expected = expected_signal(reference, gain, length, loop)
    got = frames[first:first + length]
    if len(got) < length:
        print("inf")
        return
    print("%.3g" % float(np.max(np.abs(got - expected[:, None]))))


def rms_main(path, channels, first, length, reference, gain, loop=None):
    x = read_frames(path, channels)[:, 0]
    expected = expected_signal(reference, gain, length, loop)
    level = np.sqrt(np.mean(expected * expected))
    best = (np.inf, 0)
    for shift in range(-32, 33):
        a = first + shift
        if a < 0 or a + length > len(x):
            continue
        d = x[a:a + length] - expected
        best = min(best, (np.sqrt(np.mean(d * d)) / level, shift))
    print("%.2f %d" % (20 * np.log10(best[0] + 1e-30), best[1]))


def tones_main(path, rate, channels, window, frequencies):
    frames = read_frames(path, channels)
    weights = np.hanning(window)
    t = np.arange(window) / rate
    probes = [np.exp(-2j * np.pi * hz * t) * weights for hz in frequencies]
    for first in range(0, len(frames) - window + 1, window):
        chunk = frames[first:first + window]
        levels = []
        for probe in probes:
            amplitude = 2 * np.abs(probe @ chunk) / np.sum(weights)
            levels.extend(20 * np.log10(amplitude / np.sqrt(2) + 1e-12))
        print(" ".join("%.2f" % level for level in levels))


def main():
    if sys.argv[1] == "tones":
        a = sys.argv
        tones_main(a[2], int(a[3]), int(a[4]), int(a[5]), [float(hz) for hz in a[6:]])
        return
    if sys.argv[1] == "segments":
        segments_main(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
        return
    if sys.argv[1] in ("match", "rms"):
        a = sys.argv
        loop = (int(a[8]), int(a[9])) if len(a) > 9 else None
        compare = match_main if a[1] == "match" else rms_main
        compare(a[2], int(a[3]), int(a[4]), int(a[5]), a[6], float(a[7]), loop)
        return
    path, rate, channels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    threshold = float(sys.argv[4]) if len(sys.argv) > 4 else 1e-6
    frames = read_frames(path, channels)
    for c in range(channels):
        x = frames[:, c]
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

#!/usr/bin/env python3
"""Checks a GIF recorded by the GIF writer test: gif_check.py FILE [--figures].

Frame 0: a red surface with the fixed palette, delay 300. Frame 1: a
32 x 32 gradient (R = 8x, G = 8y, B = 4(x + y)) with the learned palette,
delay 7. Prints "ok 3" for the three checked properties, else the first
mismatch; with --figures, the learned palette's mean error beside PIL's
quantize(256) on the same image.
"""
import sys

import numpy as np
from PIL import Image


def gradient():
    y, x = np.mgrid[0:32, 0:32]
    return np.stack([x * 8, y * 8, (x + y) * 4], -1).astype(np.int64)


def main():
    path = sys.argv[1]
    raw = open(path, "rb").read()
    im = Image.open(path)
    frames, durations = [], []
    for i in range(im.n_frames):
        im.seek(i)
        frames.append(np.asarray(im.convert("RGB")).astype(np.int64))
        durations.append(im.info.get("duration"))
    if raw[:6] != b"GIF89a" or len(frames) != 2 or durations != [3000, 70] or im.info.get("loop") != 0:
        return print("header, frames, durations or loop:", raw[:6], len(frames), durations, im.info.get("loop"))
    if raw.count(b"NETSCAPE2.0\x03\x01\x00\x00\x00") != 2 or raw.count(b"\x21\xf9\x04\x00\x2c\x01\xff\x00") != 1 \
            or raw.count(b"\x21\xf9\x04\x00\x07\x00\xff\x00") != 1:
        return print("extension blocks differ")
    if not (frames[0] == np.array([239, 15, 31])).all():
        return print("fixed frame not (239, 15, 31):", frames[0][0, 0])
    learned = np.abs(frames[1] - gradient()).mean()
    pil = Image.fromarray(gradient().astype(np.uint8)).quantize(256).convert("RGB")
    reference = np.abs(np.asarray(pil).astype(np.int64) - gradient()).mean()
    if "--figures" in sys.argv:
        return print("learned %.3f pil %.3f" % (learned, reference))
    if learned > 3 * reference + 2:
        return print("learned palette error %.3f against PIL's %.3f" % (learned, reference))
    print("ok 3")


main()

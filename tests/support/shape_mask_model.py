#!/usr/bin/env python3
"""An independent numpy model of the ellipse (kind 2) and diamond (kind 3)
collision masks built over a sprite's bounding box.

Usage: shape_mask_model.py MASKS.txt
Each line: "KIND LEFT TOP RIGHT BOTTOM HEX" where HEX is the engine's mask,
rows of (width + 7) // 8 bytes, most significant bit first. Prints "ok N"
or the first disagreement.
"""
import sys

import numpy as np


def model(kind, left, top, right, bottom):
    cx, cy = (left + right) / 2.0, (top + bottom) / 2.0
    rx, ry = cx - left + 0.5, cy - top + 0.5
    ys, xs = np.mgrid[top:bottom + 1, left:right + 1].astype(np.float64)
    dx, dy = (xs - cx) / rx, (ys - cy) / ry
    inside = dx * dx + dy * dy < 1 if kind == 2 else np.abs(dx) + np.abs(dy) < 1
    return np.packbits(inside.astype(np.uint8), axis=1).tobytes()


def main():
    count = 0
    with open(sys.argv[1]) as f:
        for line in f:
            kind, left, top, right, bottom, mask = line.split()
            want = model(int(kind), int(left), int(top), int(right), int(bottom)).hex()
            if want != mask:
                print(f"mismatch kind {kind} box {left},{top},{right},{bottom}: engine {mask} model {want}")
                return
            count += 1
    print(f"ok {count}")


main()

#!/usr/bin/env python3
"""Reference pictures for nine-slice captures: a numpy model of a sprite
frame cut into corners, edges and a centre by four insets and drawn at
another size, each edge and the centre stretched (sampled at pixel
centres), repeated, mirrored, drawn once or hidden by its tile mode.

    nineslice_model.py OUT.png SPEC

SPEC lines:
    picture W H                 the captured area, black
    image W H WORD...           the frame, row by row, 0xAABBGGRR words
    slice L T R B M0 M1 M2 M3 M4  insets; modes of the left, top, right and
                                bottom edges and the centre
    draw X Y W H                the frame drawn with its top-left at (X, Y)
                                (origin 0); a negative W or H mirrors it
"""
import sys

import numpy as np
from PIL import Image

STRETCH, REPEAT, MIRROR, ONCE, HIDE = range(5)


def source(p, drawn, size, a, b, mode):
    """The frame column (or row) shown at p of `drawn`, or None."""
    left = min(a, drawn)
    centre = drawn - a - b if drawn >= a + b else 0
    inner = size - a - b
    if p < left:
        return p
    q = p - left
    if q < centre:
        if mode == STRETCH:
            return a + int((q + 0.5) * inner / centre)
        if mode == REPEAT:
            return a + q % inner
        if mode == MIRROR:
            k, off = divmod(q, inner)
            return a + (off if k % 2 == 0 else inner - 1 - off)
        if mode == HIDE:
            return None
        return a + q if q < inner else None
    return size - b + (q - centre)


def band(p, drawn, a, b):
    left = min(a, drawn)
    centre = drawn - a - b if drawn >= a + b else 0
    return 0 if p < left else 1 if p < left + centre else 2


def draw(picture, image, insets, modes, x, y, w, h):
    ih, iw = image.shape[:2]
    l, t, r, b = insets
    aw, ah = abs(w), abs(h)
    out = np.zeros((ah, aw, 4), dtype=np.uint8)
    shown = np.zeros((ah, aw), dtype=bool)
    column_mode = {0: modes[1], 1: modes[4], 2: modes[3]}  # by row band: top edge, centre, bottom edge
    row_mode = {0: modes[0], 1: modes[4], 2: modes[2]}     # by column band: left edge, centre, right edge
    for py in range(ah):
        for px in range(aw):
            cb, rb = band(px, aw, l, r), band(py, ah, t, b)
            sx = source(px, aw, iw, l, r, column_mode[rb] if cb == 1 else STRETCH)
            sy = source(py, ah, ih, t, b, row_mode[cb] if rb == 1 else STRETCH)
            if sx is None or sy is None:
                continue
            out[py, px] = image[sy, sx]
            shown[py, px] = True
    if w < 0:
        out, shown, x = out[:, ::-1], shown[:, ::-1], x - aw
    if h < 0:
        out, shown, y = out[::-1], shown[::-1], y - ah
    for py in range(ah):
        for px in range(aw):
            X, Y = x + px, y + py
            if shown[py, px] and 0 <= X < picture.shape[1] and 0 <= Y < picture.shape[0]:
                a = out[py, px, 3] / 255
                picture[Y, X, :3] = np.rint(out[py, px, :3] * a + picture[Y, X, :3] * (1 - a))


def main(argv):
    picture = image = None
    insets, modes = (0, 0, 0, 0), (0, 0, 0, 0, 0)
    for line in open(argv[2]):
        words = line.split()
        if not words:
            continue
        values = [int(v, 0) for v in words[1:]]
        if words[0] == "picture":
            picture = np.zeros((values[1], values[0], 4), dtype=np.uint8)
            picture[..., 3] = 255
        elif words[0] == "image":
            iw, ih, *pixels = values
            image = np.array(pixels, dtype="<u4").view(np.uint8).reshape(ih, iw, 4)
        elif words[0] == "slice":
            insets, modes = values[:4], values[4:]
        elif words[0] == "draw":
            draw(picture, image, insets, modes, *values)
    Image.fromarray(picture, "RGBA").save(argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/python3
"""A numpy model of how tilemap tiles map onto their tile set's image.

corners(cell, tile, columns, tw, th) gives the four image corners of a tile
turned by its cell word's mirror (bit 28), flip (bit 29) and rotate (bit 30)
bits; pixel(...) the image pixel a point shows from its place (fx, fy)
inside the cell; tile_map(room, mask, px, py) a room point mapped through a
tile's room and image quads. Run as a script on a file whose lines are

  corners CELL TILE COLUMNS TW TH : X0 Y0 X1 Y1 X2 Y2 X3 Y3
  pixel CELL TILE COLUMNS TW TH FX FY : PX PY
  map RX0 RY0 W H MX0 MY0 .. MX3 MY3 PX PY : TX TY
  shows CELL TILE COLUMNS TW TH FX FY PX PY : HIT

(shows: whether the point at (FX, FY) in the cell shows image pixel PX PY)

each line is checked, printing "ok N" or the first mismatch."""
import sys

import numpy as np

MIRROR, FLIP, ROTATE = 0x10000000, 0x20000000, 0x40000000


def corners(cell, tile, columns, tw, th):
    left, top = (tile % columns) * tw, (tile // columns) * th
    xs = np.array([left, left + tw, left + tw, left], dtype=np.float64)
    ys = np.array([top, top, top + th, top + th], dtype=np.float64)
    if cell & MIRROR:
        xs = (2 * left + tw) - xs
    if cell & FLIP:
        ys = (2 * top + th) - ys
    pts = np.stack([xs, ys], axis=1)
    if cell & ROTATE:
        pts = np.roll(pts, 1, axis=0)  # (p0, p1, p2, p3) -> (p3, p0, p1, p2)
    return pts


def pixel(cell, tile, columns, tw, th, fx, fy):
    pts = corners(cell, tile, columns, tw, th)
    w = np.array([(1 - fx) * (1 - fy), fx * (1 - fy), fx * fy, (1 - fx) * fy])
    p = np.rint(w @ pts)  # ties to even
    lo, hi = pts[:3].min(axis=0), pts[:3].max(axis=0) - 1
    return np.maximum(lo, np.minimum(p, hi))


def tile_map(room, mask, px, py):
    (rx0, ry0), (rx1, _), _, (_, ry3) = room
    d = np.array([px - rx0, py - ry0])
    u = (mask[1] - mask[0]) / (rx1 - rx0)
    v = (mask[3] - mask[0]) / (ry3 - ry0)
    return mask[0] + d[0] * u + d[1] * v


def check(words, expected):
    kind, a = words[0], [float(w) for w in words[1:]]
    if kind == "corners":
        got = corners(*map(int, a[:5])).ravel()
    elif kind == "pixel":
        got = pixel(*map(int, a[:5]), a[5], a[6])
    elif kind == "shows":
        got = np.array([float((pixel(*map(int, a[:5]), a[5], a[6]) == a[7:9]).all())])
    else:
        rx0, ry0, w, h = a[:4]
        room = np.array([[rx0, ry0], [rx0 + w, ry0], [rx0 + w, ry0 + h], [rx0, ry0 + h]])
        got = tile_map(room, np.array(a[4:12]).reshape(4, 2), a[12], a[13])
    return np.allclose(got, expected, rtol=0, atol=1e-9), got


def main(path):
    count = 0
    with open(path) as f:
        for line in f:
            left, right = line.split(":")
            expected = np.array([float(w) for w in right.split()])
            ok, got = check(left.split(), expected)
            if not ok:
                print("mismatch:", line.strip(), "model", got)
                return 1
            count += 1
    print("ok", count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

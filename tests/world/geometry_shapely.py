#!/usr/bin/python3
# Checks the geometry built-ins against shapely. Each input line is
# "kind result numbers...": pr (point in rectangle: px py x1 y1 x2 y2),
# pt (point in triangle: px py and three corners), pc (point in circle:
# px py cx cy r), rr (rectangle in rectangle: two corner pairs), rt
# (rectangle in triangle: a corner pair and three corners) and rc
# (rectangle in circle: a corner pair, cx cy r). Points must be contained
# for 1; shapes give 1 when within, else 2 when they intersect, else 0.
# The circle of pc is measured in float32 as numpy does it. Prints "ok N"
# when all N agree, else the first mismatch.
import sys

import numpy as np
from shapely.geometry import Point, Polygon, box


def circle(cx, cy, r):
    # Inscribed with 1024 sides: within 5e-6 r of the true circle.
    return Point(cx, cy).buffer(r, resolution=256)


def relation(shape, other):
    if shape.within(other):
        return 1
    return 2 if shape.intersects(other) else 0


def point_in_circle(px, py, cx, cy, r):
    dx, dy = np.float32(px) - np.float32(cx), np.float32(py) - np.float32(cy)
    return 1 if np.sqrt(dx * dx + dy * dy) <= np.float32(r) else 0


def expected(kind, v):
    if kind == "pr":
        return 1 if box(v[2], v[3], v[4], v[5]).contains(Point(v[0], v[1])) else 0
    if kind == "pt":
        return 1 if Polygon([v[2:4], v[4:6], v[6:8]]).contains(Point(v[0], v[1])) else 0
    if kind == "pc":
        return point_in_circle(*v)
    source = box(min(v[0], v[2]), min(v[1], v[3]), max(v[0], v[2]), max(v[1], v[3]))
    if kind == "rr":
        return relation(source, box(min(v[4], v[6]), min(v[5], v[7]), max(v[4], v[6]), max(v[5], v[7])))
    if kind == "rt":
        return relation(source, Polygon([v[4:6], v[6:8], v[8:10]]))
    return relation(source, circle(v[4], v[5], v[6]))


checked = 0
for n, line in enumerate(open(sys.argv[1])):
    fields = line.split()
    kind, got, values = fields[0], int(fields[1]), [float(f) for f in fields[2:]]
    want = expected(kind, values)
    if got != want:
        print("case %d: %s %s gave %d, shapely %d" % (n, kind, values, got, want))
        sys.exit(1)
    checked += 1
print("ok %d" % checked)

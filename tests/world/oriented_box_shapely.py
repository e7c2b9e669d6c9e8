#!/usr/bin/python3
# Checks the oriented-box answers written by OrientedBoxTest. Each line is
# "KIND OURS x0 y0 .. x3 y3 ARGS..." with KIND b (another box, 8 numbers),
# p (a point), s (a segment) or e (an ellipse: centre and radii). Boxes,
# points and segments are checked against shapely, ellipses against a numpy
# model of the axis-only test (and, where the real ellipse overlaps the box
# clearly, ours must say so too). Cases within 1e-3 of touching are left out.
# Prints "ok b=N p=N s=N e=N", or the first mismatches and exits 1.
import sys

import numpy as np
from shapely.geometry import LineString, Point, Polygon

EPS = 1e-3


def box(v):
    return Polygon([(v[0], v[1]), (v[2], v[3]), (v[4], v[5]), (v[6], v[7])])


def shapely_case(kind, corners, args):
    """(expected, near) for a box, point or segment case."""
    a = box(corners)
    if kind == "b":
        other = box(args)
    elif kind == "p":
        other = Point(args[0], args[1])
    else:
        other = LineString([(args[0], args[1]), (args[2], args[3])])
    if a.distance(other) >= EPS:
        return False, False
    inner = a.buffer(-EPS, join_style=2)
    if not inner.is_empty and inner.intersects(other):
        return True, False
    return None, True


def ellipse_model(rows):
    """(expected, near) of the axis-only test for every row (corners, cx, cy,
    rx, ry); the worst overlap over the box's two axes decides."""
    k = np.abs(rows[:, 11] / rows[:, 10])
    xs, ys = rows[:, 0:8:2] * k[:, None], rows[:, 1:8:2]
    ry = np.abs(rows[:, 11])
    worst = np.full(len(rows), np.inf)
    for i in (0, 1):
        ex, ey = xs[:, i + 1] - xs[:, i], ys[:, i + 1] - ys[:, i]
        length = np.hypot(ex, ey)
        nx, ny = -ey / length, ex / length
        p = nx[:, None] * xs + ny[:, None] * ys
        c = nx * rows[:, 8] * k + ny * rows[:, 9]
        worst = np.minimum(worst, np.minimum(p.max(1), c + ry) - np.maximum(p.min(1), c - ry))
    return worst >= 0, np.abs(worst) < EPS


def real_ellipse_overlaps(row):
    """Whether the ellipse itself clearly overlaps the box: stretched into a
    circle, its centre lies well within its radius of the stretched box."""
    k = abs(row[11] / row[10])
    stretched = Polygon([(row[i] * k, row[i + 1]) for i in range(0, 8, 2)])
    return stretched.distance(Point(row[8] * k, row[9])) < abs(row[11]) - EPS


checked = {"b": 0, "p": 0, "s": 0, "e": 0}
wrong = []
ellipses, ellipse_answers = [], []
for line in open(sys.argv[1]):
    fields = line.split()
    kind, ours = fields[0], fields[1] == "1"
    values = [float(v) for v in fields[2:]]
    if kind == "e":
        ellipses.append(values)
        ellipse_answers.append(ours)
        continue
    expected, near = shapely_case(kind, values[:8], values[8:])
    if near:
        continue
    checked[kind] += 1
    if expected != ours:
        wrong.append("expected %s: %s" % (int(expected), line.strip()))

if ellipses:
    rows, ours = np.array(ellipses), np.array(ellipse_answers)
    expected, near = ellipse_model(rows)
    checked["e"] = int(np.count_nonzero(~near))
    for n in np.nonzero(~near & (expected != ours))[0]:
        wrong.append("ellipse expected %s: %s" % (int(expected[n]), rows[n].tolist()))
    for n in np.nonzero(~ours)[0]:
        if real_ellipse_overlaps(rows[n]):
            wrong.append("ellipse misses a real overlap: %s" % rows[n].tolist())

if wrong:
    print("\n".join(wrong[:10]))
    print("%d wrong" % len(wrong))
    sys.exit(1)
print("ok " + " ".join("%s=%d" % (k, checked[k]) for k in "bpse"))

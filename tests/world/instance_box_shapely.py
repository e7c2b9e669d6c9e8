#!/usr/bin/python3
# Checks oriented boxes against shapely. Each input line is
# "x y xscale yscale angle left top right bottom xorigin yorigin :
#  x0 y0 x1 y1 x2 y2 x3 y3 : bleft btop bright bbottom": the sprite's box and
# origin, the instance, its corners (top-left, top-right, bottom-right,
# bottom-left) and its bounding box. Prints "ok N" when every corner is
# shapely's rotated, scaled rectangle corner and the bounding box their hull,
# within float32 rounding; else the first mismatch.
import sys

from shapely import affinity
from shapely.geometry import MultiPoint


def close(a, b, size):
    return abs(a - b) <= 4e-7 * size + 1e-5


checked = 0
for n, line in enumerate(open(sys.argv[1])):
    given, corners, bounds = line.split(":")
    x, y, xs, ys, angle, left, top, right, bottom, ox, oy = map(float, given.split())
    corners = [float(v) for v in corners.split()]
    bounds = [float(v) for v in bounds.split()]
    l, r = left - ox, right - ox + 1
    t, b = top - oy, bottom - oy + 1
    shape = MultiPoint([(l, t), (r, t), (r, b), (l, b)])
    shape = affinity.scale(shape, xs, ys, origin=(0, 0))
    # Screen y grows downwards: a turn the player sees anticlockwise is
    # clockwise in these coordinates.
    shape = affinity.rotate(shape, -angle, origin=(0, 0))
    shape = affinity.translate(shape, x, y)
    expected = [v for p in shape.geoms for v in (p.x, p.y)]
    size = abs(x) + abs(y) + max(abs(v) for v in (l, r, t, b)) * max(abs(xs), abs(ys))
    hull = shape.envelope.bounds
    if not all(close(a, e, size) for a, e in zip(corners, expected)):
        print("box %d: corners %s shapely %s" % (n, corners, expected))
        sys.exit(1)
    if not all(close(a, e, size) for a, e in zip(bounds, hull)):
        print("box %d: bounds %s hull %s" % (n, bounds, hull))
        sys.exit(1)
    checked += 1
print("ok %d" % checked)

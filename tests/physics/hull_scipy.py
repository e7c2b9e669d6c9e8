#!/usr/bin/python3
# Checks polygon hulls against scipy: each line is "x1 y1 ... xn yn : h1x h1y ...".
# The hull must be ConvexHull's vertices, counter-clockwise, starting from the
# point of greatest x (of those, the smallest y). Prints "ok N".
import sys

import numpy as np
from scipy.spatial import ConvexHull

checked = 0
for n, line in enumerate(open(sys.argv[1])):
    points_part, hull_part = line.split(":")
    p = [float(v) for v in points_part.split()]
    points = np.array(list(zip(p[0::2], p[1::2])))
    h = [float(v) for v in hull_part.split()]
    ours = list(zip(h[0::2], h[1::2]))
    expected = [tuple(points[v]) for v in ConvexHull(points).vertices]
    start = min(range(len(expected)), key=lambda i: (-expected[i][0], expected[i][1]))
    expected = expected[start:] + expected[:start]
    if ours != expected:
        print("set %d: ours %s scipy %s" % (n, ours, expected))
        sys.exit(1)
    checked += 1
print("ok %d" % checked)

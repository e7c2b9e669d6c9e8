#!/usr/bin/python3
# Checks hulls against scipy: each input line is "w h mask-bits : x0 y0 x1 y1 ...".
# Prints "ok N" when every vertex set equals ConvexHull's over the opaque pixels.
import sys

import numpy as np
from scipy.spatial import ConvexHull

checked = 0
for n, line in enumerate(open(sys.argv[1])):
    mask_part, hull_part = line.split(":")
    fields = mask_part.split()
    w, h, bits = int(fields[0]), int(fields[1]), fields[2]
    points = np.array([(i % w, i // w) for i, b in enumerate(bits) if b == "1"], dtype=float)
    ours = [float(v) for v in hull_part.split()]
    ours = {(ours[i], ours[i + 1]) for i in range(0, len(ours), 2)}
    expected = {tuple(points[v]) for v in ConvexHull(points).vertices}
    if ours != expected:
        print("mask %d: ours %s scipy %s" % (n, sorted(ours), sorted(expected)))
        sys.exit(1)
    checked += 1
print("ok %d" % checked)

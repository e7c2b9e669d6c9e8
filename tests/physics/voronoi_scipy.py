#!/usr/bin/python3
# Checks discrete Voronoi grids: each line is
# "radius x1 y1 ... xn yn : countX countY tag(0,0) tag(1,0) ...", a tag being
# the index of the generator a cell names (-1 for none).
# The grid must equal an independent model of the fill and the refinement
# sweeps, and (scipy's cKDTree on the same generators) almost every cell
# must name a generator nearest its corner: the sweeps only carry a
# generator from cell to neighbouring cell, so a cell whose nearest
# generator owns no neighbour keeps a close second. Prints "ok N".
import sys
from collections import deque

import numpy as np
from scipy.spatial import cKDTree


def model(units, count_x, count_y):
    cells = [-1] * (count_x * count_y)
    queue = deque()

    def push_neighbours(x, y, i, g):
        if x > 0:
            queue.append((x - 1, y, i - 1, g))
        if y > 0:
            queue.append((x, y - 1, i - count_x, g))
        if x < count_x - 1:
            queue.append((x + 1, y, i + 1, g))
        if y < count_y - 1:
            queue.append((x, y + 1, i + count_x, g))

    for k, (x, y) in enumerate(units):
        cx, cy = min(int(x), count_x - 1), min(int(y), count_y - 1)
        queue.append((cx, cy, cx + cy * count_x, k))
    while queue:
        x, y, i, g = queue.popleft()
        if cells[i] < 0:
            cells[i] = g
            push_neighbours(x, y, i, g)

    def d2(k, x, y):
        return (units[k][0] - x) ** 2 + (units[k][1] - y) ** 2

    for _ in range(count_x + count_y):
        for y in range(count_y):
            for x in range(count_x - 1):
                i = x + y * count_x
                if cells[i] != cells[i + 1]:
                    queue.append((x, y, i, cells[i + 1]))
                    queue.append((x + 1, y, i + 1, cells[i]))
        for y in range(count_y - 1):
            for x in range(count_x):
                i = x + y * count_x
                if cells[i] != cells[i + count_x]:
                    queue.append((x, y, i, cells[i + count_x]))
                    queue.append((x, y + 1, i + count_x, cells[i]))
        if not queue:
            break
        changed = False
        while queue:
            x, y, i, k = queue.popleft()
            if cells[i] != k and d2(cells[i], x, y) > d2(k, x, y):
                cells[i] = k
                push_neighbours(x, y, i, k)
                changed = True
        if not changed:
            break
    return np.array(cells)


checked = 0
for n, line in enumerate(open(sys.argv[1])):
    generators_part, grid_part = line.split(":")
    values = [float(v) for v in generators_part.split()]
    radius = np.float32(values[0])
    centres = np.array(list(zip(values[1::2], values[2::2])), dtype=np.float32)
    grid = [int(v) for v in grid_part.split()]
    count_x, count_y, tags = grid[0], grid[1], np.array(grid[2:])
    lower = centres.min(axis=0)
    units = ((centres - lower) * (np.float32(1) / radius)).astype(np.float32)
    if count_x != 1 + int(units[:, 0].max()) or count_y != 1 + int(units[:, 1].max()):
        print("set %d: grid %d x %d" % (n, count_x, count_y))
        sys.exit(1)
    expected = model(units.astype(np.float64), count_x, count_y)
    if (tags != expected).any():
        print("set %d: %d cells differ from the model" % (n, (tags != expected).sum()))
        sys.exit(1)
    corners = np.array([(x, y) for y in range(count_y) for x in range(count_x)], dtype=np.float64)
    nearest, _ = cKDTree(units).query(corners)
    excess = np.linalg.norm(units[tags] - corners, axis=1) - nearest
    if (excess > 1e-4).mean() > 0.1 or excess.max() > 1.0:
        print("set %d: %d cells not nearest, worst by %g" % (n, (excess > 1e-4).sum(), excess.max()))
        sys.exit(1)
    checked += 1
print("ok %d" % checked)

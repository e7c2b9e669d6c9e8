#!/usr/bin/python3
"""A float32 model of smooth path polylines, for checking the engine's.

smooth(points, closed, precision) gives the computed points (x, y, speed,
length) of a smooth path whose control points are (x, y, speed) triples.
Run as a script: each input line "closed precision x y s x y s ... :
x y s l x y s l ..." is checked, printing "ok N" or the first mismatch."""
import sys

import numpy as np

F = np.float32


def mid(a, b):
    return tuple((a[i] + b[i]) * F(0.5) for i in range(3))


def dist2(a, b):
    dx, dy = a[0] - b[0], a[1] - b[1]
    return dx * dx + dy * dy


def subdivide(out, depth, s, k, e):
    while depth > 0:
        m = tuple((s[i] + F(2) * k[i] + e[i]) * F(0.25) for i in range(3))
        if dist2(s, k) > F(16):
            subdivide(out, depth - 1, s, mid(s, k), m)
        out.append(m)
        if not dist2(k, e) > F(16):
            return
        depth -= 1
        s, k = m, mid(k, e)


def smooth(points, closed, precision):
    p = [tuple(F(v) for v in q) for q in points]
    n = len(p)
    out = []
    if n == 0:
        return out
    if not closed:
        out.append(p[0])
    last = n - 1 if closed else n - 3
    for i in range(last + 1):
        a, b, c = p[i % n], p[(i + 1) % n], p[(i + 2) % n]
        subdivide(out, precision, mid(a, b), b, mid(b, c))
    if closed:
        if out:
            out.append(out[0])
    else:
        out.append(p[n - 1])
    return with_lengths(out)


def with_lengths(points):
    """The points (x, y, speed) with the running length along them."""
    out, total = [], F(0)
    for i, q in enumerate(points):
        if i:
            dx, dy = q[0] - points[i - 1][0], q[1] - points[i - 1][1]
            total = total + np.sqrt(dx * dx + dy * dy, dtype=F)
        out.append(q + (total,))
    return out


def polyline(points, kind, closed, precision):
    """The computed points of a path of either kind: smooth (1) or straight."""
    if kind == 1:
        return smooth(points, closed, precision)
    p = [tuple(F(v) for v in q) for q in points]
    if closed and p:
        p.append(p[0])
    return with_lengths(p)


def main(path):
    checked = 0
    for n, line in enumerate(open(path)):
        given, engine = line.split(":")
        fields = given.split()
        closed, precision = fields[0] == "1", int(fields[1])
        values = [float(v) for v in fields[2:]]
        points = [values[i:i + 3] for i in range(0, len(values), 3)]
        model = [F(v) for q in smooth(points, closed, precision) for v in q]
        theirs = [F(float(v)) for v in engine.split()]
        if model != theirs:
            print("path %d: model %s engine %s" % (n, model[:12], theirs[:12]))
            return 1
        checked += 1
    print("ok %d" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

#!/usr/bin/python3
"""A float32 model of instances walking paths, for checking the engine's.

walk(path, start, steps) gives the positions of an instance that starts a
path and steps along it: start is (x, y, speed, scale, orientation,
relative, end action), path is (kind, closed, precision, points). Run as a
script: each input line "kind closed precision x y s ... | x y speed scale
orientation relative endaction : x y ended x y ended ..." is checked to
1e-4, printing "ok N" or the first mismatch."""
import ctypes
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pathmodel import F, polyline  # noqa: E402

PI = F(3.1415927)

# numpy's own float32 sine and cosine differ from the C library's in the
# last place for about a quarter of all angles; far from the origin that
# is more than the checked tolerance, so the model turns with the C
# library's, as the engine does.
_LIBM = ctypes.CDLL("libm.so.6")
for _name in ("sinf", "cosf"):
    getattr(_LIBM, _name).restype = ctypes.c_float
    getattr(_LIBM, _name).argtypes = [ctypes.c_float]


def cos(v):
    return F(_LIBM.cosf(float(v)))


def sin(v):
    return F(_LIBM.sinf(float(v)))


def point_at(line, t):
    """The point (x, y, speed) at a fraction of the path's length."""
    if not line:
        return F(0), F(0), F(100)
    length = line[-1][3]
    p = line[0]
    if len(line) > 1 and length != 0:
        t = min(max(t, F(0)), F(1))
        if t >= 1:
            p = line[-1]
        if 0 < t < 1:
            target = length * t
            s = len(line) - 2
            for i in range(len(line) - 2):
                if target < line[i + 1][3]:
                    s = i
                    break
            a, b = line[s], line[s + 1]
            span = b[3] - a[3]
            if span != 0:
                f = (target - a[3]) / span
                return tuple(a[k] + (b[k] - a[k]) * f for k in range(3))
            p = a
    return p[0], p[1], p[2]


class Walker:
    def __init__(self, line, x, y, speed, scale, orientation, relative, end_action):
        self.line, self.length = line, line[-1][3] if line else F(0)
        self.x, self.y = x, y
        self.ox = self.oy = F(0)
        self.index = 0 if self.length > 0 else -1
        if self.index < 0:
            return
        self.speed, self.scale = speed, scale
        self.position = F(0) if speed >= 0 else F(1)
        self.orientation, self.end_action = F(0), 0
        if scale < 0:
            return
        self.orientation, self.end_action = orientation, end_action
        if relative:
            self.ox, self.oy = x, y
            return
        self.x, self.y = point_at(line, self.position)[:2]
        self.ox, self.oy = point_at(line, F(0))[:2]

    def placed(self, px, py):
        o = self.orientation * PI / F(180)
        c, s = cos(o), sin(o)
        return (py * s + px * c) * self.scale, (py * c - px * s) * self.scale

    def end(self):
        at_start = self.position == 0 and self.speed < 0
        at_end = self.position == 1 and self.speed > 0
        action = self.end_action
        if action == 0:
            if at_start or at_end:
                self.index = -1
        elif action in (1, 2):
            if action == 2 and (at_start or at_end):
                sx, sy = point_at(self.line, F(0))[:2]
                ex, ey = point_at(self.line, F(1))[:2]
                dx, dy = self.placed(ex - sx, ey - sy)
                sign = F(1) if at_end else F(-1)
                self.ox, self.oy = self.ox + sign * dx, self.oy + sign * dy
            if at_start:
                self.position = F(1)
            if at_end:
                self.position = F(0)
        elif action == 3:
            if at_start:
                self.position, self.speed = -self.position, abs(self.speed)
            elif at_end:
                self.speed, self.position = -self.speed, F(2) - self.position
        else:
            self.position, self.index = F(1), -1

    def step(self):
        if self.index < 0 or not self.length > 0:
            return False
        point_speed = point_at(self.line, self.position)[2]
        advance = point_speed / (self.scale * F(100)) * self.speed / self.length
        if not np.isnan(advance):
            self.position = min(max(self.position + advance, F(0)), F(1))
        ended = False
        if self.position == 0 or self.position == 1:
            ended = self.speed != 0
            self.end()
        px, py = point_at(self.line, self.position)[:2]
        sx, sy = point_at(self.line, F(0))[:2]
        dx, dy = self.placed(px - sx, py - sy)
        self.x, self.y = dx + self.ox, dy + self.oy
        return ended


def main(path):
    checked = 0
    for n, line in enumerate(open(path)):
        given, engine = line.split(":")
        shape, start = given.split("|")
        fields = shape.split()
        kind, closed, precision = int(fields[0]), fields[1] == "1", int(fields[2])
        values = [float(v) for v in fields[3:]]
        points = [values[i:i + 3] for i in range(0, len(values), 3)]
        x, y, speed, scale, orientation, relative, end_action = start.split()
        walker = Walker(polyline(points, kind, closed, precision), F(x), F(y), F(speed), F(scale), F(orientation),
                        relative == "1", int(end_action))
        theirs = [float(v) for v in engine.split()]
        for k in range(0, len(theirs), 3):
            ended = walker.step()
            model = (walker.x, walker.y, 1.0 if ended else 0.0)
            if abs(model[0] - theirs[k]) > 1e-4 or abs(model[1] - theirs[k + 1]) > 1e-4 or model[2] != theirs[k + 2]:
                print("walk %d step %d: model %s engine %s" % (n, k // 3, model, theirs[k:k + 3]))
                return 1
        checked += 1
    print("ok %d" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

#!/usr/bin/python3
"""A brute-force sampler of sprite collision masks.

Every sample point a test may look at is generated at once with numpy,
mapped into the sprite's pixels and read from the mask; the answer is
whether any sample lands on a set bit. Nothing stops early and nothing is
shared with the engine but the rules:

- a pose maps a room point to sprite pixel ((dx c + dy s) / xs + ox,
  (dy c - dx s) / ys + oy), c and s of -angle in single precision;
- standard rectangles sample pixel centres from floor(L) + 0.5 while below
  ceil(R) over the instance box and the rectangle, whole-pixel ones every
  integer pixel of that overlap at its centre;
- ellipses sample whole pixels inside the ellipse, lines one point per unit
  step of their longer direction;
- an instance pair samples the centres where both boxes meet.

Each line of the input file is one case:

  shape L T R B KIND : HEX              inscribed ellipse (2) or diamond (3)
  test SEED W H OX OY BL BT BR BB HEX X Y XS YS ANGLE IL IT IR IB EPS WHOLE
       KIND A1 A2 A3 A4 : RESULT        KIND point, rect, ellipse or line
  pair SEED WHOLE (W H OX OY BL BT BR BB HEX X Y XS YS ANGLE IL IT IR IB)x2
       : RESULT

HEX is the mask over the box, row after row. The script prints "ok N" for N
cases, else each mismatch with its seed."""
import math
import sys

import numpy as np

F32 = np.float32


def f32(text):
    """A value the engine holds in single precision, printed to 9 digits."""
    return float(F32(text))


def mask_bits(hexed, left, top, right, bottom):
    """The mask as a boolean array [row, column] over the box."""
    columns, rows = int(right - left + 1), int(bottom - top + 1)
    row_bytes = (columns + 7) // 8
    raw = np.frombuffer(bytes.fromhex(hexed), dtype=np.uint8).reshape(rows, row_bytes)
    return np.unpackbits(raw, axis=1)[:, :columns].astype(bool)


def shape_mask(left, top, right, bottom, kind):
    cx, cy = (left + right) / 2, (top + bottom) / 2
    rx, ry = cx - left + 0.5, cy - top + 0.5
    ys, xs = np.mgrid[int(top):int(bottom) + 1, int(left):int(right) + 1]
    u, v = (xs - cx) / rx, (ys - cy) / ry
    inside = (u * u + v * v < 1) if kind == 2 else (np.abs(u) + np.abs(v) < 1)
    columns = inside.shape[1]
    padded = np.zeros((inside.shape[0], (columns + 7) // 8 * 8), dtype=bool)
    padded[:, :columns] = inside
    return np.packbits(padded, axis=1).tobytes().hex().upper()


class Sprite:
    def __init__(self, w):
        self.width, self.height, self.ox, self.oy = (int(v) for v in w[:4])
        self.box = [f32(v) for v in w[4:8]]
        self.bits = mask_bits(w[8], *self.box)
        self.x, self.y, self.xs, self.ys, self.angle = (f32(v) for v in w[9:14])
        self.ibox = [f32(v) for v in w[14:18]]

    def turning(self, turned):
        if not turned:
            return 1.0, 0.0
        r = F32(-F32(self.angle)) * F32(3.1415927) / F32(180)
        return float(F32(math.cos(float(r)))), float(F32(math.sin(float(r))))

    def local(self, px, py, turned, x=None, y=None, xs=None, ys=None):
        c, s = self.turning(turned)
        dx, dy = px - (self.x if x is None else x), py - (self.y if y is None else y)
        with np.errstate(all="ignore"):
            lx = (dx * c + dy * s) / (self.xs if xs is None else xs) + self.ox
            ly = (dy * c - dx * s) / (self.ys if ys is None else ys) + self.oy
        return lx, ly

    def set_at(self, mx, my):
        """The mask bit at whole pixels (mx, my); clear outside the box."""
        left, top, right, bottom = self.box
        with np.errstate(invalid="ignore"):
            inside = np.isfinite(mx) & np.isfinite(my) & (mx >= left) & (mx <= right) & (my >= top) & (my <= bottom)
        u = np.where(inside, mx - left, 0).astype(np.int64)
        v = np.where(inside, my - top, 0).astype(np.int64)
        return inside & self.bits[v, u]

    def hits(self, px, py, turned):
        lx, ly = self.local(np.asarray(px, float), np.asarray(py, float), turned)
        with np.errstate(invalid="ignore"):
            return bool(np.any(self.set_at(np.floor(lx), np.floor(ly))))


def centres(lo, hi):
    first = math.floor(lo) + 0.5
    return np.arange(first, math.ceil(hi), 1.0) if first < math.ceil(hi) else np.zeros(0)


def wholes(lo, hi):
    return np.arange(math.trunc(lo), math.trunc(hi) + 1, 1.0) if math.trunc(lo) <= math.trunc(hi) else np.zeros(0)


def test_rect(sp, r, eps, whole):
    il, it, ir, ib = sp.ibox
    if whole:
        xs, ys = np.meshgrid(wholes(max(il, r[0]), min(ir, r[2])), wholes(max(it, r[1]), min(ib, r[3])))
        return sp.hits(xs + 0.5, ys + 0.5, abs(sp.angle) >= 0.0001)
    xs, ys = np.meshgrid(centres(max(il, r[0]), min(ir, r[2])), centres(max(it, r[1]), min(ib, r[3])))
    keep = (xs >= r[0]) & (xs <= r[2]) & (ys >= r[1]) & (ys <= r[3])
    return sp.hits(xs[keep], ys[keep], sp.angle > eps or sp.angle < -eps)


def test_ellipse(sp, e):
    il, it, ir, ib = sp.ibox
    xs, ys = np.meshgrid(wholes(max(il, e[0]), min(ir, e[2])), wholes(max(it, e[1]), min(ib, e[3])))
    cx, cy, rx, ry = (e[0] + e[2]) / 2, (e[1] + e[3]) / 2, (e[2] - e[0]) / 2, (e[3] - e[1]) / 2
    keep = ((xs - cx) / rx) ** 2 + ((ys - cy) / ry) ** 2 <= 1
    return sp.hits(xs[keep] + 0.5, ys[keep] + 0.5, abs(sp.angle) >= 0.0001)


def test_line(sp, line, whole):
    a, b = np.array(line[:2]), np.array(line[2:])
    if not whole and (a == b).all():
        return sp.hits(a[0], a[1], abs(sp.angle) >= 0.0001)
    if whole and (a[0] == b[0] or a[1] == b[1]):
        return test_rect(sp, [a[0], min(a[1], b[1]), b[0], max(a[1], b[1])], 0, True)
    major = 0 if abs(b[0] - a[0]) >= abs(b[1] - a[1]) else 1
    if b[major] < a[major]:
        a, b = b, a
    box = sp.ibox
    lo, hi = max(box[major], a[major]), min(box[major + 2], b[major])
    steps = lo + np.arange(0, max(0.0, math.floor(hi - lo) + 1))
    minor = (steps - a[major]) * ((b[1 - major] - a[1 - major]) / (b[major] - a[major])) + a[1 - major]
    px, py = (steps, minor) if major == 0 else (minor, steps)
    offset = 0.5 if whole else 0.0
    return sp.hits(px + offset, py + offset, True)


def pair_meets(one, two, whole):
    unit = whole and all(abs(v - 1.0) <= 0.00001 for v in (one.xs, one.ys, two.xs, two.ys)) \
        and abs(one.angle) <= 0.00001 and abs(two.angle) <= 0.00001
    left = math.floor(max(one.ibox[0], two.ibox[0]))
    top = math.floor(max(one.ibox[1], two.ibox[1]))
    last = (lambda e: math.floor(e)) if whole else (lambda e: math.ceil(e) - 1)
    right, bottom = last(min(one.ibox[2], two.ibox[2])), last(min(one.ibox[3], two.ibox[3]))
    if right < left or bottom < top:
        return False
    xs, ys = np.meshgrid(np.arange(left, right + 1) + 0.5, np.arange(top, bottom + 1) + 0.5)
    both = np.ones(xs.shape, dtype=bool)
    for sp in (one, two):
        x, y = (float(np.rint(F32(sp.x))), float(np.rint(F32(sp.y)))) if whole else (sp.x, sp.y)
        lx, ly = sp.local(xs, ys, not unit, x, y, 1.0 if unit else sp.xs, 1.0 if unit else sp.ys)
        with np.errstate(invalid="ignore"):
            mx, my = np.floor(lx), np.floor(ly)
            inside = (mx >= 0) & (mx < sp.width) & (my >= 0) & (my < sp.height)
        both &= inside & sp.set_at(mx, my)
    return bool(both.any())


def check(words):
    """(seed, ok, got) of one case."""
    kind, answer = words[0], words[words.index(":") + 1:]
    if kind == "shape":
        l, t, r, b, k = (f32(v) for v in words[1:6])
        got = shape_mask(l, t, r, b, int(k))
        return "-", got == answer[0], got
    seed = words[1]
    if kind == "pair":
        whole = words[2] == "1"
        got = pair_meets(Sprite(words[3:21]), Sprite(words[21:39]), whole)
    else:
        sp = Sprite(words[2:20])
        eps, whole, test = float(words[20]), words[21] == "1", words[22]
        args = [f32(v) for v in words[23:27]]
        if test == "point":
            got = sp.hits(args[0], args[1], abs(sp.angle) >= 0.0001)
        elif test == "rect":
            got = test_rect(sp, args, eps, whole)
        elif test == "ellipse":
            got = test_ellipse(sp, args)
        else:
            got = test_line(sp, args, whole)
    return seed, int(got) == int(answer[0]), int(got)


def main(path):
    checked, failed = 0, []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            seed, ok, got = check(words)
            checked += 1
            if not ok:
                failed.append("mismatch, seed %s: the sampler says %s: %s" % (seed, got, line.strip()))
    if failed:
        print("\n".join(failed[:20]))
        sys.exit(1)
    print("ok %d" % checked)


if __name__ == "__main__":
    main(sys.argv[1])

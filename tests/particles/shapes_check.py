#!/usr/bin/python3
"""Checks the fourteen built-in shape images the engine carries against their
descriptions: 64 x 64 "RAW " images, white, the shape in the alpha plane.

Argument: a folder with shape0.raw .. shape13.raw. Prints "ok 14" or the
first shape that does not match."""

import struct
import sys

import numpy as np


def load(folder, i):
    data = open('%s/shape%d.raw' % (folder, i), 'rb').read()
    magic, w, h, zero = struct.unpack('<4sIII', data[:16])
    assert (magic, w, h, zero) == (b'RAW ', 64, 64, 0), (magic, w, h, zero)
    rgba = np.frombuffer(data[16:], dtype=np.uint8).reshape(64, 64, 4)
    assert (rgba[:, :, :3] == 255).all(), 'not white'
    return rgba[:, :, 3].astype(int)


def box(a, level=128):
    ys, xs = np.nonzero(a >= level)
    return (xs.max() - xs.min() + 1, ys.max() - ys.min() + 1) if len(xs) else (0, 0)


def radial(a):
    y, x = np.mgrid[0:64, 0:64]
    return np.hypot(x - 31.5, y - 31.5)


def near(value, want, slack):
    return abs(value - want) <= slack


def check(i, a):
    r = radial(a)
    peak = a.max()
    centre = a[28:36, 28:36].mean()
    checks = {
        0: lambda: box(a) <= (6, 6) and box(a) >= (2, 2) and centre > 0,
        1: lambda: near(box(a)[0], 60, 4) and a[r < 26].min() == 255 and a[r > 32].max() == 0,
        2: lambda: near(box(a)[0], 56, 1) and near(box(a)[1], 56, 1) and (a[4:60, 4:60] == 255).all(),
        3: lambda: near(box(a)[0], 56, 1) and near(box(a)[1], 4, 1),
        4: lambda: near(peak, 222, 4) and box(a, 1)[0] > 40 and a[r < 8].mean() > 150,
        5: lambda: near(peak, 206, 4) and a[r < 24].max() == 0 and a[(r > 27) & (r < 29)].mean() > 100,
        6: lambda: near(peak, 239, 6) and a[r < 12].max() == 0 and a[(r > 26) & (r < 30)].mean() > a[(r > 16) & (r < 20)].mean(),
        7: lambda: near(peak, 239, 4) and a[r < 3].mean() > a[(r > 20) & (r < 24)].mean() > 0,
        8: lambda: peak == 255 and a[r < 2].min() > 240 and 0 < a[(r > 20) & (r < 24)].mean() < 80,
        9: lambda: a[r < 2].min() > 200 and ((a > 0) & (r > 8)).sum() > 5,
        10: lambda: box(a, 1)[0] > 40 and a[a > 0].std() > 20,
        11: lambda: near(peak, 92, 6) and a[r < 20].mean() > 10,
        12: lambda: near(peak, 206, 8) and a[r < 16].mean() > 80,
        13: lambda: peak == 255 and a[(r > 10) & (r < 26)].astype(bool).mean() < 0.35 and a[31:33, 10:54].max() > 200,
    }
    return checks[i]()


def main():
    for i in range(14):
        a = load(sys.argv[1], i)
        if not check(i, a):
            print('shape %d does not match its description (peak %d, box %s)' % (i, a.max(), box(a)))
            return 1
    print('ok 14')
    return 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""An independent float64 model of animation curve channels.

Bezier segments are Bernstein cubics through each point's handles (checked
against scipy.interpolate.BPoly); catmull-rom is the centripetal form
(square-root knot spacing) evaluated with the Barry-Goldman pyramid over
values normalised by their range, x kept from running backwards within a
segment.

Usage: curves_model.py CHANNELS.json
The file holds {"channels": [{"type", "iterations", "points": [[x, v, ix,
iy, ox, oy], ...], "samples": [[x, y], ...], "at": [x...], "values": [...]}]}
as the engine produced them; prints "ok" or the first disagreement.
"""
import json
import sys

import numpy as np
from scipy.interpolate import BPoly


def bezier(points, iterations):
    steps = 2 * iterations
    out = []
    for a, b in zip(points, points[1:]):
        p0 = np.array(a[:2])
        h1 = p0 + np.array(a[4:6])
        p3 = np.array(b[:2])
        h2 = p3 + np.array(b[2:4])
        ctrl = np.array([p0, h1, h2, p3])
        t = np.arange(steps) / steps if steps > 0 else np.zeros(0)
        u = 1 - t
        basis = np.stack([u ** 3, 3 * u * u * t, 3 * u * t * t, t ** 3], axis=1)
        seg = basis @ ctrl
        if steps > 0:
            check = BPoly(ctrl.reshape(4, 1, 2), [0, 1])(t)
            assert np.allclose(seg, check, atol=1e-9), "Bernstein form disagrees with BPoly"
        out.extend(seg.tolist())
    out.append(list(points[-1][:2]))
    return out


def catmull_rom(points, iterations):
    values = [p[1] for p in points]
    lo = min(values)
    hi = max(max(values), 1.1754944e-38)
    scale = hi - lo if hi - lo > 1 else 1.0
    pairs = [np.array([p[0], (p[1] - lo) / scale]) for p in points]
    pairs = [pairs[0]] + pairs + [pairs[-1]]

    def knot(a, b):
        d2 = float(np.sum((b - a) ** 2))
        return (d2 if d2 != 0 else 0.0001) ** 0.25

    out = []
    for i in range(len(points) - 1):
        p0, p1, p2, p3 = pairs[i:i + 4]
        t1 = knot(p0, p1)
        t2 = t1 + knot(p1, p2)
        t3 = t2 + knot(p2, p3)
        previous = p1[0]
        for j in range(iterations):
            t = t1 + j * (t2 - t1) / iterations
            a1 = p0 * (t1 - t) / t1 + p1 * t / t1
            a2 = p1 * (t2 - t) / (t2 - t1) + p2 * (t - t1) / (t2 - t1)
            a3 = p2 * (t3 - t) / (t3 - t2) + p3 * (t - t2) / (t3 - t2)
            b1 = a1 * (t2 - t) / t2 + a2 * t / t2
            b2 = a2 * (t3 - t) / (t3 - t1) + a3 * (t - t1) / (t3 - t1)
            q = b1 * (t2 - t) / (t2 - t1) + b2 * (t - t1) / (t2 - t1)
            x = q[0] if q[0] > previous else previous
            if not p2[0] > x:
                x = p2[0]
            out.append([x, q[1] * scale + lo])
            previous = x
    out.append(list(points[-1][:2]))
    return out


def model_samples(channel):
    points, iterations = channel["points"], channel["iterations"]
    if channel["type"] == 2:
        return bezier(points, iterations) if len(points) >= 2 else []
    if channel["type"] == 1:
        return catmull_rom(points, iterations) if len(points) >= 2 else []
    return [list(p[:2]) for p in points]


def close(ours, model, span):
    return np.allclose(ours, model, rtol=1e-5, atol=1e-5 * span)


def main():
    channels = json.load(open(sys.argv[1]))["channels"]
    for n, c in enumerate(channels):
        model = np.array(model_samples(c), dtype=np.float64).reshape(-1, 2)
        ours = np.array(c["samples"], dtype=np.float64).reshape(-1, 2)
        span = max(1.0, float(np.max(np.abs(model))) if model.size else 1.0)
        if ours.shape != model.shape or not close(ours, model, span):
            print(f"channel {n}: samples differ\nours {ours.tolist()}\nmodel {model.tolist()}")
            return
        # The engine reads the position as float32, as its samples are.
        at = np.clip(np.array(c["at"], dtype=np.float64), 0, 1).astype(np.float32).astype(np.float64)
        expected = np.interp(at, model[:, 0], model[:, 1]) if len(model) else np.zeros_like(at)
        # Where several samples share an x (catmull-rom x held at a segment's
        # end) the curve jumps and the value there is a matter of convention.
        xs, counts = np.unique(model[:, 0], return_counts=True)
        single = ~np.isin(at, xs[counts > 1])
        if not close(np.array(c["values"])[single], expected[single], span):
            print(f"channel {n}: evaluation differs\nours {c['values']}\nmodel {expected.tolist()}")
            return
    print(f"ok {len(channels)}")


if __name__ == "__main__":
    main()

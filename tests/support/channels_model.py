#!/usr/bin/env python3
"""An independent float64 model of interpolated track channels.

Points come from keyframes in order: a constant is held from the keyframe's
start to its end (stretching to the next keyframe, or to the sequence
length + 1 for the last one) when that lies more than 1 later; a curve's
samples are scaled by the keyframe's duration and offset by its start, in
float32 as the engine stores them.
Sampling holds the end values outside the points and steps or interpolates
linearly between them; the integral is exact over the same function,
limited below by 0.

Usage: channels_model.py TRACKS.json
The file holds {"tracks": [{"interpolation", "length", "keys": [{"frame",
"length", "stretch", "value", "curve": [[x, y], ...] or null}], "at": [...],
"values": [...], "spans": [[from, to, integral], ...]}]}; prints "ok N" or
the first disagreement.
"""
import json
import sys

import numpy as np


def build(track):
    keys, end = track["keys"], track["length"] + 1
    points = []
    for i, k in enumerate(keys):
        nxt = keys[i + 1] if i + 1 < len(keys) else None
        start = k["frame"]
        if k["curve"] is not None:
            if k["stretch"]:
                if nxt is None:
                    if end <= 0:
                        continue
                    duration = end - start
                else:
                    duration = nxt["frame"] - start if nxt["frame"] > start else k["length"]
            else:
                duration = k["length"]
            # The engine keeps points in float32: place the samples as it does.
            f32 = np.float32
            points += [(f32(f32(x) * f32(duration)) + f32(start), y) for x, y in k["curve"]]
            continue
        points.append((start, k["value"]))
        if k["stretch"]:
            until = nxt["frame"] if nxt is not None else end
            if until > start + 1:
                points.append((until, k["value"]))
        elif k["length"] > 1:
            points.append((start + k["length"], k["value"]))
    return np.array(points, dtype=np.float64).reshape(-1, 2)


def sample(points, t, linear):
    ts, vs = points[:, 0], points[:, 1]
    if t < ts[0]:
        return vs[0]
    if t > ts[-1]:
        return vs[-1]
    i = int(np.searchsorted(ts, t, side="right")) - 1
    if not linear or i + 1 >= len(ts) or ts[i + 1] == ts[i]:
        return vs[i]
    w = (t - ts[i]) / (ts[i + 1] - ts[i])
    return vs[i] + (vs[i + 1] - vs[i]) * w


def integral(points, a, b, linear):
    if b - a <= 0:
        return 0.0
    ts, vs = points[:, 0], points[:, 1]
    total = vs[0] * max(0.0, min(b, ts[0]) - a) + vs[-1] * max(0.0, b - max(a, ts[-1]))
    for i in range(len(ts) - 1):
        x0, x1 = max(a, ts[i]), min(b, ts[i + 1])
        if x1 <= x0:
            continue
        if linear and ts[i + 1] > ts[i]:
            f = lambda x: vs[i] + (vs[i + 1] - vs[i]) * (x - ts[i]) / (ts[i + 1] - ts[i])
            total += (f(x0) + f(x1)) / 2 * (x1 - x0)
        else:
            total += vs[i] * (x1 - x0)
    return max(0.0, total)


def main():
    tracks = json.load(open(sys.argv[1]))["tracks"]
    for n, track in enumerate(tracks):
        points = build(track)
        linear = track["interpolation"] != 0
        for t, got in zip(track["at"], track["values"]):
            want = sample(points, t, linear)
            if abs(want - got) > 1e-5 * max(1.0, abs(want)):
                print(f"track {n}: at {t} engine {got} model {want}")
                return
        for a, b, got in track["spans"]:
            want = integral(points, a, b, track["interpolation"] == 1)
            if abs(want - got) > 1e-4 * max(1.0, abs(want)):
                print(f"track {n}: integral {a}..{b} engine {got} model {want}")
                return
    print(f"ok {len(tracks)}")


main()

#!/usr/bin/env python3
"""An independent model of skeleton posing, written with numpy from the
formulas of the bone, IK, curve and mixing rules, for the C++ tests to
compare against.

usage: pose_model.py KIND OUT_FILE
  poses      100 random local poses of the tiny chain (root and four bones,
             random transform modes, skeleton scale and Y direction) with
             every bone's world matrix
  ik         one- and two-bone IK cases solved by the law of cosines
  bezier     Bezier keys and the exact cubic at t = 0.1 ... 0.9
  pathlen    cubic path curves and their lengths (quad of the curve speed)
  crossfade  the tiny skeleton's "run" mixing out "walk" over 0.2 s, one
             line of expected local values per 1/60 s frame
"""
import sys

import numpy as np
from scipy.integrate import quad

MODES = ["normal", "onlyTranslation", "noRotationOrReflection", "noScale", "noScaleOrReflection"]


def rad(deg):
    return np.radians(deg)


def local(rot, sx, sy, shx, shy):
    """2 x 2 matrix of a rotation, scales and shears (degrees)."""
    return np.array([[np.cos(rad(rot + shx)) * sx, np.cos(rad(rot + 90 + shy)) * sy],
                     [np.sin(rad(rot + shx)) * sx, np.sin(rad(rot + 90 + shy)) * sy]])


def world(mode, parent, pose, skel):
    """World matrix M (2x2) and position of a bone; parent is (M, pos) or None."""
    x, y, rot, sx, sy, shx, shy = pose
    kx, ky = skel["scaleX"], -skel["scaleY"] if skel["yDown"] else skel["scaleY"]
    S = np.diag([kx, ky])
    if parent is None:
        return S @ local(rot, sx, sy, shx, shy), S @ np.array([x, y]) + np.array([skel["x"], skel["y"]])
    P, ppos = parent
    pos = P @ np.array([x, y]) + ppos
    if mode == "normal":
        return P @ local(rot, sx, sy, shx, shy), pos
    if mode == "onlyTranslation":
        return S @ local(rot, sx, sy, shx, shy), pos
    if mode == "noRotationOrReflection":
        # The parent's rotation and reflection removed, its scale kept along
        # its own axes.
        pa, pb, pc, pd = P[0, 0], P[0, 1], P[1, 0], P[1, 1]
        s = pa * pa + pc * pc
        if s > 1e-4:
            s = abs(pa * pd - pb * pc) / s
            pa, pc = pa / skel["scaleX"], pc / skel["scaleY"]
            pb, pd = pc * s, pa * s
            prx = np.degrees(np.arctan2(pc, pa))
        else:
            pa = pc = 0.0
            prx = 90 - np.degrees(np.arctan2(pd, pb))
        L = local(rot - prx, sx, sy, shx, shy)
        return S @ (np.array([[pa, -pb], [pc, pd]]) @ L), pos
    # noScale / noScaleOrReflection: the parent's frame turned by the bone's
    # rotation, normalised to unit length, with the shear and own scale.
    z = P @ np.array([np.cos(rad(rot)), np.sin(rad(rot))]) / np.array([kx, ky])
    z = z / np.hypot(*z)
    flip = (np.linalg.det(P) < 0) != ((kx < 0) != (ky < 0))
    s = -1.0 if mode == "noScale" and flip else 1.0
    r = np.pi / 2 + np.arctan2(z[1], z[0])
    Z = np.array([[z[0], np.cos(r) * s], [z[1], np.sin(r) * s]])
    return S @ (Z @ local(0, sx, sy, shx, shy)), pos


def poses(out):
    rng = np.random.default_rng(76)
    lines = []
    for _ in range(100):
        skel = {"scaleX": rng.choice([-1, 1]) * rng.uniform(0.5, 2), "scaleY": rng.choice([-1, 1]) * rng.uniform(0.5, 2),
                "x": rng.uniform(-50, 50), "y": rng.uniform(-50, 50), "yDown": int(rng.integers(0, 2))}
        lines.append("pose %d %r %r %r %r" % (skel["yDown"], skel["scaleX"], skel["scaleY"], skel["x"], skel["y"]))
        parent = None
        for i in range(5):
            mode = "normal" if i == 0 else MODES[rng.integers(0, 5)]
            pose = [rng.uniform(-20, 20), rng.uniform(-20, 20), rng.uniform(-180, 180),
                    rng.choice([-1, 1]) * rng.uniform(0.3, 2), rng.choice([-1, 1]) * rng.uniform(0.3, 2),
                    rng.uniform(-30, 30), rng.uniform(-30, 30)]
            M, pos = world(mode, parent, pose, skel)
            parent = (M, pos)
            values = list(pose) + [M[0, 0], M[0, 1], M[1, 0], M[1, 1], pos[0], pos[1]]
            lines.append("bone %d %s" % (MODES.index(mode), " ".join(repr(float(v)) for v in values)))
    write(out, lines)


def ik(out):
    """Parent bone at (px, py) under a root rotated by rootRot, with uniform
    scale; child at (l1, 0) in the parent; target in world space."""
    rng = np.random.default_rng(7)
    lines = []
    for case in range(40):
        bend = 1 if case % 2 == 0 else -1
        rootRot, px, py = rng.uniform(-90, 90), rng.uniform(-10, 10), rng.uniform(-10, 10)
        scale = rng.uniform(0.5, 2)
        l1, l2 = rng.uniform(5, 20), rng.uniform(5, 20)
        reach = (l1 + l2) * scale
        dist = rng.uniform(0.3, 1.4) * reach  # some out of reach: the chain lies straight
        ang = rng.uniform(-np.pi, np.pi)
        R = local(rootRot, 1, 1, 0, 0)
        origin = R @ np.array([px, py])
        tx, ty = origin + dist * np.array([np.cos(ang), np.sin(ang)])
        L1, L2 = l1 * scale, l2 * scale
        c = np.clip((dist * dist - L1 * L1 - L2 * L2) / (2 * L1 * L2), -1, 1)
        a2 = np.arccos(c) * bend
        a1 = ang - np.arctan2(L2 * np.sin(a2), L1 + L2 * np.cos(a2))
        one = np.degrees(ang)
        lines.append("ik %d %r %r %r %r %r %r %r %r" % (bend, rootRot, px, py, scale, l1, l2, tx, ty))
        lines.append("expect %r %r %r" % (np.degrees(a1), np.degrees(a1 + a2), one))
    write(out, lines)


def cubic(p0, p1, p2, p3, t):
    u = 1 - t
    return u ** 3 * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t ** 3 * p3


def bezier(out):
    rng = np.random.default_rng(3)
    lines = []
    t = np.arange(1, 10) / 10
    for _ in range(30):
        t1, t2 = rng.uniform(0, 1), rng.uniform(1.2, 3)
        v1, v2 = rng.uniform(-100, 100, 2)
        cx1, cx2 = np.sort(rng.uniform(t1, t2, 2))
        cy1, cy2 = rng.uniform(-150, 150, 2)
        xs, ys = cubic(t1, cx1, cx2, t2, t), cubic(v1, cy1, cy2, v2, t)
        lines.append("curve " + " ".join(repr(float(v)) for v in (t1, v1, cx1, cy1, cx2, cy2, t2, v2)))
        lines.append("samples " + " ".join(repr(float(v)) for p in zip(xs, ys) for v in p))
    write(out, lines)


def pathlen(out):
    """Gently curved cubics, whose length the constant-speed measure takes
    within 1e-4: the exact length is the integral of the curve's speed."""
    rng = np.random.default_rng(11)
    lines = []
    for _ in range(20):
        start, end = rng.uniform(-50, 50, 2), rng.uniform(-50, 50, 2)
        d = end - start
        n = np.array([-d[1], d[0]]) * rng.uniform(-0.03, 0.03)
        c1, c2 = start + d / 3 + n, start + 2 * d / 3 + n

        def speed(t):
            u = 1 - t
            v = 3 * u * u * (c1 - start) + 6 * u * t * (c2 - c1) + 3 * t * t * (end - c2)
            return np.hypot(*v)
        length = quad(speed, 0, 1, epsabs=1e-12, epsrel=1e-12)[0]
        lines.append("path " + " ".join(repr(float(v)) for v in (*start, *c1, *c2, *end, length)))
    write(out, lines)


def crossfade(out):
    """'run' (B) mixes out 'walk' (A) over 0.2 s, A first applied at 0."""
    dt = np.float32(1 / 60)
    setup_rot = 15.0
    lines = []
    mix_time = np.float32(0)
    track = np.float32(0)
    for _ in range(15):
        mix_time = np.float32(mix_time + dt)
        track = np.float32(track + dt)
        alpha = min(1.0, float(mix_time) / 0.2)
        ta, tb = float(track) % 1.0, float(track) % 0.5
        rot_a = setup_rot + np.interp(ta, [0, 1], [10, 40])
        rot_b = setup_rot + np.interp(tb, [0, 0.5], [-30, 60])
        diff = (rot_b - rot_a + 180) % 360 - 180
        rot = rot_a + diff * alpha                         # both key it: A held, B mixes in
        x = 10 + np.interp(ta, [0, 1], [1, 5]) * (1 - alpha)  # A only: fades to setup
        y = 2 + np.interp(ta, [0, 1], [0, 2]) * (1 - alpha)
        sx = 1 + (np.interp(tb, [0, 0.5], [1.5, 0.5]) - 1) * alpha  # B only: from setup
        lines.append("frame %r %r %r %r" % (rot, x, y, sx))
    write(out, lines)


def write(out, lines):
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


{"poses": poses, "ik": ik, "bezier": bezier, "pathlen": pathlen, "crossfade": crossfade}[sys.argv[1]](sys.argv[2])

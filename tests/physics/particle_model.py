#!/usr/bin/python3
# An independent model of one particle step without fixtures, in 32-bit
# floats: gravity and the speed limit, walls, integration, the tag index
# and contact weights (bit-level inverse square root with one Newton step),
# elastic triads, springs, colour mixing, pressure and damping.
# The file holds cases; each is a header line
#   "case dt gx gy diameter density gravityScale pressure damping elastic
#    spring colourMixing count pairs triads"
# followed by count particle lines "x y vx vy flags r g b a", the pair lines
# "a b flags strength distance", the triad lines
# "a b c flags strength pax pay pbx pby pcx pcy" and count result lines
# "x y vx vy r g b a" from the engine. Floats are hexadecimal.
# A "fill kind a b diameter px py angle count" line is the group-fill
# reference: a box of half extents a, b (kind "box") or a circle of radius
# a (kind "circle") sampled on the grid of stride 0.75 × diameter from the
# floor of its box, row by row from the smallest y, each accepted point
# placed by the position and angle; count engine positions "x y" follow.
# Prints "ok N" when every case and fill agrees within 1e-5.
import struct
import sys

import numpy as np

f = np.float32


def inv_sqrt(x):
    half = f(0.5) * x
    bits = struct.unpack("<I", struct.pack("<f", x))[0]
    k = f(struct.unpack("<f", struct.pack("<I", (0x5F3759DF - (bits >> 1)) & 0xFFFFFFFF))[0])
    return k * (f(1.5) - half * k * k)


def truncate(v):
    return int(v) & 0xFFFFFFFF


def tag(x, y):
    return ((truncate(y + f(2048)) << 20) + truncate(f(256) * x + f(524288))) & 0xFFFFFFFF


def contacts(s):
    inv_d = f(1) / s["diameter"]
    proxies = sorted((tag(inv_d * s["p"][i][0], inv_d * s["p"][i][1]), i) for i in range(s["count"]))
    found = []

    def add(a, b):
        p = s["p"]
        dx, dy = p[b][0] - p[a][0], p[b][1] - p[a][1]
        d2 = dx * dx + dy * dy
        if not d2 < s["diameter"] * s["diameter"]:
            return
        k = inv_sqrt(d2)
        found.append((a, b, s["flags"][a] | s["flags"][b], f(1) - d2 * k * inv_d, (k * dx, k * dy)))

    cursor = 0
    n = len(proxies)
    for ia, (ta, a) in enumerate(proxies):
        right = (ta + 256) & 0xFFFFFFFF
        ib = ia + 1
        while ib < n and proxies[ib][0] <= right:
            add(a, proxies[ib][1])
            ib += 1
        left = (ta + 0x000FFF00) & 0xFFFFFFFF
        while cursor < n and proxies[cursor][0] < left:
            cursor += 1
        bottom_right = (ta + 0x00100100) & 0xFFFFFFFF
        ib = cursor
        while ib < n and proxies[ib][0] <= bottom_right:
            add(a, proxies[ib][1])
            ib += 1
    return found


def step(s):
    dt = s["dt"]
    inv_dt = f(1) / dt
    p, v, flags = s["p"], s["v"], s["flags"]
    count = s["count"]
    all_flags = 0
    for fl in flags:
        all_flags |= fl
    gx = (dt * s["gravityScale"]) * s["g"][0]
    gy = (dt * s["gravityScale"]) * s["g"][1]
    vmax = s["diameter"] * inv_dt
    vmax2 = vmax * vmax
    for i in range(count):
        v[i] = [v[i][0] + gx, v[i][1] + gy]
        v2 = v[i][0] * v[i][0] + v[i][1] * v[i][1]
        if v2 > vmax2:
            scale = np.sqrt(vmax2 / v2)
            v[i] = [v[i][0] * scale, v[i][1] * scale]
    for i in range(count):
        if all_flags & 4 and flags[i] & 4:
            v[i] = [f(0), f(0)]
    for i in range(count):
        p[i] = [p[i][0] + dt * v[i][0], p[i][1] + dt * v[i][1]]
    cs = contacts(s)

    if all_flags & 16:
        k = s["elastic"] * inv_dt
        for a, b, c, fl, strength, oa, ob, oc in s["triads"]:
            if not fl & 16:
                continue
            mx = f(0.33333334) * (p[a][0] + p[b][0] + p[c][0])
            my = f(0.33333334) * (p[a][1] + p[b][1] + p[c][1])
            rel = [(p[i][0] - mx, p[i][1] - my) for i in (a, b, c)]
            rest = (oa, ob, oc)
            cos = oa[0] * rel[0][0] + oa[1] * rel[0][1]
            cos = cos + (ob[0] * rel[1][0] + ob[1] * rel[1][1])
            cos = cos + (oc[0] * rel[2][0] + oc[1] * rel[2][1])
            sin = oa[0] * rel[0][1] - oa[1] * rel[0][0]
            sin = sin + (ob[0] * rel[1][1] - ob[1] * rel[1][0])
            sin = sin + (oc[0] * rel[2][1] - oc[1] * rel[2][0])
            inv_r = inv_sqrt(sin * sin + cos * cos)
            sin, cos = sin * inv_r, cos * inv_r
            scale = k * strength
            for i, o, q in zip((a, b, c), rest, rel):
                rx = cos * o[0] - sin * o[1]
                ry = sin * o[0] + cos * o[1]
                v[i] = [v[i][0] + scale * (rx - q[0]), v[i][1] + scale * (ry - q[1])]

    if all_flags & 8:
        k = s["spring"] * inv_dt
        for a, b, fl, strength, distance in s["pairs"]:
            if not fl & 8:
                continue
            dx, dy = p[b][0] - p[a][0], p[b][1] - p[a][1]
            r = np.sqrt(dx * dx + dy * dy)
            if r == 0:
                continue
            m = k * strength * (distance - r) / r
            v[a] = [v[a][0] - m * dx, v[a][1] - m * dy]
            v[b] = [v[b][0] + m * dx, v[b][1] + m * dy]

    if all_flags & 256:
        kk = int(f(256) * s["colourMixing"])
        col = s["colour"]
        for a, b, fl, w, n in cs:
            if not flags[a] & flags[b] & 256:
                continue
            for ch in range(4):
                d = ((col[b][ch] - col[a][ch]) * kk) >> 8
                col[a][ch] = (col[a][ch] + d) & 0xFF
                col[b][ch] = (col[b][ch] - d) & 0xFF

    acc = [f(0)] * count
    for a, b, fl, w, n in cs:
        acc[a] = acc[a] + w
        acc[b] = acc[b] + w
    cv = s["diameter"] * inv_dt
    per_weight = s["pressure"] * s["density"] * cv * cv
    acc = [per_weight * max(f(0), min(x, f(5)) - f(1)) for x in acc]
    per_pressure = dt / (s["density"] * s["diameter"])
    for a, b, fl, w, n in cs:
        m = per_pressure * w * (acc[a] + acc[b])
        if not flags[a] & 4:
            v[a] = [v[a][0] - m * n[0], v[a][1] - m * n[1]]
        if not flags[b] & 4:
            v[b] = [v[b][0] + m * n[0], v[b][1] + m * n[1]]

    k = s["damping"]
    for a, b, fl, w, n in cs:
        vn = (v[b][0] - v[a][0]) * n[0] + (v[b][1] - v[a][1]) * n[1]
        if vn < 0:
            m = k * w * vn
            v[a] = [v[a][0] + m * n[0], v[a][1] + m * n[1]]
            v[b] = [v[b][0] - m * n[0], v[b][1] - m * n[1]]


def floats(words):
    return [f(float.fromhex(w)) for w in words]


def fill(kind, a, b, diameter, px, py, angle):
    stride = f(0.75) * diameter
    if kind == "box":
        lower, upper = (-a - f(0.01), -b - f(0.01)), (a + f(0.01), b + f(0.01))
        inside = lambda x, y: -a <= x <= a and -b <= y <= b
    else:
        lower, upper = (-a, -a), (a, a)
        inside = lambda x, y: x * x + y * y <= a * a
    c, s = f(np.cos(angle)), f(np.sin(angle))
    points = []
    y = f(np.floor(lower[1] / stride)) * stride
    while y < upper[1]:
        x = f(np.floor(lower[0] / stride)) * stride
        while x < upper[0]:
            if inside(x, y):
                points.append((c * x - s * y + px, s * x + c * y + py))
            x = x + stride
        y = y + stride
    return points


def check_fill(head, at):
    kind = head[1]
    a, b, diameter, px, py, angle = floats(head[2:8])
    expected = fill(kind, a, b, diameter, px, py, angle)
    ours = [floats(lines[at + k].split()) for k in range(int(head[8]))]
    if len(ours) != len(expected):
        print("fill %s: %d particles, model %d" % (" ".join(head[1:8]), len(ours), len(expected)))
        sys.exit(1)
    for k, (o, e) in enumerate(zip(ours, expected)):
        if max(abs(float(o[0]) - float(e[0])), abs(float(o[1]) - float(e[1]))) > 1e-5:
            print("fill %s particle %d: ours %s model %s" % (" ".join(head[1:8]), k, o, e))
            sys.exit(1)
    return at + len(ours)


lines = open(sys.argv[1]).read().split("\n")
at = 0
checked = 0
while at < len(lines) and lines[at].startswith(("case", "fill")):
    head = lines[at].split()
    at += 1
    if head[0] == "fill":
        at = check_fill(head, at)
        checked += 1
        continue
    names = ["dt", "gx", "gy", "diameter", "density", "gravityScale", "pressure", "damping", "elastic", "spring",
             "colourMixing"]
    values = floats(head[1:12])
    s = dict(zip(names, values))
    s["g"] = (s["gx"], s["gy"])
    count, pair_count, triad_count = int(head[12]), int(head[13]), int(head[14])
    s["count"] = count
    s["p"], s["v"], s["flags"], s["colour"] = [], [], [], []
    for _ in range(count):
        w = lines[at].split()
        at += 1
        x, y, vx, vy = floats(w[:4])
        s["p"].append([x, y])
        s["v"].append([vx, vy])
        s["flags"].append(int(w[4]))
        s["colour"].append([int(c) for c in w[5:9]])
    s["pairs"] = []
    for _ in range(pair_count):
        w = lines[at].split()
        at += 1
        s["pairs"].append((int(w[0]), int(w[1]), int(w[2]), *floats(w[3:5])))
    s["triads"] = []
    for _ in range(triad_count):
        w = lines[at].split()
        at += 1
        o = floats(w[5:11])
        s["triads"].append((int(w[0]), int(w[1]), int(w[2]), int(w[3]), floats(w[4:5])[0], o[0:2], o[2:4], o[4:6]))
    step(s)
    for i in range(count):
        w = lines[at].split()
        at += 1
        ours = floats(w[:4])
        model = s["p"][i] + s["v"][i]
        colour = [int(c) for c in w[4:8]]
        worst = max(abs(float(a) - float(b)) for a, b in zip(ours, model))
        if not worst <= 1e-5 or colour != s["colour"][i]:
            print("case %d particle %d: ours %s %s model %s %s" % (checked, i, [float(x) for x in ours], colour,
                                                                   [float(x) for x in model], s["colour"][i]))
            sys.exit(1)
    checked += 1
print("ok %d" % checked)

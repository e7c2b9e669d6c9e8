#!/usr/bin/python3
"""An independent model of the particle step: the WELL512 generator, emission
(stream and burst, negative and fractional numbers, relative regions, region
shapes and distributions), ageing with death and step spawning, motion with
gravity and wiggle, size, colour and alpha over the life.

Reads the settings and the engine's records written by the in-process test,
runs the same 200 updates from seed 42 and compares counts and records.
Single-precision steps are rounded to float32 where the engine stores or
computes in floats. Prints "ok N" for N matching records."""

import math
import sys

import numpy as np

F = np.float32
TWO_M32 = 1.0 / 4294967296.0
RAD = F(0.017453292)
SIXTH = F(0.16666667)


def f(x):
    return float(F(x))


class Well512:
    def __init__(self, seed):
        self.s = []
        x = seed
        for _ in range(16):
            x = ((x * 214013 + 2531011) & 0xFFFFFFFF) >> 16
            self.s.append(x)
        self.i = 0

    def next(self):
        m = 0xFFFFFFFF
        s, i = self.s, self.i
        a = s[i]
        c = s[(i + 13) & 15]
        b = (a ^ c ^ (a << 16) ^ (c << 15)) & m
        c = s[(i + 9) & 15]
        c ^= c >> 11
        a = s[i] = (b ^ c) & m
        d = (a ^ ((a & 0xFED22169) << 5)) & m
        i = (i + 15) & 15
        a = s[i]
        s[i] = (a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28)) & m
        self.i = i
        return s[i]

    def unit(self):
        return self.next() * TWO_M32

    def real(self, r):
        return self.next() * TWO_M32 * r


R = None


def uniform(lo, hi):
    rng = float(hi) - float(lo)
    return lo if rng <= 0 else f(lo + R.real(1.0) * rng)


def gaussian_x():
    while True:
        x = f((R.unit() - 0.5) * 6.0)
        e = f(math.exp(f(f(-x * x) * 0.5)))
        if e > R.unit():
            return x


def distributed(lo, hi, dist):
    rng = f(hi - lo)
    if rng <= 0:
        return lo
    if dist == 1:
        return f(f(f(f(gaussian_x() + 3) * SIXTH) * rng) + lo)
    if dist == 2:
        x = gaussian_x()
        if x < 0:
            x = f(x + 6)
        return f(f(f(x * SIXTH) * rng) + lo)
    return f(lo + R.real(1.0) * rng)


def merge(a, b, amount):
    out = 0
    for shift in (0, 8, 16):
        ca, cb = float((a >> shift) & 0xFF), float((b >> shift) & 0xFF)
        mixed = f(f(ca * f(1.0 - amount)) + f(cb * amount))
        out |= (int(round(mixed)) & 0xFF) << shift
    return out


class Particle:
    pass


def birth_colour(t):
    mode, c = t['mode'], t['colour']
    if mode == 3:
        r, g, b = (int(distributed(float(c[k]), float(c[k + 1]), 0)) for k in (0, 2, 4))
        return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16
    if mode == 5:
        return merge(c[0] & 0xFFFFFFFF, c[1] & 0xFFFFFFFF, f(R.real(1.0)))
    return c[0] & 0xFFFFFFFF


def born(types, x, y, ti):
    t = types[ti]
    p = Particle()
    p.x, p.y, p.alive, p.type = x, y, True, ti
    p.speed = uniform(t['speed_min'], t['speed_max'])
    p.direction = uniform(t['dir_min'], t['dir_max'])
    p.angle = uniform(t['ang_min'], t['ang_max'])
    p.life = int(uniform(float(t['life_min']), float(t['life_max'])))
    p.age = 0
    p.mode, p.colours = t['mode'], list(t['colour'])
    p.colour = birth_colour(t)
    p.alpha = t['alpha1']
    u = f(R.unit())
    p.sx = f(t['size_xmin'] + f(f(t['size_xmax'] - t['size_xmin']) * u))
    p.sy = f(t['size_ymin'] + f(f(t['size_ymax'] - t['size_ymin']) * u))
    p.seed = R.next() % 100000
    return p


def emission_count(n):
    if n < 0:
        k = abs(math.trunc(n))
        if k == 0 or R.next() % k != 0:
            return 0
        n = 1.0
    count = int(n)
    frac = f(n - float(count))
    if frac > 0 and frac >= R.unit():
        return count + 1
    return count


def inside(shape, a, b):
    a, b = f(a - 0.5), f(b - 0.5)
    if shape == 1:
        return f(f(a * a) + f(b * b)) <= 0.25
    if shape == 2:
        return f(abs(a) + abs(b)) <= 0.5
    return True


def pair(shape, dist):
    while True:
        a = distributed(0.0, 1.0, dist)
        b = distributed(0.0, 1.0, dist)
        if dist == 2 and shape != 3:
            g = R.next()
            u = f(R.unit())
            if g * TWO_M32 < 0.5:
                a = u
            else:
                b = u
        if inside(shape, a, b):
            return a, (a if shape == 3 else b)


def region(types, em, xmin, ymin, w, h, shape, dist, ti, number):
    n = f(f(f(w * h) * number) * F(0.00003)) if em['relative'] else number
    for _ in range(emission_count(n)):
        a, b = pair(shape, dist)
        x = f(f(xmin + f(a * w)) + f(b * 0.0))
        y = f(f(ymin + f(a * 0.0)) + f(b * h))
        if ti in types:
            em['ps'].append(born(types, x, y, ti))


def burst(types, em, ti, number):
    region(types, em, em['xmin'], em['ymin'], f(em['xmax'] - em['xmin']), f(em['ymax'] - em['ymin']),
           em['shape'], em['dist'], ti, number)


def spawn_count(n):
    if n >= 0:
        return n
    return 1 if int(abs(float(n)) * R.unit()) == 0 else 0


def age_pass(types, em):
    ps = em['ps']
    before, spawn_end, i = len(ps), None, 0
    while i < len(ps):
        if i == before:
            spawn_end = len(ps)
        may = spawn_end is None or i < spawn_end
        p = ps[i]
        i += 1
        if not p.alive:
            continue
        p.age += 1
        t = types.get(p.type)
        if p.age >= p.life:
            p.alive = False
            if t and may:
                count = spawn_count(t['death_number'])
                if count > 0 and t['death_type'] in types:
                    ps.extend(born(types, p.x, p.y, t['death_type']) for _ in range(count))
            continue
        if not t or not may or t['step_number'] == 0 or t['step_type'] == p.type:
            continue
        count = spawn_count(t['step_number'])
        if count > 0 and t['step_type'] in types:
            ps.extend(born(types, p.x, p.y, t['step_type']) for _ in range(count))
    em['ps'] = [p for p in ps if p.alive]


def triangle(num, div):
    p = f(float(num) / div)
    return f((f(4 - p) if p > 2 else p) - 1)


def move(p, t):
    p.speed = max(f(p.speed + t['speed_incr']), 0.0)
    p.direction = f(p.direction + t['dir_incr'])
    p.angle = f(p.angle + t['ang_incr'])
    g = t['grav_amount']
    if g != 0:
        d, gd = f(p.direction * RAD), f(t['grav_dir'] * RAD)
        vx = f(f(f(math.cos(d)) * p.speed) + f(f(math.cos(gd)) * g))
        vy = f(f(-f(math.sin(d)) * p.speed) - f(f(math.sin(gd)) * g))
        if vx != 0:
            deg = f(f(f(math.atan2(vy, vx)) * 180.0) / F(math.pi))
            p.direction = -deg if deg <= 0 else f(360.0 - deg)
        elif vy != 0:
            p.direction = 270.0 if vy > 0 else 90.0
        p.direction = f(p.direction - f(360.0 * math.floor(f(p.direction / 360.0))))
        p.speed = f(math.sqrt(f(f(vx * vx) + f(vy * vy))))
    wd = triangle((p.age + 3 * p.seed) % 24, 6)
    ws = triangle((p.age + 4 * p.seed) % 20, 5)
    d = f(f(f(wd * t['dir_wiggle']) + p.direction) * RAD)
    s = f(f(ws * t['speed_wiggle']) + p.speed)
    p.x = f(p.x + f(f(math.cos(d)) * s))
    p.y = f(p.y - f(f(math.sin(d)) * s))


def look(p, t):
    p.sx = max(f(p.sx + t['size_xincr']), 0.0)
    p.sy = max(f(p.sy + t['size_yincr']), 0.0)
    if p.age >= 1 and p.life >= 1:
        c = [x & 0xFFFFFFFF for x in p.colours]
        ratio = f(float(p.age) / float(p.life))
        if p.mode == 0:
            p.colour = c[0]
        elif p.mode == 1:
            p.colour = merge(c[0], c[1], min(1.0, ratio))
        elif p.mode == 2:
            k = min(2.0, f(2 * ratio))
            p.colour = merge(c[0], c[1], k) if k < 1 else merge(c[1], c[2], f(k - 1))
    k = 1.0 if p.life <= 0 else f(f(2.0 * p.age) / float(p.life))
    a1, a2, a3 = t['alpha1'], t['alpha2'], t['alpha3']
    p.alpha = f(f(f(1 - k) * a1) + f(k * a2)) if k < 1 else f(f(f(k - 1) * a3) + f(f(2 - k) * a2))


def roll(lo, hi):
    low, rng = min(lo, hi), max(lo, hi) - min(lo, hi)
    if rng == 0:
        return low
    whole = abs(math.trunc(rng))
    return low if whole == 0 else low + R.next() % whole


def update(types, emitters):
    for em in emitters:
        if not em['enabled']:
            continue
        age_pass(types, em)
        for p in em['ps']:
            t = types.get(p.type)
            if t:
                p.xprevious, p.yprevious = p.x, p.y
                move(p, t)
                look(p, t)
        if em['delay'] > 0:
            em['delay'] -= 1.0
            if em['delay'] <= 0:
                burst(types, em, em['type'], em['number'])
            continue
        if em['mode'] != 1:
            em['interval'] -= 1.0
            if em['interval'] <= 0:
                burst(types, em, em['type'], em['number'])
                em['interval'] = roll(em['imin'], em['imax'])


TYPE_FIELDS = ('size_xmin size_xmax size_ymin size_ymax size_xincr size_yincr size_xwiggle size_ywiggle '
               'life_min life_max death_type death_number step_type step_number speed_min speed_max speed_incr '
               'speed_wiggle dir_min dir_max dir_incr dir_wiggle grav_amount grav_dir ang_min ang_max ang_incr '
               'ang_wiggle mode c0 c1 c2 c3 c4 c5 alpha1 alpha2 alpha3').split()
INTS = {'life_min', 'life_max', 'death_type', 'death_number', 'step_type', 'step_number', 'mode',
        'c0', 'c1', 'c2', 'c3', 'c4', 'c5'}


def read(path):
    types, emitters, updates = {}, [], []
    with open(path) as fh:
        for line in fh:
            w = line.split()
            if w[0] == 'type':
                t = {k: (int(v) if k in INTS else f(float(v))) for k, v in zip(TYPE_FIELDS, w[2:])}
                t['colour'] = [t['c%d' % k] for k in range(6)]
                types[int(w[1])] = t
            elif w[0] == 'emitter':
                v = w[2:]
                emitters.append({'enabled': v[0] == '1', 'mode': int(v[1]), 'number': f(float(v[2])),
                                 'relative': v[3] == '1', 'delay': float(v[4]), 'imin': float(v[6]),
                                 'imax': float(v[7]), 'interval': float(v[9]), 'xmin': f(float(v[10])),
                                 'xmax': f(float(v[11])), 'ymin': f(float(v[12])), 'ymax': f(float(v[13])),
                                 'dist': int(v[14]), 'shape': int(v[15]), 'type': int(v[16]), 'ps': []})
            elif w[0] == 'update':
                updates.append([])
            else:
                updates[-1].append(w[1:])
    return types, emitters, updates


def close(a, b):
    return abs(a - b) <= 1e-4 * max(1.0, abs(a))


def main():
    global R
    types, emitters, updates = read(sys.argv[1])
    R = Well512(42)
    checked = 0
    for n, records in enumerate(updates, 1):
        update(types, emitters)
        mine = [(e, p) for e, em in enumerate(emitters) for p in em['ps']]
        if len(mine) != len(records):
            print('update %d: %d particles, the engine has %d' % (n, len(mine), len(records)))
            return 1
        for (e, p), r in zip(mine, records):
            want = (e, p.type, p.age, p.life)
            got = tuple(int(x) for x in r[:4])
            values = (p.x, p.y, p.speed, p.direction, p.alpha, p.sx, p.sy)
            theirs = tuple(float(x) for x in (r[4], r[5], r[6], r[7], r[9], r[10], r[11]))
            if want != got or int(r[8]) != p.colour or not all(map(close, values, theirs)):
                print('update %d record %d: model %s %s %06x, engine %s' % (n, checked, want, values, p.colour, r))
                return 1
            checked += 1
    print('ok %d' % checked)
    return 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/python3
"""The twelve built-in particle effects, written from their tables (type
settings per kind and size, counts, colours, placements, the rate scale)
on top of the particle model in model.py.

Reads the cases and the engine's records written by the in-process test:
"case kind size s width height x y colour seed", then per update
"update n" and "p slot age life x y speed direction colour alpha sx sy".
For each case it makes the effect from the same seed, steps it as often,
and compares. Prints "ok N" for N matching records."""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model  # noqa: E402
from model import F, f  # noqa: E402


def new_type():
    t = dict(size_xmin=1.0, size_xmax=1.0, size_ymin=1.0, size_ymax=1.0, size_xincr=0.0, size_yincr=0.0,
             size_xwiggle=0.0, size_ywiggle=0.0, life_min=100, life_max=100, death_type=0, death_number=0,
             step_type=0, step_number=0, speed_min=0.0, speed_max=0.0, speed_incr=0.0, speed_wiggle=0.0,
             dir_min=0.0, dir_max=0.0, dir_incr=0.0, dir_wiggle=0.0, grav_amount=0.0, grav_dir=270.0,
             ang_min=0.0, ang_max=0.0, ang_incr=0.0, ang_wiggle=0.0, mode=0, alpha1=1.0, alpha2=1.0, alpha3=1.0)
    t['colour'] = [0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0]
    return t


class Effect:
    """One effect call: its scale, and the particles it makes into one emitter."""

    def __init__(self, s, width, height):
        self.s = F(s)
        self.width, self.height = width, height
        self.types = {}
        self.ps = []

    def scaled(self, v):
        return float(F(v) * self.s)

    def life(self, v):
        return int(round(float(v) / float(self.s)))

    def kind_type(self, slot, **fields):
        t = self.types.setdefault(slot, new_type())
        for k, v in fields.items():
            t[k] = v if isinstance(v, int) else f(v)
        return t

    def size(self, slot, lo, hi, incr):
        self.kind_type(slot, size_xmin=lo, size_ymin=lo, size_xmax=hi, size_ymax=hi, size_xincr=incr,
                       size_yincr=incr)

    def burst(self, x, y, slot, n, colour):
        for _ in range(n):
            p = model.born(self.types, x, y, slot)
            p.mode, p.colours[0], p.colour = 0, colour, colour
            self.ps.append(p)


def explosion(e, z, x, y, colour):
    size = (0.1, 0.3, 0.4)[z]
    a, b = 2 * z, 2 * z + 1
    longest = e.life((15, 17, 20)[z])
    e.size(a, size, size, e.scaled((0.05, 0.1, 0.2)[z]))
    e.kind_type(a, ang_min=0, ang_max=360, dir_min=0, dir_max=360, speed_min=e.scaled((2, 4, 7)[z]),
                speed_max=e.scaled((2, 4, 7)[z]), speed_incr=e.scaled((-0.1, -0.18, -0.2)[z]), alpha1=0.6,
                alpha2=0.3, alpha3=0.0, life_min=e.life((10, 12, 15)[z]), life_max=longest)
    e.size(b, size, size, e.scaled((0.1, 0.2, 0.4)[z]))
    e.kind_type(b, ang_min=0, ang_max=360, alpha1=0.8, alpha2=0.4, alpha3=0.0, life_min=longest, life_max=longest)
    e.burst(x, y, a, 20, colour)
    e.burst(x, y, b, 1, 0)


def slot_of(kind, z):
    return 6 + (kind - 1) * 3 + z


def ring(e, kind, z, x, y, colour):
    slot = slot_of(kind, z)
    incr = ((0.15, 0.25, 0.4) if kind == 1 else (0.2, 0.35, 0.6))[z]
    e.size(slot, 0.0, 0.0, e.scaled(incr))
    e.kind_type(slot, alpha1=1.0, alpha2=0.5, alpha3=0.0, life_min=e.life((10, 13, 18)[z]),
                life_max=e.life((12, 15, 20)[z]))
    e.burst(x, y, slot, 1, colour)


def twinkle(e, kind, z, x, y, colour):
    slot = slot_of(kind, z)
    lo = (0.4, 0.75, 1.2)[z]
    hi = 0.3 if kind == 6 and z == 0 else lo
    e.size(slot, lo, hi, e.scaled((-0.02, -0.03, -0.04)[z]))
    life = e.life((20, 25, 30)[z])
    e.kind_type(slot, ang_min=0, ang_max=360, life_min=life, life_max=life)
    e.burst(x, y, slot, 1, colour)


def cloud(e, z, x, y, colour):
    slot = slot_of(9, z)
    size = (2.0, 4.0, 8.0)[z]
    e.size(slot, size, size, 0.0)
    e.kind_type(slot, alpha1=0.0, alpha2=0.3, alpha3=0.0, life_min=e.life(100), life_max=e.life(100))
    e.burst(x, y, slot, 1, colour)


def firework(e, z, x, y, colour):
    slot = slot_of(3, 1)
    e.size(slot, 0.1, 0.2, 0.0)
    e.kind_type(slot, speed_min=e.scaled(0.5), speed_max=e.scaled((3, 6, 8)[z]), dir_min=0, dir_max=360,
                alpha1=1.0, alpha2=0.7, alpha3=0.4, life_min=e.life((15, 20, 30)[z]),
                life_max=e.life((25, 30, 40)[z]), grav_amount=e.scaled((0.1, 0.15, 0.17)[z]), grav_dir=270)
    e.burst(x, y, slot, (75, 150, 250)[z], colour)


def smoke(e, kind, z, x, y, colour):
    slot = slot_of(kind, z)
    e.size(slot, (0.2, 0.4, 0.4)[z], (0.4, 0.7, 1.0)[z], e.scaled(-0.01))
    life = e.life((25, 30, 50)[z])
    e.kind_type(slot, alpha1=0.4, alpha2=0.2, alpha3=0.0, life_min=life, life_max=life)
    if kind == 5:
        e.kind_type(slot, speed_min=e.scaled((3, 5, 6)[z]), speed_max=e.scaled((4, 6, 7)[z]), dir_min=90,
                    dir_max=90)
    r = (5, 15, 30)[z]
    for _ in range((6, 11, 16)[z]):
        r1, r2 = model.R.next(), model.R.next()
        e.burst(f(f(x - r) + r2 % (2 * r)), f(f(y - r) + r1 % (2 * r)), slot, 1, colour)


def weather(e, kind, z, colour):
    rain = kind == 10
    slot = 33 if rain else 34
    if rain:
        e.size(slot, 0.2, 0.3, 0.0)
        e.kind_type(slot, speed_min=e.scaled(7), speed_max=e.scaled(7), dir_min=260, dir_max=260, alpha1=0.4,
                    alpha2=0.4, alpha3=0.4)
    else:
        e.size(slot, 0.1, 0.25, 0.0)
        e.kind_type(slot, ang_min=0, ang_max=360, speed_min=e.scaled(2.5), speed_max=e.scaled(3), dir_min=240,
                    dir_max=300, dir_wiggle=20, alpha1=0.6, alpha2=0.6, alpha3=0.6)
    life = e.life(e.height * (0.2 if rain else 0.5))
    e.kind_type(slot, life_min=life, life_max=life)
    for _ in range(((1, 3, 7), (2, 5, 9))[rain][z]):
        u1, u2 = f(model.R.unit()), f(model.R.unit())
        x = f(f(f(np.float32(e.width) * F(1.2)) * u2) - (0 if rain else 60))
        e.burst(x, f(f(20 * u1) - 30), slot, 1, colour)


def make(e, kind, size, x, y, colour):
    z = 0 if size == 0 else 2 if size == 2 else 1
    if kind == 0:
        explosion(e, z, x, y, colour)
    elif kind in (1, 2):
        ring(e, kind, z, x, y, colour)
    elif kind == 3:
        firework(e, z, x, y, colour)
    elif kind in (4, 5):
        smoke(e, kind, z, x, y, colour)
    elif kind in (6, 7, 8):
        twinkle(e, kind, z, x, y, colour)
    elif kind == 9:
        cloud(e, z, x, y, colour)
    else:
        weather(e, kind, z, colour)


def read(path):
    cases = []
    with open(path) as fh:
        for line in fh:
            w = line.split()
            if w[0] == 'case':
                cases.append({'args': w[1:], 'updates': []})
            elif w[0] == 'update':
                cases[-1]['updates'].append([])
            else:
                cases[-1]['updates'][-1].append(w[1:])
    return cases


def position_close(a, b):
    # Float steps round against the distance travelled, not the coordinate
    # reached: a particle near 0 that came from 120 carries that rounding.
    return abs(a - b) <= 1e-4 * max(128.0, abs(a))


def run_case(case):
    kind, size, s, width, height, x, y, colour, seed = case['args']
    model.R = model.Well512(int(seed))
    e = Effect(float(s), int(width), int(height))
    make(e, int(kind), int(size), f(float(x)), f(float(y)), int(colour))
    em = {'enabled': True, 'mode': -1, 'number': 0.0, 'relative': False, 'delay': 0.0, 'imin': 0.0, 'imax': 0.0,
          'interval': 0.0, 'xmin': 0.0, 'xmax': 0.0, 'ymin': 0.0, 'ymax': 0.0, 'dist': 0, 'shape': 0, 'type': -1,
          'ps': e.ps}
    checked = 0
    for n, records in enumerate(case['updates']):
        if n > 0:
            model.update(e.types, [em])
        if len(em['ps']) != len(records):
            return None, 'case %s update %d: %d particles, the engine has %d' % (case['args'], n, len(em['ps']),
                                                                                  len(records))
        for p, r in zip(em['ps'], records):
            want = (p.type, p.age, p.life)
            got = tuple(int(v) for v in r[:3])
            values = (p.x, p.y, p.speed, p.direction, p.alpha, p.sx, p.sy)
            theirs = tuple(float(v) for v in (r[3], r[4], r[5], r[6], r[8], r[9], r[10]))
            near = [model.close(a, b) for a, b in zip(values[2:], theirs[2:])]
            near += [position_close(a, b) for a, b in zip(values[:2], theirs[:2])]
            if want != got or int(r[7]) != p.colour or not all(near):
                return None, 'case %s update %d: model %s %s %06x, engine %s' % (case['args'], n, want, values,
                                                                                 p.colour, r)
            checked += 1
    return checked, None


def main():
    total = 0
    for case in read(sys.argv[1]):
        checked, error = run_case(case)
        if error:
            print(error)
            return 1
        total += checked
    print('ok %d' % total)
    return 0


if __name__ == '__main__':
    sys.exit(main())

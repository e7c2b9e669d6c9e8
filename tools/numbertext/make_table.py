#!/usr/bin/env python3
"""Writes the reference of the number-text test.

The doubles come from a seeded splitmix64 stream that the test repeats in
C++; each is printed from Python's repr (the shortest round-trip digits),
re-laid out the way scripts print numbers. Only a digest of all texts and a
small sample are written, so the table stays small:

    tools/numbertext/make_table.py > tests/core/NumberTextTable.inc
"""
import math
import struct
import sys
from decimal import Decimal

SEED = 0x5EED0106
COUNT = 1_000_000
SAMPLE_EVERY = 20_000
MASK = (1 << 64) - 1


def splitmix64(state):
    while True:
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        yield z ^ (z >> 31)


def doubles():
    """Four shapes in turn: raw bit patterns, 53-bit significands scaled
    around the layout's thresholds, short decimals, and small integers."""
    bits = splitmix64(SEED)
    while True:
        x = next(bits)
        shape = x & 3
        negative = (x >> 2) & 1
        if shape == 0:
            v = struct.unpack('<d', struct.pack('<Q', next(bits)))[0]
            if not math.isfinite(v) or v == 0:
                continue
        elif shape == 1:
            y = next(bits)
            v = math.ldexp(float(y >> 11), int(x >> 8) % 140 - 120)
            if v == 0:
                continue
        elif shape == 2:
            y = next(bits)
            v = float(y % 1_000_000_000) / float(10 ** ((x >> 8) % 10))
            if v == 0:
                continue
        else:
            v = float((x >> 8) % 100_000 + 1)
        yield -v if negative else v


def layout(v):
    """The script layout of the shortest digits."""
    sign, digits, exp = Decimal(repr(abs(v))).as_tuple()
    text = ''.join(map(str, digits)).lstrip('0')
    stripped = text.rstrip('0')
    exp += len(text) - len(stripped)
    text = stripped
    n = len(text)
    d = n + exp  # the value is 0.digits x 10^d
    out = '-' if v < 0 else ''
    if d < -5 or d > n + 20:
        out += text[0] + ('.' + text[1:] if n > 1 else '')
        out += 'e' + ('-' if d - 1 < 0 else '+') + str(abs(d - 1))
    elif d > 0:
        out += text[:d] + ('.' + text[d:] if d < n else '0' * (d - n))
    else:
        out += '0.' + '0' * -d + text
    return out


def fnv1a(h, data):
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & MASK
    return h


def main():
    h = 0xCBF29CE484222325
    sample = []
    for i, v in zip(range(COUNT), doubles()):
        text = layout(v)
        h = fnv1a(h, text.encode() + b'\n')
        if i % SAMPLE_EVERY == 0:
            sample.append((i, struct.unpack('<Q', struct.pack('<d', v))[0], text))
    w = sys.stdout.write
    w('// Written by tools/numbertext/make_table.py; do not edit.\n')
    w(f'constexpr uint64_t kTableSeed = 0x{SEED:X}ull;\n')
    w(f'constexpr int kTableCount = {COUNT};\n')
    w(f'constexpr uint64_t kTableDigest = 0x{h:016X}ull;  // FNV-1a of every text and a line feed\n')
    w('constexpr struct {\n    int index;\n    uint64_t bits;\n    const char* text;\n} kTableSample[] = {\n')
    for i, b, t in sample:
        w(f'    {{{i}, 0x{b:016X}ull, "{t}"}},\n')
    w('};\n')


if __name__ == '__main__':
    main()

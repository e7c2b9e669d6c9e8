#!/usr/bin/env python3
"""An independent reference of the script random generator, written
straight from its definition: prints the first draws after a few seeds for
the table in tests/core/RandomTest.cpp."""

M = 0xFFFFFFFF


def seeded(seed):
    words, x = [], seed
    for _ in range(16):
        x = ((x * 214013 + 2531011) % 2**32) >> 16
        words.append(x)
    return words


def draws(state, count):
    s, i, out = list(state), 0, []
    for _ in range(count):
        a = s[i]
        c = s[(i + 13) % 16]
        b = (a ^ c ^ (a << 16) ^ (c << 15)) & M
        c = s[(i + 9) % 16]
        c = c ^ (c >> 11)
        a = (b ^ c) & M
        s[i] = a
        d = (a ^ ((a & 0xFED22169) << 5)) & M
        i = (i + 15) % 16
        a = s[i]
        s[i] = (a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28)) & M
        out.append(s[i])
    return out


for seed in (0, 1, 123456789, 0xFFFFFFFF):
    print(f'{{{seed}u, {{' + ', '.join(f'{v}u' for v in draws(seeded(seed), 6)) + '}},')

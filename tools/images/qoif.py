#!/usr/bin/env python3
"""Encoder of the engine's qoif image (and its bzip2-packed qoz2 form).

encode(width, height, rgba_bytes, packed=False) -> bytes
As a program: qoif.py IN.png OUT.qoif|OUT.qoz2 (needs PIL).
"""
import bz2
import struct
import sys

PLAIN, PACKED = b"fioq", b"2zoq"


def _fits(v, bits):
    return -(1 << (bits - 1)) <= v < (1 << (bits - 1))


def _delta(a, b):
    d = (a - b) & 0xFF
    return d - 256 if d >= 128 else d


def _run(n):
    out = bytearray()
    while n:
        k = min(n, 8224)
        if k <= 32:
            out.append(0x40 | (k - 1))
        else:
            out += bytes((0x60 | ((k - 33) >> 8), (k - 33) & 0xFF))
        n -= k
    return out


def _change(px, prev):
    dr, dg, db, da = (_delta(px[i], prev[i]) for i in range(4))
    if da == 0 and all(_fits(d, 2) for d in (dr, dg, db)):
        return bytes((0x80 | (dr & 3) << 4 | (dg & 3) << 2 | (db & 3),))
    if da == 0 and _fits(dr, 5) and _fits(dg, 4) and _fits(db, 4):
        return bytes((0xC0 | (dr & 31), (dg & 15) << 4 | (db & 15)))
    if all(_fits(d, 5) for d in (dr, dg, db, da)):
        bits = 0xE0 << 16 | (dr & 31) << 15 | (dg & 31) << 10 | (db & 31) << 5 | (da & 31)
        return bits.to_bytes(3, "big")
    flags = sum(8 >> c for c in range(4) if px[c] != prev[c])
    return bytes((0xF0 | flags,)) + bytes(px[c] for c in range(4) if px[c] != prev[c])


def encode(width, height, rgba, packed=False):
    out = bytearray(PLAIN + struct.pack("<HHI", width, height, 0))
    table = [(0, 0, 0, 0)] * 64
    prev, run = (0, 0, 0, 255), 0
    for i in range(width * height):
        px = tuple(rgba[4 * i:4 * i + 4])
        if px == prev:
            run += 1
            continue
        out += _run(run)
        run = 0
        slot = (px[0] ^ px[1] ^ px[2] ^ px[3]) & 63
        if table[slot] == px:
            out.append(slot)
        else:
            out += _change(px, prev)
            table[slot] = px
        prev = px
    out += _run(run)
    if not packed:
        return bytes(out)
    return PACKED + struct.pack("<HHI", width, height, len(out)) + bz2.compress(bytes(out))


if __name__ == "__main__":
    from PIL import Image
    image = Image.open(sys.argv[1]).convert("RGBA")
    data = encode(image.width, image.height, image.tobytes(), sys.argv[2].endswith(".qoz2"))
    open(sys.argv[2], "wb").write(data)

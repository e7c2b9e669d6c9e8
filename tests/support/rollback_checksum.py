"""Reads the rollback checksum independently of the engine: the data as
little-endian signed 16-bit words, two running sums folded after every block
of 360 words, an odd last byte added unsigned, the sums kept in signed
32 bits. The file holds records of u32 size, u32 checksum and the bytes;
prints "ok N" when every record agrees, else the first that does not."""
import struct
import sys


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def fold(v):
    return wrap32((v & 0xFFFF) + (v >> 16))


def checksum(data):
    sum1 = sum2 = 0xFFFF
    words = struct.unpack_from("<%dh" % (len(data) // 2), data, 0)
    for start in range(0, len(words), 360):
        for w in words[start:start + 360]:
            sum1 = wrap32(sum1 + w)
            sum2 = wrap32(sum2 + sum1)
        sum1 = fold(sum1)
        sum2 = fold(sum2)
    if len(data) % 2:
        sum1 = wrap32(sum1 + data[-1])
        sum2 = wrap32(sum2 + sum1)
    return ((fold(sum2) << 16) | (fold(sum1) & 0xFFFFFFFF)) & 0xFFFFFFFF


blob = open(sys.argv[1], "rb").read()
at = 0
count = 0
while at < len(blob):
    size, expected = struct.unpack_from("<II", blob, at)
    data = blob[at + 8:at + 8 + size]
    at += 8 + size
    got = checksum(data)
    if got != expected:
        print("record %d (%d bytes): python %08x engine %08x" % (count, size, got, expected))
        sys.exit(1)
    count += 1
print("ok %d" % count)

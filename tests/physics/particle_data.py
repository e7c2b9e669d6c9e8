#!/usr/bin/python3
# Reads particle records of x, y (f32) and colour (u32), little-endian, from
# a saved buffer and compares them with the expected values given after the
# file name as "x,y,colour" triples. Prints "ok N" for N records.
import struct
import sys

data = open(sys.argv[1], "rb").read()
expected = [tuple(float(v) for v in arg.split(",")) for arg in sys.argv[2:]]
for n, (x, y, colour) in enumerate(expected):
    got = struct.unpack_from("<ffI", data, 12 * n)
    if abs(got[0] - x) > 1e-4 or abs(got[1] - y) > 1e-4 or got[2] != int(colour):
        print("record %d: %s, expected %s" % (n, got, (x, y, int(colour))))
        sys.exit(1)
# Nothing was written past the records.
rest = data[12 * len(expected):]
if any(rest):
    print("bytes written past the records")
    sys.exit(1)
print("ok %d" % len(expected))

"""Reads a debug input recording with zlib and struct, independently of the
engine: prints the decompressed size, the header fields, the text and each
frame's values (flags 1: device 0 only), one line each."""
import struct
import sys
import zlib

data = zlib.decompress(open(sys.argv[1], "rb").read())
print(len(data))
version, seed, index = struct.unpack_from("<iII", data, 0)
state = struct.unpack_from("<16I", data, 12)
reserved, frames, flags = struct.unpack_from("<iii", data, 76)
end = data.index(b"\0", 88)
print(version, seed, index, state[0], reserved, frames, flags)
print(data[88:end].hex())
at = end + 1
while at + 84 <= len(data):
    print(" ".join(str(v) for v in struct.unpack_from("<21i", data, at)))
    at += 84

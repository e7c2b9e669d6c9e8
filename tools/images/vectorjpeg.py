#!/usr/bin/env python3
"""JPEG streams for embedded vector bitmaps: vectorjpeg.py OUTDIR.

Writes tables.bin (the shared tables: start of image, the quantisation and
Huffman tables, end of image), abbrev.bin (the image without its tables),
full.jpg (the image whole), alpha.z (one alpha byte a pixel, zlib) and
expected.rgba (u32 width, u32 height, then R, G, B, A as PIL decodes the
image, with that alpha). The tables are cut from PIL's whole stream, which
holds the same tables as its abbreviated one.
"""
import io
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image


def segments(stream):
    """(marker, bytes) of each segment before the scan."""
    at = 2
    while at + 4 <= len(stream):
        marker = stream[at + 1]
        length = struct.unpack(">H", stream[at + 2:at + 4])[0]
        yield marker, stream[at:at + 2 + length]
        if marker == 0xDA:
            return
        at += 2 + length


def main(out):
    w, h = 24, 16
    y, x = np.mgrid[0:h, 0:w]
    rgb = np.stack([x * 10, y * 15, (x + y) * 5], -1).astype(np.uint8)
    image = Image.fromarray(rgb, "RGB")
    whole, abbreviated = io.BytesIO(), io.BytesIO()
    image.save(whole, "JPEG", quality=90)
    image.save(abbreviated, "JPEG", quality=90, streamtype=2)
    full = whole.getvalue()
    tables = b"\xff\xd8" + b"".join(s for m, s in segments(full) if m in (0xDB, 0xC4)) + b"\xff\xd9"
    alpha = ((x * 7 + y * 3) % 256).astype(np.uint8)
    decoded = np.asarray(Image.open(io.BytesIO(full)).convert("RGBA")).copy()
    decoded[:, :, 3] = alpha
    files = {"tables.bin": tables, "abbrev.bin": abbreviated.getvalue(), "full.jpg": full,
             "alpha.z": zlib.compress(alpha.tobytes()),
             "expected.rgba": struct.pack("<II", w, h) + decoded.tobytes()}
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

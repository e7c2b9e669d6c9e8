#!/usr/bin/env python3
"""Image fixtures for the decoder tests: fixtures.py OUTDIR [SEED].

Each NAME.<ext> comes with NAME.rgba: u32 width, u32 height and the pixels
(R, G, B, A) the engine must decode, from PIL (JPEG, PNG, GIF colours) and
from a numpy model of the GIF fringe fix. Random images for the qoif round
trip come as NAME.qoif / NAME.qoz2 with the source pixels.
"""
import io
import os
import random
import struct
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qoif  # noqa: E402


def save(out, name, ext, encoded, rgba):
    h, w = rgba.shape[:2]
    with open(os.path.join(out, name + "." + ext), "wb") as f:
        f.write(encoded)
    with open(os.path.join(out, name + ".rgba"), "wb") as f:
        f.write(struct.pack("<II", w, h) + rgba.astype(np.uint8).tobytes())


def photo(w, h, rng):
    y, x = np.mgrid[0:h, 0:w]
    rgb = np.stack([(x * 255 // max(w - 1, 1)), (y * 255 // max(h - 1, 1)), ((x + y) * 7) % 256], -1)
    noise = rng.integers(0, 40, (h, w, 3))
    return np.clip(rgb + noise, 0, 255).astype(np.uint8)


def decoded(encoded):
    return np.asarray(Image.open(io.BytesIO(encoded)).convert("RGBA"))


def jpegs(out, rng):
    rgb = photo(37, 23, rng)
    for name, kw in (("colour", {"subsampling": 2}), ("progressive", {"progressive": True, "subsampling": 2})):
        b = io.BytesIO()
        Image.fromarray(rgb).save(b, "JPEG", quality=85, **kw)
        save(out, name, "jpg", b.getvalue(), decoded(b.getvalue()))
    b = io.BytesIO()
    Image.fromarray(rgb[:, :, 0]).save(b, "JPEG", quality=90)
    save(out, "grey", "jpg", b.getvalue(), decoded(b.getvalue()))


def palette_png(out, rng):
    img = Image.fromarray(rng.integers(0, 4, (9, 11)).astype(np.uint8), "P")
    img.putpalette([255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 99, 199] + [0] * 756)
    b = io.BytesIO()
    img.save(b, "PNG", transparency=bytes([255, 128, 0, 64]))
    save(out, "palette", "png", b.getvalue(), decoded(b.getvalue()))


def fringe_model(rgba):
    """Transparent pixels take the mean colour of their opaque neighbours."""
    h, w = rgba.shape[:2]
    out = rgba.astype(np.int64).copy()
    src = rgba.astype(np.int64)
    for y in range(h):
        for x in range(w):
            if src[y, x, 3]:
                continue
            block = src[max(y - 1, 0):y + 2, max(x - 1, 0):x + 2].reshape(-1, 4)
            opaque = block[block[:, 3] != 0]
            if len(opaque):
                out[y, x, :3] = opaque[:, :3].sum(0) // len(opaque)
    return out


def gif_image(rng, w, h):
    idx = rng.integers(0, 6, (h, w)).astype(np.uint8)
    img = Image.fromarray(idx, "P")
    img.putpalette([10, 20, 30, 200, 100, 50, 0, 255, 0, 77, 77, 77, 250, 5, 128, 1, 2, 3] + [0] * 750)
    return img


def gifs(out, rng):
    for name, kw in (("plain", {}), ("interlaced", {"interlace": True})):
        img = gif_image(rng, 13, 10)
        b = io.BytesIO()
        img.save(b, "GIF", transparency=3, **kw)
        rgba = decoded(b.getvalue())
        save(out, name, "gif", b.getvalue(), fringe_model(rgba))
    frames = [gif_image(rng, 8, 8) for _ in range(3)]
    b = io.BytesIO()
    frames[0].save(b, "GIF", save_all=True, append_images=frames[1:], duration=50, loop=0)
    save(out, "frames", "gif", b.getvalue(), fringe_model(decoded(b.getvalue())))


def qoifs(out, seed):
    r = random.Random(seed)
    for n in range(6):
        w, h = r.randint(1, 40), r.randint(1, 40)
        # Runs, small steps and jumps, so every operation occurs.
        px, data = [0, 0, 0, 255], bytearray()
        for _ in range(w * h):
            pick = r.random()
            if pick < 0.3:
                pass
            elif pick < 0.7:
                px = [(c + r.randint(-20, 20)) & 255 for c in px]
            else:
                px = [r.randrange(256) for _ in range(4)]
            data += bytes(px)
        rgba = np.frombuffer(bytes(data), np.uint8).reshape(h, w, 4)
        save(out, "random%d" % n, "qoif", qoif.encode(w, h, data), rgba)
        save(out, "packed%d" % n, "qoz2", qoif.encode(w, h, data, True), rgba)


def main():
    out = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(seed)
    jpegs(out, rng)
    palette_png(out, rng)
    gifs(out, rng)
    qoifs(out, seed)
    print("ok")


if __name__ == "__main__":
    main()

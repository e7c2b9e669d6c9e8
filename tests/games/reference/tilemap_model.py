#!/usr/bin/env python3
"""Reference pictures for tilemap captures: a numpy model that cuts tiles
out of a tile-set image, turns them by their cell's bits and places them on
a black picture.

    tilemap_model.py OUT.png SPEC

SPEC is a text file of lines:
    picture W H               the captured area (its top-left at room 0, 0)
    image W H WORD...         the tile-set image, row by row, a 0xAABBGGRR
                              word a pixel
    set TW TH SEPX SEPY COLUMNS FRAMES  tile size, border, columns, frames per tile
    table ENTRY...            the animation table, tile by tile
    map X Y COLUMNS FRAME MASK  where the map's top-left cell lands, its width,
                              the animation frame and the cell mask
    cells CELL...             the cells row by row (decimal words)
"""
import sys

import numpy as np
from PIL import Image

MIRROR, FLIP, ROTATE = 1 << 28, 1 << 29, 1 << 30


def tile_pixels(image, shown, tw, th, sepx, sepy, columns):
    left = (2 * sepx + tw) * (shown % columns) + sepx
    top = (2 * sepy + th) * (shown // columns) + sepy
    return image[top:top + th, left:left + tw]


def turned(pixels, cell):
    if cell & MIRROR:
        pixels = pixels[:, ::-1]
    if cell & FLIP:
        pixels = pixels[::-1, :]
    if cell & ROTATE:
        pixels = np.rot90(pixels, -1)  # a quarter turn clockwise
    return pixels


def over(dst, src):
    a = src[..., 3:4].astype(np.float64) / 255
    dst[..., :3] = np.rint(src[..., :3] * a + dst[..., :3] * (1 - a)).astype(np.uint8)


def main(argv):
    spec = {}
    for line in open(argv[2]):
        words = line.split()
        if words:
            spec[words[0]] = [int(w, 0) for w in words[1:]]
    iw, ih, *pixels = spec["image"]
    image = np.array(pixels, dtype="<u4").view(np.uint8).reshape(ih, iw, 4)
    width, height = spec["picture"]
    tw, th, sepx, sepy, columns, frames = spec["set"]
    table = spec["table"]
    x, y, map_columns, frame, mask = spec["map"]
    picture = np.zeros((height, width, 4), dtype=np.uint8)
    picture[..., 3] = 255
    for i, cell in enumerate(spec["cells"]):
        word = cell & mask
        tile = word & 0x7FFFF
        if tile == 0 or tile * frames >= len(table):
            continue
        shown = table[tile * frames + frame % frames]
        if shown == 0:
            continue
        px, py = x + (i % map_columns) * tw, y + (i // map_columns) * th
        pixels = turned(tile_pixels(image, shown, tw, th, sepx, sepy, columns), word)
        region = picture[py:py + pixels.shape[0], px:px + pixels.shape[1]]
        over(region, pixels[:region.shape[0], :region.shape[1]])
    Image.fromarray(picture, "RGBA").save(argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

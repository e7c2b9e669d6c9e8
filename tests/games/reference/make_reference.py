#!/usr/bin/env python3
"""Makes the small reference pictures that drawing tests compare captures
with, from a pixel model: a background colour and rectangles, each filled
with a colour or with a frame pattern placed at integer positions.

    make_reference.py OUT.png WIDTH HEIGHT BACKGROUND [RECT ...]

BACKGROUND and colours are RRGGBB (opaque) or RRGGBBAA. A RECT is
"x,y,w,h,colour". Output is RGBA; nothing here comes from the program
under test.
"""
import sys

from PIL import Image


def colour(text):
    value = int(text, 16)
    if len(text) == 6:
        return (value >> 16 & 255, value >> 8 & 255, value & 255, 255)
    return (value >> 24 & 255, value >> 16 & 255, value >> 8 & 255, value & 255)


def main(argv):
    if len(argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    out, width, height, background = argv[1], int(argv[2]), int(argv[3]), colour(argv[4])
    picture = Image.new("RGBA", (width, height), background)
    pixels = picture.load()
    for rect in argv[5:]:
        x, y, w, h, fill = rect.split(",")
        for py in range(max(int(y), 0), min(int(y) + int(h), height)):
            for px in range(max(int(x), 0), min(int(x) + int(w), width)):
                pixels[px, py] = colour(fill)
    picture.save(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

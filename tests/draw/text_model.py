#!/usr/bin/env python3
"""A model of block-glyph text drawing: lays out each draw call of a JSON
description with the font's glyph table (newlines, wrapping, alignment,
kerning, the missing-glyph stand-in) and paints every glyph rectangle white
on black with numpy. Compares the result with the engine's capture and
prints "ok" or the first differing pixels.

    text_model.py CAPTURE.png DESCRIPTION.json
"""
import json
import sys

import numpy as np
from PIL import Image

MISSING = 0x25AF
BREAKS = {0, 9, 10, 11, 12, 13, 32, 0x85, 0x1680, 0x180E, 0x2028, 0x2029, 0x205F, 0x3000}
BREAKS |= set(range(0x2000, 0x2007)) | set(range(0x2008, 0x200E))


class Font:
    def __init__(self, desc):
        self.glyphs = {g["code"]: g for g in desc["glyphs"]}
        self.line_height = desc["line"]

    def glyph(self, code):
        return self.glyphs.get(code) or self.glyphs.get(MISSING)

    def advance(self, code, previous):
        g = self.glyph(code)
        if g is None:
            return 0
        return g["shift"] + dict(g.get("kerning", [])).get(previous, 0) if previous else g["shift"]

    def width(self, codes):
        w, previous = 0, 0
        for c in codes:
            w += self.advance(c, previous)
            previous = c
        return w


def split(font, codes, width):
    """Lines of code points: breaks at newlines (a CR LF or LF CR pair is one
    break), and with a width at the last space that fits (a word wider than
    the width stays whole)."""
    paragraphs, current, i = [], [], 0
    while i < len(codes):
        c = codes[i]
        if c in (10, 13):
            paragraphs.append(current)
            current = []
            if i + 1 < len(codes) and codes[i + 1] in (10, 13) and codes[i + 1] != c:
                i += 1
        else:
            current.append(c)
        i += 1
    if current:
        paragraphs.append(current)
    if width < 0:
        return paragraphs
    lines = []
    for p in paragraphs:
        while True:
            if font.width(p) <= width or " " not in "".join(map(chr, p)):
                lines.append(p)
                break
            cut = max(k for k in range(1, len(p)) if p[k] == 32 and font.width(p[:k]) <= width) \
                if any(p[k] == 32 and font.width(p[:k]) <= width for k in range(1, len(p))) \
                else next((k for k in range(len(p)) if p[k] in BREAKS), len(p))
            head, p = p[:cut], p[cut + 1:]
            while head and head[-1] in BREAKS:
                head.pop()
            lines.append(head)
            if not p:
                break
    return lines


def draw_line(image, font, x, y, codes):
    previous = None
    for c in codes:
        g = font.glyph(c)
        if g is None:
            continue
        if previous is not None:
            x += dict(g.get("kerning", [])).get(previous["code"], 0)
        left, top = x + g.get("offset", 0), y + g.get("yoffset", 0)
        image[top:top + g["h"], left:left + g["w"]] = 255
        x += g["shift"]
        previous = g


def draw(image, font, call):
    if call.get("alpha", 1) <= 0:
        return
    codes = [ord(ch) for ch in call["text"]]
    lines = split(font, codes, call.get("width", -1))
    lh = font.line_height
    sep = call.get("sep", -1)
    sep = lh if sep < 0 else sep
    n, y = len(lines), call["y"]
    gradient = call.get("colour", False)
    if call.get("valign") == 1:
        y -= n * sep // 2 if gradient else lh // 2 + (n - 1) * sep // 2
    elif call.get("valign") == 2:
        y -= n * sep if gradient else lh + (n - 1) * sep
    for i, line in enumerate(lines):
        w = font.width(line)
        dx = {1: -(w // 2), 2: -w}.get(call.get("halign", 0), 0)
        draw_line(image, font, call["x"] + dx, y + i * sep, line)


def capture_and_model(paint):
    """The capture named by the first argument (its red channel) and a
    black picture of its size that paint(model, font, description) fills
    from the description named by the second."""
    capture = np.asarray(Image.open(sys.argv[1]).convert("RGB"))[:, :, 0]
    with open(sys.argv[2]) as f:
        desc = json.load(f)
    model = np.zeros_like(capture)
    paint(model, Font(desc["font"]), desc)
    return capture, model


def main():
    def paint(model, font, desc):
        for call in desc["calls"]:
            draw(model, font, call)

    capture, model = capture_and_model(paint)
    diff = np.argwhere(model != capture)
    if len(diff) == 0:
        print("ok")
    else:
        print("differs at %d pixels, first (y, x): %s" % (len(diff), diff[:8].tolist()))


if __name__ == "__main__":
    main()

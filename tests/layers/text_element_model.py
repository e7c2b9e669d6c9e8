#!/usr/bin/env python3
"""A model of text elements drawn with a block-glyph font: lays each
element's text out in its frame (paragraphs, word wrapping, justification,
vertical alignment), places every glyph rectangle in the element's local
space, maps the capture's pixel centres back through the element's
translation and rotation, and paints what they hit white on black.
Compares the result with the engine's capture and prints "ok" or the
first differing pixels.

    text_element_model.py CAPTURE.png DESCRIPTION.json
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "draw"))
from text_model import Font, capture_and_model  # noqa: E402


def words_of(paragraph):
    return [w for w in paragraph.split(" ") if w]


def layout(font, e):
    """Lines as (text, x, y, space extra) for a wrapped element."""
    h = font.line_height
    gap = font.advance(32, None)
    lines, y = [], 0
    for paragraph in e["text"].split("\n"):
        words, line = words_of(paragraph), []
        for w in words:
            width = font.width([ord(c) for c in " ".join(line + [w])])
            if line and width > e["framew"]:
                lines.append([line, y, False])
                y += h
                line = []
            line.append(w)
        if line:
            lines.append([line, y, True])
            y += h
    block = y
    d = {0: 0, 1: (e["frameh"] - block) / 2, 2: e["frameh"] - block}[e.get("valign", 0)]
    out = []
    for line, ly, last in lines:
        text = " ".join(line)
        room = e["framew"] - font.width([ord(c) for c in text])
        extra = room / (len(line) - 1) if e.get("halign") == 3 and not last and len(line) > 1 else 0
        out.append((text, 0, ly + d, extra))
    return out


def rectangles(font, e):
    """Glyph rectangles (left, top, width, height) in local space."""
    rects = []
    for text, x, y, extra in layout(font, e):
        pen = x
        for ch in text:
            g = font.glyph(ord(ch))
            if g["w"] * g["h"] > 0:
                rects.append((pen + g.get("offset", 0), y + g.get("yoffset", 0), g["w"], g["h"]))
            pen += g["shift"] + (extra if ch == " " else 0)
    return rects


def paint(model, font, e):
    rows, cols = np.mgrid[0:model.shape[0], 0:model.shape[1]]
    cx, cy = cols + 0.5 - e["x"], rows + 0.5 - e["y"]
    theta = math.radians(e.get("angle", 0))
    c, s = math.cos(theta), math.sin(theta)
    # Room = local x (c, -s) + local y (s, c): the inverse rotation.
    lx, ly = cx * c - cy * s, cx * s + cy * c
    for left, top, w, h in rectangles(font, e):
        model[(lx >= left) & (lx < left + w) & (ly >= top) & (ly < top + h)] = 255


def main():
    def paint_all(model, font, desc):
        for e in desc["elements"]:
            paint(model, font, e)

    capture, model = capture_and_model(paint_all)
    wrong = np.argwhere(model != capture)
    if len(wrong) == 0:
        print("ok")
        return
    shown = ", ".join(f"({x},{y}) model {model[y, x]} capture {capture[y, x]}" for y, x in wrong[:6])
    print(f"{len(wrong)} pixels differ: {shown}")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A numpy model of the filled shapes scripts draw, writing a reference PNG.

    fillmodel.py OUT.png WIDTH HEIGHT BACKGROUND SHAPE...

BACKGROUND and colours are RRGGBB (opaque) or RRGGBBAA. Each SHAPE is
"kind:numbers,colour" with the arguments a script passes to the built-in:

    rect:X1,Y1,X2,Y2,COL            draw_rectangle, filled
    circle:X,Y,R,COL                draw_circle, filled
    ellipse:X1,Y1,X2,Y2,COL         draw_ellipse, filled
    roundrect:X1,Y1,X2,Y2,RX,RY,COL draw_roundrect_ext, filled
    triangle:X1,Y1,X2,Y2,X3,Y3,COL  draw_triangle, filled
    linewidth:X1,Y1,X2,Y2,W,COL     draw_line_width

Shapes become triangles as the engine's geometry rules say (the one-pixel
offset, the rectangle's right and bottom edges, circle points every
360/24 degrees, in single precision). A triangle covers the pixels whose
centres lie inside it; a centre on an edge belongs to it when the edge is a
top or a left one. Covered pixels blend the colour over what is there by
its alpha, and their coverage (the alpha channel) adds up. Nothing here comes from the program under test."""
import sys

import numpy as np
from PIL import Image

F = np.float32
PRECISION = 24


def colour(text):
    value = int(text, 16)
    if len(text) == 6:
        return np.array([value >> 16 & 255, value >> 8 & 255, value & 255, 255], dtype=np.float64)
    return np.array([value >> 24 & 255, value >> 16 & 255, value >> 8 & 255, value & 255], dtype=np.float64)


def circle_points(n=PRECISION):
    angles = [F(2 * i) * F(3.1415927) / F(n) for i in range(n + 1)]
    return [F(np.cos(a)) for a in angles], [F(np.sin(a)) for a in angles]


def fan(cx, cy, points):
    return [((cx, cy), points[i], points[i + 1]) for i in range(len(points) - 1)]


def rect(x1, y1, x2, y2):
    x2, y2 = F(x2 + 1), F(y2 + 1)
    left, right = sorted((F(x1), x2))
    top, bottom = sorted((F(y1), y2))
    right = right + F(0.01) if right == np.floor(right) else right
    bottom = bottom + F(0.01) if bottom == np.floor(bottom) else bottom
    return [((left, top), (right, top), (right, bottom)), ((right, bottom), (left, bottom), (left, top))]


def ellipse(x1, y1, x2, y2):
    x1, y1, x2, y2 = (F(v) + F(1) for v in (x1, y1, x2, y2))
    rx, ry = abs(x1 - x2) * F(0.5), abs(y1 - y2) * F(0.5)
    cx, cy = (x1 + x2) * F(0.5), (y1 + y2) * F(0.5)
    cos, sin = circle_points()
    return fan(cx, cy, [(rx * c + cx, ry * s + cy) for c, s in zip(cos, sin)])


def circle(x, y, r):
    x, y, r = F(x), F(y), F(r)
    return ellipse(x - r, y - r, x + r, y + r)


def roundrect(x1, y1, x2, y2, cw, ch):
    x1, x2 = sorted((F(x1), F(x2)))
    y1, y2 = sorted((F(y1), F(y2)))
    x2 = x2 + F(0.01) if x2 == np.floor(x2) else x2
    y2 = y2 + F(0.01) if y2 == np.floor(y2) else y2
    x1, y1, x2, y2 = (v + F(1) for v in (x1, y1, x2, y2))
    w, h = abs(x2 - x1), abs(y2 - y1)
    cw, ch = min(w, F(cw)), min(h, F(ch))
    dx, dy = w * F(0.5) - cw * F(0.5), h * F(0.5) - ch * F(0.5)
    cx, cy = (x1 + x2) * F(0.5), (y1 + y2) * F(0.5)
    cos, sin = circle_points()
    q = PRECISION // 4
    points = []
    for quarter, (sx, sy) in enumerate(((dx, dy), (-dx, dy), (-dx, -dy), (dx, -dy))):
        for i in range(quarter * q, (quarter + 1) * q + 1):
            points.append((cw * cos[i] * F(0.5) + (sx + cx), ch * sin[i] * F(0.5) + (sy + cy)))
    points.append(points[0])
    return fan(cx, cy, points)


def triangle(x1, y1, x2, y2, x3, y3):
    return [tuple((F(x) + F(1), F(y) + F(1)) for x, y in ((x1, y1), (x2, y2), (x3, y3)))]


def linewidth(x1, y1, x2, y2, w):
    ax, ay, bx, by = F(x1) + F(1), F(y1) + F(1), F(x2) + F(1), F(y2) + F(1)
    length = np.sqrt(F((bx - ax) ** 2 + (by - ay) ** 2))
    if length == 0:
        return []
    h = F(w) * F(0.5)
    nx, ny = (bx - ax) * h / length, (by - ay) * h / length
    v1, v2 = (ax - ny, ay + nx), (bx - ny, by + nx)
    v3, v4 = (bx + ny, by - nx), (ax + ny, ay - nx)
    return [(v1, v2, v3), (v3, v4, v1)]


SHAPES = {"rect": rect, "circle": circle, "ellipse": ellipse, "roundrect": roundrect, "triangle": triangle,
          "linewidth": linewidth}


def coverage(tri, width, height):
    """Pixels whose centres the triangle covers, by the top-left rule."""
    (ax, ay), (bx, by), (cx, cy) = ((float(x), float(y)) for x, y in tri)
    area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
    if area == 0:
        return np.zeros((height, width), dtype=bool)
    if area < 0:  # clockwise on screen (y down): turn it round
        (bx, by), (cx, cy) = (cx, cy), (bx, by)
    px, py = np.meshgrid(np.arange(width) + 0.5, np.arange(height) + 0.5)
    inside = np.ones((height, width), dtype=bool)
    for (x0, y0), (x1, y1) in (((ax, ay), (bx, by)), ((bx, by), (cx, cy)), ((cx, cy), (ax, ay))):
        e = (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0)
        # With y down and this winding, the inside is e > 0; a top edge runs
        # right, a left edge runs up.
        top_left = (y0 == y1 and x1 > x0) or y1 < y0
        inside &= (e > 0) | ((e == 0) & top_left)
    return inside


def main(argv):
    if len(argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    out, width, height = argv[1], int(argv[2]), int(argv[3])
    picture = np.empty((height, width, 4), dtype=np.float64)
    picture[:, :] = colour(argv[4])
    for shape in argv[5:]:
        kind, rest = shape.split(":")
        words = rest.split(",")
        fill = colour(words[-1])
        alpha = fill[3] / 255
        for tri in SHAPES[kind](*(float(w) for w in words[:-1])):
            covered = coverage(tri, width, height)
            under = picture[covered]
            over = fill * alpha + under * (1 - alpha)
            over[:, 3] = fill[3] + under[:, 3] * (1 - alpha)  # coverage adds up
            picture[covered] = over
    Image.fromarray(np.rint(picture).astype(np.uint8), "RGBA").save(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/python3
# Checks the collision list built-ins against shapely. Input lines:
#   "b id left top right bottom"      an instance's box
#   "r x1 y1 x2 y2 : id ..."          a rectangle and the ids its list got
#   "e x1 y1 x2 y2 : id ..."          the ellipse in a box (circles too)
#   "l x1 y1 x2 y2 : id ..."          a segment
# Shapes that come within half a unit of touching a box, from inside or
# outside, are skipped. Prints "ok r=N e=N l=N" (shapes checked per kind)
# when every other list is the set of boxes the shape intersects; else the
# first mismatch.
import sys
from collections import defaultdict

from shapely import affinity
from shapely.geometry import LineString, Point, box

CELL = 64


def cells(bounds):
    left, top, right, bottom = bounds
    for cx in range(int(left // CELL), int(right // CELL) + 1):
        for cy in range(int(top // CELL), int(bottom // CELL) + 1):
            yield cx, cy


def shape_of(kind, x1, y1, x2, y2):
    if kind == "r":
        return box(min(x1, x2), min(y1, y2), max(x1, x2), max(y1, y2))
    if kind == "l":
        return LineString([(x1, y1), (x2, y2)])
    circle = Point((x1 + x2) / 2, (y1 + y2) / 2).buffer(1, resolution=256)
    return affinity.scale(circle, abs(x2 - x1) / 2, abs(y2 - y1) / 2)


boxes = {}
grid = defaultdict(list)
checked = defaultdict(int)
for n, line in enumerate(open(sys.argv[1])):
    fields = line.split(":")
    head = fields[0].split()
    kind = head[0]
    if kind == "b":
        ident, left, top, right, bottom = int(head[1]), *map(float, head[2:])
        boxes[ident] = (box(left, top, right, bottom), box(left - 0.5, top - 0.5, right + 0.5, bottom + 0.5),
                        box(left + 0.5, top + 0.5, right - 0.5, bottom - 0.5))
        for c in cells((left, top, right, bottom)):
            grid[c].append(ident)
        continue
    shape = shape_of(kind, *map(float, head[1:5]))
    got = sorted(int(v) for v in fields[1].split())
    near = set()
    for c in cells(shape.buffer(1).bounds):
        near.update(grid.get(c, ()))
    expected = []
    touching = False
    for ident in near:
        exact, grown, shrunk = boxes[ident]
        if shape.intersects(grown) and not shape.intersects(shrunk):
            touching = True
            break
        if shape.intersects(exact):
            expected.append(ident)
    if touching:
        continue
    if sorted(expected) != got:
        print("line %d: %s got %s, shapely %s" % (n + 1, line.strip(), got, sorted(expected)))
        sys.exit(1)
    checked[kind] += 1
print("ok r=%d e=%d l=%d" % (checked["r"], checked["e"], checked["l"]))

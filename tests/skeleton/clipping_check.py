# Checks the clipper's records against shapely: the convex pieces of each
# clipping polygon are convex and their union is the polygon; every clipped
# triangle's area is the intersection area of its triangle with the
# polygon, and every output vertex's UV is its barycentric weight in the
# input triangle (whose UVs are (0, 0), (1, 0), (0, 1)).
import sys

from shapely.geometry import Polygon
from shapely.ops import unary_union


def pairs(values):
    return [(values[i], values[i + 1]) for i in range(0, len(values), 2)]


def check(path):
    checked = 0
    polygon = None
    pieces = []
    for number, line in enumerate(open(path), 1):
        kind, *rest = line.split()
        values = [float(v) for v in rest if v != "|"]
        if kind == "polygon":
            polygon, pieces = Polygon(pairs(values)), []
        elif kind == "piece":
            piece = Polygon(pairs(values))
            if abs(piece.convex_hull.area - piece.area) > 1e-4 * max(1.0, piece.area):
                return f"line {number}: piece not convex"
            pieces.append(piece)
        elif kind == "pieces":
            union = unary_union(pieces)
            if union.symmetric_difference(polygon).area > 1e-4 * polygon.area:
                return f"line {number}: pieces' union differs from the polygon"
            checked += 1
        elif kind == "tri":
            parts = " ".join(rest).split("|")
            tri = [float(v) for v in parts[0].split()]
            out = [float(v) for v in parts[1].split()]
            uvs = [float(v) for v in parts[2].split()]
            triangles = [int(v) for v in parts[3].split()]
            a, b, c = pairs(tri)
            want = Polygon([a, b, c]).intersection(polygon).area
            points = pairs(out)
            got = 0.0
            for i in range(0, len(triangles), 3):
                p, q, r = (points[triangles[i + k]] for k in range(3))
                got += abs((q[0] - p[0]) * (r[1] - p[1]) - (r[0] - p[0]) * (q[1] - p[1])) / 2
            if abs(got - want) > 1e-3 + 1e-4 * want:
                return f"line {number}: clipped area {got} != intersection {want}"
            det = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])
            for (x, y), (u, v) in zip(points, pairs(uvs)):
                l1 = ((x - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (y - a[1])) / det
                l2 = ((b[0] - a[0]) * (y - a[1]) - (x - a[0]) * (b[1] - a[1])) / det
                if abs(l1 - u) > 1e-3 or abs(l2 - v) > 1e-3:
                    return f"line {number}: uv ({u}, {v}) != barycentric ({l1}, {l2})"
            checked += 1
    return f"ok {checked}"


print(check(sys.argv[1]))

# Checks grid paths against networkx. Each line: columns rows diagonal
# start-column start-row goal-column goal-row found cells points, the cells
# row by row ('#' blocked), the points as "column,row" joined by ';' (or
# '-'). A path must exist exactly when networkx finds one, have its
# shortest length + 1 points, and step only between neighbouring open
# cells, diagonally only where both cells beside the step are open.
import sys

import networkx as nx
import numpy as np


def graph(columns, rows, diagonal, cells):
    """Open cells as nodes (row * columns + column) joined by the steps."""
    open_ = np.frombuffer(cells.encode(), dtype=np.uint8).reshape(rows, columns) == ord('.')
    ids = np.arange(rows * columns).reshape(rows, columns)
    g = nx.Graph()
    g.add_nodes_from(ids[open_].tolist())

    def join(a, b, both):
        g.add_edges_from(zip(a[both].tolist(), b[both].tolist()))

    join(ids[:, :-1], ids[:, 1:], open_[:, :-1] & open_[:, 1:])
    join(ids[:-1, :], ids[1:, :], open_[:-1, :] & open_[1:, :])
    if diagonal:
        # Either diagonal of a 2 x 2 block needs all four cells open.
        block = open_[:-1, :-1] & open_[1:, 1:] & open_[:-1, 1:] & open_[1:, :-1]
        join(ids[:-1, :-1], ids[1:, 1:], block)
        join(ids[1:, :-1], ids[:-1, 1:], block)
    return g


def check(line):
    fields = line.split()
    columns, rows, diagonal, sc, sr, gc, gr, found = map(int, fields[:8])
    cells, points = fields[8], fields[9]
    g = graph(columns, rows, diagonal, cells)
    start, goal = sr * columns + sc, gr * columns + gc
    reachable = start in g and goal in g and nx.has_path(g, start, goal)
    if bool(found) != reachable:
        return 'found %d, networkx %s' % (found, reachable)
    if not found:
        return None if points == '-' else 'points without a path'
    path = [int(r) * columns + int(c) for c, r in (p.split(',') for p in points.split(';'))]
    length = nx.shortest_path_length(g, start, goal)
    if len(path) != max(length + 1, 2):
        return '%d points, shortest length %d' % (len(path), length)
    if path[0] != start or path[-1] != goal:
        return 'ends %s %s' % (path[0], path[-1])
    inner = path if length > 0 else path[:1]
    for a, b in zip(inner, inner[1:]):
        if not g.has_edge(a, b):
            return 'step %s -> %s' % (a, b)
    return None


def main():
    checked = 0
    with open(sys.argv[1]) as records:
        for number, line in enumerate(records, 1):
            fault = check(line)
            if fault:
                print('record %d: %s' % (number, fault))
                return 1
            checked += 1
    print('ok %d' % checked)
    return 0


if __name__ == '__main__':
    sys.exit(main())

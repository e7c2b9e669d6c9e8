#!/usr/bin/env python3
"""Seeded random flex trees for the differential test, written as JSON.

usage: gen_trees.py FIRST_SEED COUNT > trees.json

Each tree: depth <= 4, <= 8 children per container, integer sizes.
Containers have a definite width and height; leaves are fixed-size boxes
that the test builds as measure callbacks.
"""
import json
import random
import sys

DIRECTIONS = ["column", "column-reverse", "row", "row-reverse"]
WRAPS = ["nowrap", "wrap", "wrap-reverse"]
JUSTIFY = ["flex-start", "center", "flex-end", "space-between", "space-around", "space-evenly"]
ALIGN = ["flex-start", "center", "flex-end", "stretch"]
ALIGN_CONTENT = ALIGN + ["space-between", "space-around", "space-evenly"]


def edges(rng, top):
    return [rng.randint(0, top) for _ in range(4)]  # left, top, right, bottom


def container_style(rng):
    padding = edges(rng, 8)
    border = edges(rng, 4)
    return {
        "flexDirection": rng.choice(DIRECTIONS),
        "flexWrap": rng.choice(WRAPS),
        "justifyContent": rng.choice(JUSTIFY),
        "alignItems": rng.choice(ALIGN),
        "alignContent": rng.choice(ALIGN_CONTENT),
        "padding": padding,
        "border": border,
        "gap": [rng.choice([0, 0, 3, 7]), rng.choice([0, 0, 3, 7])],  # column gutter, row gutter
        "width": rng.randint(padding[0] + padding[2] + border[0] + border[2], 300),
        "height": rng.randint(padding[1] + padding[3] + border[1] + border[3], 300),
    }


def item_style(rng, style):
    style["flexGrow"] = rng.choice([0, 0, 0, 1, 2, 3])
    style["flexShrink"] = rng.choice([0, 0, 1, 2])
    if rng.random() < 0.3:
        style["flexBasis"] = rng.randint(0, 100)
    style["margin"] = edges(rng, 10) if rng.random() < 0.5 else [0, 0, 0, 0]
    style["alignSelf"] = rng.choice(["auto", "auto"] + ALIGN)
    return style


def make_node(rng, depth):
    if depth < 4 and rng.random() < (0.9 if depth == 0 else 0.35):
        style = container_style(rng)
        children = [make_node(rng, depth + 1) for _ in range(rng.randint(1, 8))]
    else:
        style = {}
        children = []
    node = {"style": item_style(rng, style) if depth > 0 else style, "children": children}
    if not children and depth > 0 and "width" not in style:
        node["measure"] = [rng.randint(5, 80), rng.randint(5, 80)]
    return node


def make_tree(seed):
    rng = random.Random(seed)
    root = make_node(rng, 0)
    if not root["children"]:
        root = {"style": container_style(rng), "children": [make_node(rng, 1)]}
    return {"seed": seed, "direction": rng.choice(["ltr", "ltr", "rtl"]), "root": root}


def main():
    first, count = int(sys.argv[1]), int(sys.argv[2])
    json.dump([make_tree(seed) for seed in range(first, first + count)], sys.stdout)


if __name__ == "__main__":
    main()

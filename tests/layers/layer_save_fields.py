#!/usr/bin/env python3
"""Checks the elements of one layer of a game save through
tools/savereader.py.

Usage: layer_save_fields.py SAVE LAYER BLEND ANGLE CELL WORD MASK TILE_BLEND

The running room's layer of that name must hold a background of that
blend, a sprite element of that angle, a tilemap whose cell CELL holds WORD
and whose mask is MASK, and a tile of blend TILE_BLEND. Prints "ok 5",
else the first mismatch.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import savereader  # noqa: E402


def main(argv):
    path, name = argv[1], argv[2]
    blend, angle, cell, word, mask, tile_blend = (int(v, 0) for v in argv[3:9])
    with open(path, "rb") as f:
        save = savereader.read_save(f.read())
    room = save["rooms"][save["header"]["room"]]
    layers = [l for l in room["layers"] if l["name"] == name]
    if len(layers) != 1:
        print("layer %s: %d found" % (name, len(layers)))
        return 1
    l = layers[0]
    checks = [("background blend", [b["blend"] for b in l["backgrounds"]], [blend]),
              ("sprite angle", [s["angle"] for s in l["sprites"]], [angle]),
              ("cell", [t["cells"][cell] for t in l["tilemaps"]], [word]),
              ("mask", [t["mask"] for t in l["tilemaps"]], [mask]),
              ("tile blend", [t["blend"] for t in l["tiles"]], [tile_blend])]
    for what, got, want in checks:
        if got != want:
            print("%s: %r, wanted %r" % (what, got, want))
            return 1
    print("ok %d" % len(checks))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

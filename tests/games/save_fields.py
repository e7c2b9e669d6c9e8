#!/usr/bin/env python3
"""Checks one instance of a game save through tools/savereader.py.

Usage: save_fields.py SAVE ID X Y LAYER ALARM0 PATH_POSITION N S ARRAY

The instance with the id in the running room must have those fields and,
among its variables, the number N, the string S and the array of numbers
ARRAY ("5,5,5"). Prints "ok 1", else the first mismatch.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import savereader  # noqa: E402


def main(argv):
    path, ident, x, y, layer, alarm0, position, n, s, array = argv[1:11]
    with open(path, "rb") as f:
        save = savereader.read_save(f.read())
    room = save["rooms"][save["header"]["room"]]
    found = [i for i in room["instances"] if i["id"] == int(ident)]
    if len(found) != 1:
        print("instance %s: %d found" % (ident, len(found)))
        return 1
    i = found[0]
    checks = [("x", i["x"], float(x)), ("y", i["y"], float(y)), ("layer", i["layer"], int(layer)),
              ("alarm0", i["alarm0"], int(alarm0)),
              ("path_position", round(i.get("path_position", -1), 2), float(position))]
    values = [v for v in i["variables"].values()]
    checks.append(("n", any(v["kind"] == 0 and v["value"] == float(n) for v in values), True))
    checks.append(("s", any(v["kind"] == 1 and v["value"] == s for v in values), True))
    wanted = [float(e) for e in array.split(",")]
    checks.append(("array", any(v["kind"] == 2 and [e["value"] for e in v["value"]] == wanted for v in values), True))
    for name, got, want in checks:
        if got != want:
            print("%s: %r, wanted %r" % (name, got, want))
            return 1
    print("ok 1")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

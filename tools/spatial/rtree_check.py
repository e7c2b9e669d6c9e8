#!/usr/bin/python3
"""Replays a collision tree operation log (see CollisionTreeModel.h) into an
rtree index and checks every logged rectangle search against the index's
answer. Prints "ok N" (N searches checked) and exits 0, or prints the first
mismatch and exits 1. Needs the rtree module (/usr/bin/python3 has it)."""
import sys

from rtree import index


class Entries:
    """The live entries in an rtree index. Deleting from the index is slow,
    so each insertion goes in under a version number of its own, a removal
    only retires the version, and the index is bulk-loaded afresh once
    retired versions outnumber the live ones."""

    def __init__(self):
        self.live = {}  # entry id -> (version, box)
        self.owner = {}  # version -> entry id, for the versions in the index
        self.next_version = 0
        self.tree = index.Index(interleaved=True)

    def insert(self, ident, box):
        version = self.next_version
        self.next_version += 1
        self.live[ident] = (version, box)
        self.owner[version] = ident
        self.tree.insert(version, box)

    def remove(self, ident):
        del self.live[ident]
        if len(self.owner) > 2 * len(self.live) + 1000:
            self.reload()

    def reload(self):
        self.owner = {version: ident for ident, (version, _) in self.live.items()}
        stream = ((version, box, None) for version, box in self.live.values())
        self.tree = index.Index(stream, interleaved=True) if self.live else index.Index(interleaved=True)

    def intersection(self, box):
        found = []
        for version in self.tree.intersection(box):
            ident = self.owner[version]
            if self.live.get(ident, (None,))[0] == version:
                found.append(ident)
        return sorted(found)


def check(lines):
    entries = Entries()
    searches = 0
    for number, line in enumerate(lines, 1):
        fields = line.split()
        if not fields:
            continue
        op = fields[0]
        if op == "i":
            entries.insert(int(fields[1]), tuple(float(v) for v in fields[2:6]))
        elif op == "d":
            entries.remove(int(fields[1]))
        elif op == "q":
            box = tuple(float(v) for v in fields[1:5])
            logged = sorted(int(v) for v in fields[6:])
            expected = entries.intersection(box)
            searches += 1
            if logged != expected:
                missing = sorted(set(expected) - set(logged))
                extra = sorted(set(logged) - set(expected))
                return f"line {number}: search {box}: missing {missing[:10]}, extra {extra[:10]}"
        else:
            return f"line {number}: unknown operation {op!r}"
    return f"ok {searches}"


def main():
    with open(sys.argv[1]) as log:
        result = check(log)
    print(result)
    return 0 if result.startswith("ok ") else 1


if __name__ == "__main__":
    sys.exit(main())

"""Checks the engine's reading of effect description files against
Python's json: one record per file (JSON lines: the file and every parsed
field), the expected fields derived here from the same reading rules.
Prints "ok N" for N records, else the first mismatch."""
import json
import struct
import sys

SIZES = {"float": (1, 4), "int": (2, 4), "bool": (3, 1), "sampler": (4, 8)}


def f32(x):
    return struct.unpack("<f", struct.pack("<f", float(x)))[0]


def convert(kind, v, numeric_only):
    if kind == 1:
        return f32(v)
    if kind == 2:
        return int(v)
    if kind == 3:
        return 0 if numeric_only else (1 if v else 0)
    return None


def values(p, kind, count, listed, single, numeric_only):
    if isinstance(listed, list):
        out = [convert(kind, 0, True) if kind != 4 else None] * count
        for i, v in enumerate(listed[:count]):
            out[i] = convert(kind, v, numeric_only)
        return out
    if p.get("elements", 0) == 1 and p.get("arraysize", 0) == 0 and single is not None:
        return [convert(kind, single, numeric_only)]
    return []


def expect_parameter(p):
    kind, _ = SIZES.get(p.get("type"), (0, 0))
    count = p.get("elements", 0) * max(p.get("arraysize", 0), 1)
    out = {"name": p.get("name", ""), "displayname": p.get("displayname", ""),
           "period": f32(p.get("convertValueToTimeModulated", 0)), "type": kind,
           "elements": p.get("elements", 0), "arraysize": p.get("arraysize", 0),
           "defaults": [], "min": [], "max": [], "samplers": [], "repeat": False, "filter": False}
    if kind == 0:
        return out
    listed = p["defaults"] if isinstance(p.get("defaults"), list) else p.get("default")
    single = p["default"] if "default" in p else p.get("defaults")
    if kind == 4:
        if isinstance(listed, list):
            out["samplers"] = [str(v) for v in listed[:count]] + [""] * max(count - len(listed), 0)
        elif single is not None and out["elements"] == 1 and out["arraysize"] == 0:
            out["samplers"] = [str(single)]
        tokens = str(p.get("options", "")).split("|")
        out["repeat"], out["filter"] = "repeat" in tokens, "filter" in tokens
        return out
    out["defaults"] = values(p, kind, count, listed, single, False)
    out["min"] = values(p, kind, count, p.get("min"), p.get("min"), True)
    out["max"] = values(p, kind, count, p.get("max"), p.get("max"), True)
    return out


def expect(path):
    with open(path) as f:
        d = json.load(f)
    kinds = {"filter": 1, "effect": 2}
    kind = kinds.get(d.get("type"), 0)
    target = d.get("scriptname", "") if kind == 2 else d.get("name", "") + "_shader"
    return {"name": d.get("name", ""), "displayname": d.get("displayname", ""), "kind": kind, "target": target,
            "parameters": [expect_parameter(p) for p in d.get("parameters", []) if isinstance(p, dict)]}


def main():
    checked = 0
    with open(sys.argv[1]) as f:
        for line in f:
            record = json.loads(line)
            path = record.pop("file")
            wanted = expect(path)
            if record != wanted:
                print("mismatch in %s:\n engine %s\n python %s" % (path, record, wanted))
                return 1
            checked += 1
    print("ok %d" % checked)
    return 0


sys.exit(main())

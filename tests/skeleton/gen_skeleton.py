#!/usr/bin/env python3
"""Writes a parametric skeleton model and the field values a reader must give.

usage: gen_skeleton.py OUT_DIR SCALE LENIENT(0|1)
       gen_skeleton.py tiny OUT_DIR


OUT_DIR/skeleton.json is the model written with json.dumps; with LENIENT the
member names change letter case and the text gains escapes and trailing
text. OUT_DIR/atlas.txt is its atlas. OUT_DIR/expected.txt holds one
"field value..." line per checked field, values already scaled.

The tiny skeleton (OUT_DIR/tiny.json) is what posing is tested on: a root
and four bones, one in each other transform mode, one IK, one transform and
one path constraint, and three animations that share bones.
"""
import json
import os
import random
import sys


def model(rng):
    bones = [{"name": "root"}]
    for i in range(1, 4):
        bones.append({"name": "b%d" % i, "parent": bones[-1]["name"], "length": rng.randint(1, 50),
                      "x": rng.uniform(-9, 9), "y": rng.uniform(-9, 9), "rotation": rng.uniform(0, 90),
                      "scaleX": rng.uniform(0.5, 2)})
    slots = [{"name": "s%d" % i, "bone": bones[i % 4]["name"], "color": "%02x%02x%02x%02x" % tuple(
        rng.randint(0, 255) for _ in range(4))} for i in range(3)]
    keys = [{"time": t, "value": rng.uniform(-90, 90)} for t in (0, 0.5, 1.25)]
    keys[0]["curve"] = "stepped"
    keys[1]["curve"] = [0.6, rng.uniform(-5, 5), 0.9, rng.uniform(-5, 5)]
    translate = [{"time": 0, "x": rng.uniform(-5, 5), "y": rng.uniform(-5, 5),
                  "curve": [0.2, 1, 0.4, 2, 0.2, 3, 0.4, 4]}, {"time": 2, "x": rng.uniform(-5, 5)}]
    animations = {"walk": {
        "bones": {"b1": {"rotate": keys, "translate": translate}},
        "slots": {"s0": {"rgba": [{"color": "ff000080"}, {"time": 1.5, "color": "00ff00"}],
                         "rgb2": [{"light": "102030", "dark": "405060"}]}},
        "events": [{"time": 0.5, "name": "step"}, {"time": 1, "name": "boom"}],
    }, "idle": {}}
    events = {"step": {"int": rng.randint(-9, 9), "string": "st\u00e9p"}, "boom": {"audio": "boom.wav"}}
    return {"skeleton": {"hash": "h", "fps": 24}, "bones": bones, "slots": slots,
            "events": events, "animations": animations}


def expected(doc, scale):
    lines = []
    for b in doc["bones"][1:]:
        n = b["name"]
        lines += ["bone.%s.x %r" % (n, b["x"] * scale), "bone.%s.y %r" % (n, b["y"] * scale),
                  "bone.%s.length %r" % (n, b["length"] * scale), "bone.%s.rotation %r" % (n, b["rotation"]),
                  "bone.%s.scaleX %r" % (n, b["scaleX"])]
    for s in doc["slots"]:
        c = s["color"]
        lines.append("slot.%s.color %s" % (s["name"], " ".join(repr(int(c[i:i + 2], 16) / 255) for i in range(0, 8, 2))))
    walk = doc["animations"]["walk"]
    rotate = walk["bones"]["b1"]["rotate"]
    tr = walk["bones"]["b1"]["translate"]
    rgba = walk["slots"]["s0"]["rgba"]
    frames = [
        [v for k in rotate for v in (k["time"], k["value"])],
        [v for k in tr for v in (k["time"], k.get("x", 0) * scale, k.get("y", 0) * scale)],
        [0, 1, 0, 0, 128 / 255, 1.5, 0, 1, 0, -1],
        # rgb2 keys hold the slot's setup alpha.
        [0, 0x10 / 255, 0x20 / 255, 0x30 / 255, int(doc["slots"][0]["color"][6:], 16) / 255,
         0x40 / 255, 0x50 / 255, 0x60 / 255],
        [0.5, 1],
    ]
    # Timelines in reading order: slots (rgba, rgb2), bones (rotate, translate), events.
    order = [2, 3, 0, 1, 4]
    kinds = {0: 4, 1: 13, 2: 19, 3: 18, 4: 23}
    lines.append("animation.walk.timelines %d" % len(order))
    lines.append("animation.walk.duration %r" % max(rotate[-1]["time"], tr[-1]["time"], rgba[-1]["time"], 1))
    for i, f in enumerate(order):
        lines.append("animation.walk.%d.type %d" % (i, kinds[f]))
        lines.append("animation.walk.%d.frames %s" % (i, " ".join(repr(float(v)) for v in frames[f])))
    lines += ["animation.idle.timelines 0", "animation.idle.duration 0"]
    lines.append("event.step.int %d" % doc["events"]["step"]["int"])
    lines.append("event.boom.volume 1")
    return lines


def lenient(text):
    # Member names in other letter case are found all the same; escapes
    # decode; text after the root is ignored.
    for name in ("\"scaleX\"", "\"rotation\"", "\"length\""):
        text = text.replace(name, name.upper())
    return text.replace("st\\u00e9p", "st\\u00E9p") + " trailing"


def tiny():
    modes = ["noRotationOrReflection", "onlyTranslation", "noScale", "noScaleOrReflection"]
    bones = [{"name": "root"}]
    for i, mode in enumerate(modes, 1):
        bones.append({"name": "b%d" % i, "parent": bones[-1]["name"], "length": 20 - 3 * i, "x": 12 - i,
                      "y": i, "rotation": 15 * i, "transform": mode})
    path = {"type": "path", "closed": False, "constantSpeed": True, "vertexCount": 9, "lengths": [40, 80, 0],
            "vertices": [-20, 0, -10, 0, 0, 0, 10, 10, 20, 20, 30, 20, 40, 10, 50, 0, 60, 0]}
    box = {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 10, 0, 0, 10]}

    def rotate(*keys):
        return [{"time": t, "value": v} for t, v in keys]
    animations = {
        "walk": {"bones": {"b1": {"rotate": rotate((0, 10), (1, 40))},
                           "b2": {"translate": [{"x": 1}, {"time": 1, "x": 5, "y": 2}]}}},
        "run": {"bones": {"b1": {"rotate": rotate((0, -30), (0.5, 60))},
                          "b3": {"scale": [{"x": 1.5}, {"time": 0.5, "x": 0.5}]}}},
        "wave": {"bones": {"b1": {"rotate": rotate((0, 170))}, "b4": {"shear": [{"x": 10}, {"time": 1, "y": 20}]}},
                 "events": [{"time": 0.25, "name": "hello"}]},
    }
    return {"skeleton": {"hash": "tiny"}, "bones": bones,
            "slots": [{"name": "path", "bone": "root", "attachment": "path"},
                      {"name": "box", "bone": "b2", "attachment": "box"}],
            "ik": [{"name": "reach", "order": 0, "bones": ["b3", "b4"], "target": "b1"}],
            "transform": [{"name": "follow", "order": 1, "bones": ["b2"], "target": "b1", "mixRotate": 0.5}],
            "path": [{"name": "along", "order": 2, "bones": ["b4"], "target": "path", "positionMode": "fixed",
                      "position": 5}],
            "skins": [{"name": "default", "attachments": {"path": {"path": path}, "box": {"box": box}}}],
            "events": {"hello": {}}, "animations": animations}


def main():
    if sys.argv[1] == "tiny":
        with open(os.path.join(sys.argv[2], "tiny.json"), "w") as f:
            json.dump(tiny(), f, indent=1)
        return
    out, scale, loose = sys.argv[1], float(sys.argv[2]), sys.argv[3] == "1"
    doc = model(random.Random(75))
    text = json.dumps(doc, indent=None if loose else 1)
    if loose:
        text = lenient(text)
    with open(os.path.join(out, "skeleton.json"), "w") as f:
        f.write(text)
    with open(os.path.join(out, "expected.txt"), "w") as f:
        f.write("\n".join(expected(doc, scale)) + "\n")


main()

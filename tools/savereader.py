#!/usr/bin/env python3
"""Reads a game save file (as game_save writes it) into JSON, on its own.

Usage: savereader.py SAVE [--offsets]

Prints one JSON object: the header, the global section, the cameras, the
rooms with their views, layers and instances, the virtual keys, and for
each section the offset it starts at ("offsets"; with --offsets only
those, one "name offset" line each). Fails with a message and
exit code 1 when the bytes do not hold a whole save.
"""
import json
import struct
import sys


class Damaged(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0
        self.offsets = {}

    def mark(self, name):
        self.offsets.setdefault(name, self.at)

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.at + size > len(self.data):
            raise Damaged("field past the end at offset %d" % self.at)
        value = struct.unpack_from(fmt, self.data, self.at)[0]
        self.at += size
        return value

    def s32(self):
        return self.take("<i")

    def s16(self):
        return self.take("<h")

    def u32(self):
        return self.take("<I")

    def f32(self):
        return self.take("<f")

    def f64(self):
        return self.take("<d")

    def u64(self):
        return self.take("<Q")

    def string(self):
        end = self.data.find(b"\0", self.at)
        if end < 0:
            raise Damaged("string without its end at offset %d" % self.at)
        text = self.data[self.at:end].decode("utf-8", "replace")
        self.at = end + 1
        return text

    def count(self, each):
        at = self.at
        n = self.s32()
        if n < 0 or n * each > len(self.data) - self.at:
            raise Damaged("count %d at offset %d" % (n, at))
        return n

    def fields(self, spec):
        """spec: list of (name, reader method name)."""
        return {name: getattr(self, kind)() for name, kind in spec}


def value(r):
    kind = r.u32()
    if kind in (0, 13):
        return {"kind": kind, "value": r.f64()}
    if kind == 1:
        return {"kind": kind, "value": r.string()}
    if kind == 2:
        return {"kind": kind, "value": [value(r) for _ in range(r.count(4))]}
    if kind in (3, 10, 15):
        return {"kind": kind, "value": r.u64()}
    if kind == 7:
        return {"kind": kind, "value": r.s32()}
    return {"kind": kind}


HEADER = [("marker", "s32"), ("game_id", "s32"), ("room", "s32"), ("pending_room", "s32"),
          ("transition_kind", "s32"), ("score", "s32"), ("show_score", "s32"), ("score_set", "s32"),
          ("score_caption", "string"), ("lives", "s32"), ("show_lives", "s32"), ("lives_caption", "string"),
          ("health", "f64"), ("show_health", "s32"), ("health_caption", "string"), ("cursor_sprite", "s32"),
          ("drawn_frames", "s32"), ("auto_draw", "s32")]

VIEW = [("visible", "s32"), ("x", "s32"), ("y", "s32"), ("width", "s32"), ("height", "s32"),
        ("port_x", "s32"), ("port_y", "s32"), ("port_width", "s32"), ("port_height", "s32"), ("angle", "f32"),
        ("hborder", "s32"), ("vborder", "s32"), ("hspeed", "s32"), ("vspeed", "s32"), ("object", "s32"),
        ("surface", "s32"), ("camera", "s32")]

LAYER = [("id", "s32"), ("name", "string"), ("depth", "s32"), ("x", "f32"), ("y", "f32"), ("hspeed", "f32"),
         ("vspeed", "f32"), ("visible", "s32"), ("managed", "s32"), ("begin_script", "s32"),
         ("end_script", "s32"), ("effect", "s32"), ("shader", "s32")]

BACKGROUND = [("visible", "s32"), ("flag", "s32"), ("sprite", "s32"), ("htiled", "s32"), ("vtiled", "s32"),
              ("xscale", "f32"), ("yscale", "f32"), ("stretch", "s32"), ("blend", "s32"), ("alpha", "f32"),
              ("image_index", "f32"), ("image_speed", "f32"), ("speed_type", "s32")]

SPRITE = [("sprite", "s32"), ("image_speed", "f32"), ("field", "s32"), ("xscale", "f32"), ("yscale", "f32"),
          ("angle", "f32"), ("blend", "u32"), ("alpha", "f32"), ("x", "f32"), ("y", "f32")]

TILE = [("visible", "s32"), ("index", "s32"), ("x", "f32"), ("y", "f32"), ("left", "s32"), ("top", "s32"),
        ("xscale", "f32"), ("yscale", "f32"), ("field", "f32"), ("blend", "u32"), ("alpha", "f32"),
        ("width", "s32"), ("height", "s32")]

INSTANCE = ([("id", "s32"), ("flags", "u32"), ("object", "s32"), ("sprite", "s32"), ("image_index", "f32"),
             ("image_speed", "f32"), ("xscale", "f32"), ("yscale", "f32"), ("angle", "f32"), ("alpha", "f32"),
             ("blend", "u32"), ("mask", "s32"), ("depth", "f32")] +
            [(n, "f32") for n in ("x", "y", "xstart", "ystart", "xprevious", "yprevious", "direction", "speed",
                                  "friction", "gravity_direction", "gravity", "hspeed", "vspeed",
                                  "bbox_left", "bbox_right", "bbox_top", "bbox_bottom")] +
            [("persistent", "s32"), ("visible", "s32")] + [("alarm%d" % n, "s32") for n in range(12)])

PATH = [("path_index", "s32"), ("path_position", "f32"), ("path_positionprevious", "f32"),
        ("path_speed", "f32"), ("path_scale", "f32"), ("path_orientation", "f32"), ("path_endaction", "s32"),
        ("path_x", "f32"), ("path_y", "f32"), ("timeline_index", "s32"), ("timeline_previous", "f32"),
        ("timeline_position", "f32"), ("timeline_speed", "f32")]

# A camera record: its id, six 4 x 4 matrices (projection, view, their
# product and the three inverses), the view rectangle, speeds, borders and
# angle, the followed target, three script indexes and two flags.
CAMERA = ([("id", "s32")] +
          [("%s%d" % (m, n), "f32") for m in ("projection", "view", "view_projection", "inverse_projection",
                                              "inverse_view", "inverse_view_projection") for n in range(16)] +
          [(n, "f32") for n in ("x", "y", "width", "height", "speed_x", "speed_y", "border_x", "border_y",
                                "angle")] +
          [("target", "s32"), ("begin_script", "s32"), ("end_script", "s32"), ("update_script", "s32"),
           ("is_2d", "s32"), ("dirty", "s32")])

KEY = [("flags", "s16"), ("index", "s16")] + [(n, "s32") for n in ("left", "top", "right", "bottom", "width",
                                                                    "height", "spare1", "spare2", "key",
                                                                    "button")]


def tilemap(r):
    r.mark("tilemap")
    fields = r.fields([("tileset", "s32"), ("name", "string"), ("x", "f32"), ("y", "f32"), ("width", "s32"),
                       ("height", "s32"), ("frame", "f32")])
    if fields["width"] < 0 or fields["height"] < 0:
        raise Damaged("tilemap size at offset %d" % r.at)
    cells = fields["width"] * fields["height"]
    if cells * 4 > len(r.data) - r.at:
        raise Damaged("tilemap cells past the end at offset %d" % r.at)
    fields["cells"] = [r.u32() for _ in range(cells)]
    fields["mask"] = r.u32()
    return fields


def layer(r):
    r.mark("layer")
    fields = r.fields(LAYER)
    fields["backgrounds"] = [r.fields(BACKGROUND) for _ in range(r.count(52))]
    r.mark("tilemaps")
    fields["tilemaps"] = [tilemap(r) for _ in range(r.count(29))]
    fields["sprites"] = [r.fields(SPRITE) for _ in range(r.count(40))]
    fields["tiles"] = [r.fields(TILE) for _ in range(r.count(52))]
    return fields


def instance(r):
    r.mark("instance")
    fields = r.fields(INSTANCE)
    has_path = r.s32()
    if has_path == 1:
        fields.update(r.fields(PATH))
    fields["layer"] = r.s32()
    variables = {}
    for _ in range(r.count(8)):
        key = r.s32()
        variables[str(key)] = value(r)
    fields["variables"] = variables
    return fields


def room(r):
    fields = r.fields([("caption", "string"), ("width", "s32"), ("height", "s32"), ("speed", "s32"),
                       ("persistent", "s32"), ("creation_code", "string"), ("views_enabled", "s32")])
    fields["views"] = [r.fields(VIEW) for _ in range(8)]
    r.mark("layers")
    fields["layers"] = [layer(r) for _ in range(r.count(65))]
    r.mark("instances")
    fields["instances"] = [instance(r) for _ in range(r.count(188))]
    r.mark("deactivated")
    fields["deactivated"] = [instance(r) for _ in range(r.count(188))]
    return fields


def globals_section(r):
    slots = [value(r) for _ in range(r.count(4))]
    flags = [r.s32() for _ in range(r.count(4))]
    variables = {}
    for _ in range(r.count(8)):
        key = r.s32()
        variables[str(key)] = value(r)
    return {"slots": slots, "flags": flags, "variables": variables}


def keys(r):
    marker = r.s32()
    if marker != 854:
        raise Damaged("virtual keys marker %d" % marker)
    return [r.fields(KEY) for _ in range(r.count(44))]


def read_save(data):
    r = Reader(data)
    offsets = r.offsets
    offsets["header"] = 0
    save = {"header": r.fields(HEADER)}
    if save["header"]["marker"] != 854:
        raise Damaged("marker %d" % save["header"]["marker"])
    offsets["globals"] = r.at
    save["globals"] = globals_section(r)
    offsets["cameras"] = r.at
    cameras = []
    for _ in range(r.count(4)):
        present = r.s32()
        if present == 1:
            r.mark("camera")
        cameras.append(r.fields(CAMERA) if present == 1 else None)
    save["cameras"] = cameras
    offsets["rooms"] = r.at
    slots = r.count(4)
    save["last_instance_id"] = r.s32()
    save["id_counter"] = r.s32()
    rooms = []
    for n in range(slots):
        offsets["room%d" % n] = r.at
        rooms.append(room(r) if r.s32() == 1 else None)
    save["rooms"] = rooms
    offsets["keys"] = r.at
    save["keys"] = keys(r)
    offsets["end"] = r.at
    if r.at != len(data):
        raise Damaged("%d bytes after the save" % (len(data) - r.at))
    save["offsets"] = offsets
    return save


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        save = read_save(data)
    except Damaged as e:
        print("damaged save: %s" % e, file=sys.stderr)
        return 1
    if "--offsets" in argv:
        for name, at in sorted(save["offsets"].items(), key=lambda item: item[1]):
            print(name, at)
        return 0
    json.dump(save, sys.stdout, indent=1, sort_keys=True)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

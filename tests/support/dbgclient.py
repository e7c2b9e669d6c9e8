#!/usr/bin/env python3
"""A debugger client for the game's debugger link, written from the wire
tables: the connection handshake, requests (magic 0xBE11C0DE, 44, size,
command, payload) and the parsing of every reply it asks for.

  dbgclient.py SCENARIO --port P [--ping Q] [--seconds S]

With --ping it first listens for the game's UDP pings on Q and prints its
own first line "port Q"; without it the first line is "port P". Then it
connects to the game on 127.0.0.1:P (retrying), runs the scenario and prints
one line per finding. Every wait is guarded by --seconds (a minute).
"""

import argparse
import socket
import struct
import sys
import time
import zlib

MAGIC = 0xBE11C0DE
GREETING = b"VX:Studio-Connect\x00"
ANSWER = struct.pack("<IIII", 0xCAFEBABE, 0xDEADB00B, 16, 0)
CONFIRMATION = struct.pack("<III", 0xDEAFBEAD, 0xF00DBEEB, 12)

TAGS = ["VER_", "CODE", "OBJ_", "SCRT", "FUNC", "CCOD", "UICC", "TMLN"]


def say(*parts):
    print(*parts, flush=True)


class Reader:
    """Little-endian reads over one reply payload."""

    def __init__(self, data, at=0):
        self.data = data
        self.at = at

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.at + size > len(self.data):
            raise ValueError("reply ends early at %d" % self.at)
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += size
        return values[0] if len(values) == 1 else values

    def u32(self):
        return self.take("I")

    def s32(self):
        return self.take("i")

    def u64(self):
        return self.take("Q")

    def f64(self):
        return self.take("d")

    def raw(self, n):
        if self.at + n > len(self.data):
            raise ValueError("reply ends early")
        out = self.data[self.at:self.at + n]
        self.at += n
        return out

    def string(self):
        n = self.u32()
        text = self.raw(n)
        return text[:-1].decode("utf-8", "replace") if n else ""

    def value(self):
        kind = self.u32()
        low = kind & 0xFFFFFF
        if low in (0, 13):
            return ("real", self.f64())
        if low == 1:
            return ("string", self.string())
        if low in (2, 3, 10):
            return ("handle", self.u64())
        if low == 15:
            return ("ref", self.u64())
        if low == 6:
            return ("object", self.u64(), self.s32())
        if low == 7:
            return ("int32", self.s32())
        return ("kind", kind)

    def self_other(self):
        first = self.u32()
        if first != 0xFFFFFFFF:
            return ("instance", first)
        kind = self.u32()
        if kind == 6:
            return ("object", self.u64(), self.s32())
        return ("none", kind)


class Link:
    def __init__(self, port, seconds):
        self.seconds = seconds
        deadline = time.time() + seconds
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=seconds)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.05)
        greeting = self.exact(len(GREETING))
        self.sock.sendall(ANSWER)
        self.handshaken = greeting == GREETING and self.exact(12) == CONFIRMATION

    def exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError("game closed the link")
            data += chunk
        return data

    def send(self, command, payload=b"", size=None):
        total = 16 + len(payload) if size is None else size
        self.sock.sendall(struct.pack("<IIII", MAGIC, 44, total, command) + payload)

    def reply(self):
        head = self.exact(8)
        magic, size = struct.unpack("<II", head)
        if magic != MAGIC or size < 8:
            raise ValueError("bad reply header %08X %d" % (magic, size))
        return head + self.exact(size - 8)

    def ask(self, command, payload=b""):
        self.send(command, payload)
        data = self.reply()
        (answered,) = struct.unpack_from("<I", data, 8)
        if answered != command:
            raise ValueError("reply to %d answers %d" % (command, answered))
        return Reader(data, 12)

    # --- Commands -----------------------------------------------------------------

    def breakpoints(self, entries):
        """entries: (address, set, condition bytes)."""
        payload = struct.pack("<I", len(entries))
        for address, on, condition in entries:
            payload += struct.pack("<QII", address, on, len(condition)) + condition
        self.send(9, payload)

    def status(self, echo=7, options=0):
        r = self.ask(1, struct.pack("<Ii", echo, options))
        out = {"paused": r.u32(), "echo": r.u32()}
        out["samples"] = [r.take("f") for _ in range(r.u32())]
        out["fps"] = r.s32()
        out["memory"] = r.u32()
        out["pooled"] = r.u64()
        count = r.take("H")
        out["events"] = []
        for _ in range(count):
            category = r.take("H")
            out["events"].append((category, r.string()))
        out["console"] = r.string()
        out["profiler"] = r.s32()
        out["rest"] = len(r.data) - r.at
        return out

    def wait_paused(self, want=1):
        deadline = time.time() + self.seconds
        while time.time() < deadline:
            s = self.status()
            if s["paused"] == want:
                return s
            time.sleep(0.02)
        raise TimeoutError("game never reached paused=%d" % want)

    def symbols(self):
        self.send(2)
        data = self.reply()
        r = Reader(data, 12)
        sections = {}
        order = []
        tag = r.take("4s")[::-1].decode()
        order.append(tag)
        sections["VER_"] = (r.u32(), r.u32())
        sections["VER_size"] = 12
        r.take("4s")
        codes = [(r.u32(), r.string()) for _ in range(r.u32())]
        sections["CODE"] = codes
        order.append("CODE")
        order.append(r.take("4s")[::-1].decode())
        objects = []
        for _ in range(r.u32()):
            record = {"index": r.u32(), "flags": r.u32(), "sprite": r.s32(), "mask": r.s32(),
                      "depth": r.s32(), "parent": r.s32(), "name": r.string(), "events": []}
            for kind in range(15):
                for _ in range(r.u32()):
                    record["events"].append((kind, r.u32(), r.s32(), r.u64(), r.string()))
            objects.append(record)
        sections["OBJ_"] = objects
        order.append(r.take("4s")[::-1].decode())
        scripts = []
        for _ in range(r.u32()):
            index = r.u32()
            if index == 0xFFFFFFFF:
                scripts.append((None, None, None, r.string()))
            else:
                scripts.append((index, r.u64(), r.u64(), r.string()))
        sections["SCRT"] = scripts
        order.append(r.take("4s")[::-1].decode())
        functions = [r.string() for _ in range(r.u32())]
        variables = []
        for _ in range(r.u32()):
            variables.append((r.s32(), r.string()))
        sections["FUNC"] = (functions, variables)
        order.append(r.take("4s")[::-1].decode())
        rooms = []
        for _ in range(r.u32()):
            name = r.string()
            code = r.s32()
            address = r.u64() if code != -1 else None
            instances = []
            for _ in range(r.u32()):
                instances.append((r.s32(), r.u64(), r.string(), r.u32()))
            rooms.append((name, code, address, instances))
        sections["CCOD"] = rooms
        order.append(r.take("4s")[::-1].decode())
        sections["UICC"] = [(r.s32(), r.u64(), r.string(), r.u32()) for _ in range(r.u32())]
        order.append(r.take("4s")[::-1].decode())
        timelines = []
        for _ in range(r.u32()):
            name = r.string()
            timelines.append((name, [(r.u32(), r.s32(), r.u64()) for _ in range(r.u32())]))
        sections["TMLN"] = timelines
        sections["order"] = order
        sections["left"] = len(data) - r.at
        return sections

    def game_state(self, options):
        r = self.ask(11, struct.pack("<i", options))
        out = {"paused": r.u32()}
        if not out["paused"]:
            return out, r
        out["memory"] = r.u32()
        out["pooled"] = r.u64()
        code = r.u64()
        out["code"] = code
        if code != 0xFFFFFFFFFFFFFFFF:
            out["pc"] = r.u32()
            out["self"] = r.self_other()
            out["other"] = r.self_other()
            out["locals"] = self.slot_variables(r)
            if r.u32():
                out["instance"] = self.instance(r)
            stack = r.u32()
            out["stack_word"] = stack
            if stack != 0xFFFFFFFF:
                out["args"] = [r.value() for _ in range(stack)]
                frames = []
                for _ in range(r.u32()):
                    frame = {"code": r.u64(), "pc": r.u32(), "self": r.self_other(), "other": r.self_other()}
                    frame["args"] = [r.value() for _ in range(r.u32())]
                    frame["locals"] = self.slot_variables(r)
                    frames.append(frame)
                out["frames"] = frames
        out["globals"] = self.globals(r)
        out["console"] = r.string()
        out["ds_counts"] = [r.u32() for _ in range(6)]
        out["ids"] = [(r.u32(), r.u32()) for _ in range(r.u32())]
        out["render"] = [r.u32() for _ in range(r.u32())]
        textures, surfaces = r.u32(), r.u32()
        out["textures"] = [r.s32() for _ in range(textures)]
        out["surfaces"] = [(r.s32(), r.s32()) for _ in range(surfaces)]
        out["error"] = r.string()
        out["left"] = len(r.data) - r.at
        return out, r

    @staticmethod
    def slot_variables(r):
        return [(r.s32(), r.value()) for _ in range(r.u32())]

    @staticmethod
    def globals(r):
        out = []
        for _ in range(r.u32()):
            index = r.s32()
            name = r.string() if index == -1 else None
            out.append((index, name, r.value()))
        return out

    @staticmethod
    def instance(r):
        record = {"id": r.u32(), "object": r.u32()}
        record["x"], record["y"] = r.take("ff")
        r.raw(4 * 18)  # direction .. image_yscale
        record["alarms"] = [r.s32() for _ in range(12)]
        record["path_index"] = r.s32()
        r.raw(4 * 3)
        record["path_scale"] = r.take("f")
        r.raw(4 * 2 + 4 * 7 + 4 * 8)  # speed .. solid, bbox, sprite sizes
        words = [r.raw(4) for _ in range(18)]
        u = lambda i: struct.unpack("<I", words[i])[0]
        f = lambda i: struct.unpack("<f", words[i])[0]
        record["physics"] = {"active": u(0), "fixed": u(1), "angular": f(2), "rotation": f(9), "bullet": u(10),
                             "dynamic": u(13), "kinematic": u(14), "inertia": f(15), "mass": f(16),
                             "sleeping": u(17), "raw": b"".join(words)}
        r.raw(4 * 5)  # timeline
        record["layer"] = r.value()
        record["sequence"] = r.value()
        variables = []
        for _ in range(r.u32()):
            index = r.s32()
            name = r.string() if index == -1 else None
            variables.append((index, name, r.value()))
        record["variables"] = variables
        return record

    def instances(self, ids, count=None):
        n = len(ids) if count is None else count
        r = self.ask(7, struct.pack("<I", n) + b"".join(struct.pack("<i", i) for i in ids))
        out = []
        for _ in range(r.u32()):
            ident = r.s32()
            found = r.u32()
            out.append((ident, found, self.instance(r) if found else None))
        return out

    def handles(self, command, handles):
        if command == 12:
            payload = b"".join(struct.pack("<Qi", h, 0) for h in handles)
        else:
            payload = b"".join(struct.pack("<Q", h) for h in handles)
        r = self.ask(command, struct.pack("<I", len(handles)) + payload)
        out = []
        for _ in range(r.u32()):
            handle = r.u64()
            if command == 12:
                length = r.u32()
                r.u32(), r.u32()
                out.append((handle, length, [r.value() for _ in range(length)]))
            else:
                valid = r.u32()
                if valid:
                    fields = [(r.string(), r.value()) for _ in range(r.u32())]
                    out.append((handle, 1, fields))
                else:
                    out.append((handle, 0, None))
        return out

    def data_structure(self, kind, ident, start):
        r = self.ask(13, struct.pack("<IIIi", 1, kind, ident, start))
        r.u32()
        echoed = (r.u32(), r.u32(), r.s32())
        total = r.u32()
        if total == 0xFFFFFFFF:
            return echoed, None, []
        count = r.u32()
        return echoed, total, [r.value() for _ in range(count)]

    def buffer_block(self, index, block):
        r = self.ask(16, struct.pack("<iiI", 1, index, block))
        r.u32()
        r.s32()
        size = r.u32()
        if size == 0xFFFFFFFF:
            return None
        kind, alignment, position, offset, count = (r.u32() for _ in range(5))
        return {"size": size, "offset": offset, "count": count, "bytes": r.raw(count)}

    def watch_unknown(self, name):
        text = name.encode() + b"\x00"
        expression = struct.pack("<I", 5) + struct.pack("<I", len(text)) + text
        code = struct.pack("<II", 0xC0000000, 0)
        expression += struct.pack("<I", len(code)) + code
        expression += struct.pack("<I", 1) + struct.pack("<I", len(text)) + text + struct.pack("<III", 1, 0xFFFFFFFF, 0)
        expression += struct.pack("<III", 0, 0, 0)
        r = self.ask(10, struct.pack("<I", 1) + expression)
        n = r.u32()
        return [(r.u32(), r.value()) for _ in range(n)]

    def image(self, ident, is_texture):
        r = self.ask(18, struct.pack("<iII", 1, ident, is_texture))
        r.u32()
        texture = r.s32()
        if texture == -1:
            return None
        surface, width, height, count = r.s32(), r.u32(), r.u32(), r.u32()
        return {"texture": texture, "surface": surface, "width": width, "height": height, "pixels": r.raw(count)}

    def close(self):
        self.sock.close()


# --- Scenarios ------------------------------------------------------------------------


def scenario_link(link, args):
    link.breakpoints([])
    link.send(19, struct.pack("<I", 0))
    say("batch", link.reply().hex())
    status = link.status(echo=1234)
    say("status echo", status["echo"], "paused", status["paused"], "profiler", status["profiler"], "rest", status["rest"])
    for category, text in status["events"]:
        if text.startswith("said"):
            say("event", category, text)
    link.send(3)
    link.wait_paused(1)
    link.status()
    time.sleep(0.3)
    held = link.status()
    said = [t for c, t in held["events"] if t.startswith("said")]
    say("held frames", len(said), "samples", len(held["samples"]))
    link.send(4)
    link.wait_paused(0)
    link.send(14)
    deadline = time.time() + args.seconds
    restarted = False
    while time.time() < deadline and not restarted:
        restarted = any(t == "Game restarted" for c, t in link.status()["events"])
    say("restart event", restarted)
    link.send(20)
    time.sleep(0.1)
    link.close()


def scenario_inspect(link, args):
    link.breakpoints([])
    link.send(3)
    link.wait_paused(1)
    symbols = link.symbols()
    say("sections", " ".join(symbols["order"]), "left", symbols["left"])
    say("version", *symbols["VER_"])
    names = [s[3] for s in symbols["SCRT"]]
    say("scripts", " ".join(names))
    state, _ = link.game_state(1 | 8)
    say("state code", "%X" % state["code"], "ids", len(state["ids"]), "error", repr(state["error"]), "left", state["left"])
    live = state["ids"][0][0]
    found = link.instances([live, 999999, -5])
    say("instances", " ".join("%d:%d" % (i, f) for i, f, _ in found))
    record = found[0][2]
    say("record x", record["x"], "path", record["path_index"], record["path_scale"],
        "vars", " ".join(sorted(n or str(i) for i, n, _ in record["variables"])))
    say("list51", *link.data_structure(0, 0, -1)[1:2], len(link.data_structure(0, 0, -1)[2]))
    say("list51 from 50", link.data_structure(0, 0, 50)[1], len(link.data_structure(0, 0, 50)[2]))
    say("stack", " ".join(str(v[1]) for v in link.data_structure(2, 0, 0)[2]))
    say("missing list", link.data_structure(0, 77, 0)[1])
    block = link.buffer_block(0, 5)
    say("buffer", block["size"], block["offset"], block["count"], block["bytes"][:4].hex())
    say("no buffer", link.buffer_block(55, 0))
    say("watch", *link.watch_unknown("no_such_variable_here")[0])
    holder = [v for i, n, v in state["globals"] if v[0] == "object"]
    if holder:
        fields = link.handles(8, [holder[0][1]])
        say("struct", fields[0][1], " ".join(sorted(n for n, _ in fields[0][2])))
    arrays = [v for i, n, v in state["globals"] if v[0] == "handle"]
    if arrays:
        say("array", *[(l, len(items)) for _, l, items in link.handles(12, [arrays[0][1]])])
    picture = link.image(0, 1)
    if picture:
        say("image", picture["width"], picture["height"], picture["pixels"][:8].hex())
    link.send(4)
    link.close()


def script_address(symbols, name):
    for index, base, end, script in symbols["SCRT"]:
        if script.endswith(name) and base:
            return base, end
    raise KeyError(name)


def scenario_breakpoints(link, args):
    symbols = link.symbols()
    base, end = script_address(symbols, "scr_tick")
    # Refused: inside an instruction word, past the code, and a forged address.
    link.breakpoints([(base + 2, 1, b""), (end + 64, 1, b""), (0x10, 1, b"")])
    link.send(4)
    time.sleep(0.3)
    say("refused paused", link.status()["paused"])
    link.breakpoints([(base, 1, b"")])
    state = link.wait_paused(1)
    st, _ = link.game_state(64)
    say("hit code", st["code"] == base, "pc", st["pc"], "frames", len(st.get("frames", [])))
    st, _ = link.game_state(0)
    say("stack word", "%X" % st["stack_word"])
    # Without line information a script is one line: stepping over it
    # stops back in its caller, stepping into stops in the next code run.
    link.send(6, struct.pack("<I", 1))
    link.wait_paused(1)
    st, _ = link.game_state(0)
    say("over leaves script", st["code"] != base)
    link.send(6, struct.pack("<I", 0))
    link.wait_paused(1)
    st, _ = link.game_state(0)
    say("into enters script", st["code"] == base)
    # Clearing puts the word back: the game runs on without stopping.
    link.breakpoints([(base, 0, b"")])
    link.send(4)
    time.sleep(0.3)
    say("cleared paused", link.status()["paused"])
    # Set again, then restart: the breakpoint comes back into the new game.
    link.breakpoints([(base, 1, b"")])
    link.wait_paused(1)
    link.send(14)
    link.wait_paused(1)
    say("after restart paused", 1)
    link.breakpoints([(base, 0, b"")])
    link.send(4)
    link.close()


def scenario_hostile(link, args):
    link.breakpoints([])
    link.send(3)
    link.wait_paused(1)
    forged = [0x10, 0xDEADBEEF000, 0xFFFFFFFFFFFFFFFF]
    say("structs", " ".join(str(v) for _, v, _ in link.handles(8, forged)))
    say("arrays", " ".join(str(l) for _, l, _ in link.handles(12, forged)))
    r = link.ask(19, struct.pack("<IiI", 1, 22, 2) + struct.pack("<QQ", 0x10, 0xFFFFFFFF))
    r.u32()
    r.u32()
    r.u32()
    say("flex", " ".join(str((r.u64(), r.u32())[1]) for _ in range(2)))
    # Counts beyond the request: only what the request holds is read.
    found = link.instances([100000], count=100000)
    say("count cut", len(found))
    r = link.ask(19, struct.pack("<I", 1000))
    say("batch cut", r.u32())
    r = link.ask(16, struct.pack("<i", 0x7FFFFFFF))
    say("buffers cut", r.u32())
    # A request whose size is below the header is never answered; the link lives on.
    link.send(77)
    link.send(5)
    say("still answering", link.status(echo=99)["echo"])
    link.send(4)
    link.close()


def scenario_error(link, args):
    link.breakpoints([])
    link.send(4)
    link.wait_paused(1)
    first, _ = link.game_state(0)
    second, _ = link.game_state(0)
    say("error text", "ticks" in first["error"] or "not set" in first["error"], "then", repr(second["error"]))
    link.send(4)
    link.close()


def condition_stop(link, condition):
    link.breakpoints([(link.tick_base, 1, condition)])
    link.send(4)
    link.wait_paused(1)
    state, _ = link.game_state(32)
    ticks = [v[1] for i, n, v in state["instance"]["variables"] if n == "ticks" or i == link.ticks_id]
    link.breakpoints([(link.tick_base, 0, b"")])
    return ticks[0] if ticks else None


def scenario_conditions(link, args):
    symbols = link.symbols()
    link.tick_base, _ = script_address(symbols, "scr_tick")
    # Known variables come by id once the symbols went.
    ids = [i for i, name in symbols["FUNC"][1] if name == "ticks"]
    link.ticks_id = ids[0] if ids else None
    holds, fails = (bytes.fromhex(c) for c in args.cond)
    say("condition stops at ticks", condition_stop(link, holds))
    say("failing condition stops at ticks", condition_stop(link, fails))
    link.send(4)
    link.close()


def png_rgba(path):
    """The PNG's pixels as RGBA rows (8-bit RGBA, any filter)."""
    data = open(path, "rb").read()
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if (depth, colour) != (8, 6):
                raise ValueError("not an 8-bit RGBA PNG")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride, out, previous = zlib.decompress(idat), width * 4, b"", bytes(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = previous[x]
            c = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = bytes(line)
        out += previous
    return width, height, out


def describe_symbols(link):
    """Says what the symbols describe; returns them."""
    symbols = link.symbols()
    codes = {index: name for index, name in symbols["CODE"]}
    for record in symbols["OBJ_"]:
        counts = {}
        for kind, number, index, address, name in record["events"]:
            counts[kind] = counts.get(kind, 0) + 1
        text = " ".join("%d:%d" % item for item in sorted(counts.items())) or "none"
        say("object", record["name"], "events", text)
        for kind, number, index, address, name in record["events"]:
            if kind == 3:
                say("event", kind, number, "code", codes.get(index), "at", address != 0)
    for name, code, address, instances in symbols["CCOD"]:
        listed = " ".join("%s:%s:%d" % (codes.get(i), n, ident) for i, a, n, ident in instances)
        say("room", name, "code", codes.get(code), "instances", listed)
    for index, address, name, ident in symbols["UICC"]:
        say("uicc", "%s:%s:%d" % (codes.get(index), name, ident))
    for name, moments in symbols["TMLN"]:
        say("timeline", name, " ".join("%d:%s" % (t, codes.get(i, "-")) for t, i, a in moments) or "0")
    return symbols


def scenario_describe(link, args):
    link.breakpoints([])
    link.send(4)
    link.status()
    link.send(3)
    link.wait_paused(1)
    symbols = describe_symbols(link)
    state, _ = link.game_state(1 | 2 | 4 | 8)
    # A global named by its index in the symbols' variable table (id 100000 + index).
    variables = dict(symbols["FUNC"][1])
    say("globals", *sorted(n if i == -1 else variables.get(100000 + i, "?%d" % i) for i, n, v in state["globals"]))
    render = state["render"]
    say("render", len(render), "colour", "%06X" % (render[37] & 0xFFFFFF), "alpha", render[38], render[39])
    # surface_create answers a surface reference: its id is the low word.
    surf = [v[1] & 0xFFFFFFFF for i, n, v in state["globals"] if v[0] == "ref"]
    listed = [(s, t) for s, t in state["surfaces"] if s in surf and t >= 0]
    say("surface listed", bool(listed), "texture listed", bool(listed) and listed[0][1] in state["textures"])
    body, plain = (found[2] for found in link.instances([100002, 100001]))
    p = body["physics"]
    say("body active", p["active"], "dynamic", p["dynamic"], "kinematic", p["kinematic"], "mass", round(p["mass"], 2))
    say("no body zeros", plain["physics"]["raw"] == bytes(72))
    holder = [v for i, n, v in state["globals"] if v[0] == "object"]
    fields = link.handles(8, [holder[0][1]])
    say("struct", fields[0][1], " ".join(sorted(n for n, _ in fields[0][2])))
    arrays = [v for i, n, v in state["globals"] if v[0] == "handle"]
    for _, length, items in link.handles(12, [arrays[0][1]]):
        say("array", length, *[v[1] for v in items])
    width, height, pixels = png_rgba(args.png)
    same = [p for p in (link.image(t, 1) for t in state["textures"]) if p and p["pixels"] == pixels]
    say("image same", bool(same), width, height)
    picture = link.image(int(surf[0]), 0) if surf else None
    say("surface image", picture and picture["width"], picture and picture["height"])
    link.send(4)
    link.close()


def profiler_status(link, options=1):
    """A status request (bit 0 of options asks for profiling) read through
    its profiler block: paused, the block's frame count (0: a lone s32 0),
    its figures and nodes as (key code, calls, total, first child, next
    sibling), and the bytes left after it."""
    r = link.ask(1, struct.pack("<Ii", 7, options))
    out = {"paused": r.u32()}
    r.u32()
    for _ in range(r.u32()):
        r.take("f")
    r.take("iIQ")
    for _ in range(r.take("H")):
        r.take("H")
        r.string()
    r.string()
    out["frames"] = r.s32()
    out["nodes"] = []
    if out["frames"]:
        out["ms"] = [r.take("f") for _ in range(3)]
        count = r.s32()
        if count >= 2:
            out["nodes"] = [r.take("IIIii") for _ in range(count)]
        out["detail"] = r.u32()
    out["rest"] = len(r.data) - r.at
    return out


def profiler_wait(link, args, done):
    """Status requests asking for profiling until done(block) holds."""
    deadline = time.time() + args.seconds
    while time.time() < deadline:
        s = profiler_status(link)
        if done(s):
            return s
        time.sleep(0.02)
    raise TimeoutError("the profiler block never came")


def scenario_profiler(link, args):
    link.breakpoints([])
    figures = profiler_wait(link, args, lambda s: s["frames"] > 0)
    codes = [n[0] for n in figures["nodes"]]
    say("figures nodes", len(codes) > 2, "root", codes[:1], "doastep", 600021 in codes,
        "builtin", any(c < 100000 for c in codes[1:]), "detail", figures["detail"], "rest", figures["rest"])
    link.send(3)
    profiler_wait(link, args, lambda s: s["paused"] == 1)
    held = profiler_status(link)
    say("held block", held["frames"], "rest", held["rest"])
    link.send(4)
    say("resumed", profiler_wait(link, args, lambda s: s["frames"] > 0)["paused"])
    link.send(20)
    time.sleep(0.1)
    link.close()


def scenario_lifecycle(link, args):
    """Prints the life-cycle and graphics events and shown errors the game reports, until it says "all done"."""
    link.breakpoints([])
    link.send(4)
    # Until the game says it is done: a game that ends first closes the link,
    # which ends the scenario with an error line.
    finished = False
    while not finished:
        for category, text in link.status()["events"]:
            if category in (2, 4) or text == "Show error":
                say("event", category, text)
            finished = finished or text == "all done"
        time.sleep(0.05)
    say("finished", finished)
    link.close()


def scenario_silent(link, args):
    """Says nothing after the handshake: prints whether the game closed the link within --seconds."""
    link.sock.settimeout(args.seconds)
    try:
        while link.sock.recv(4096):
            pass
        say("link closed by the game")
    except ConnectionResetError:
        say("link closed by the game")
    except socket.timeout:
        say("still connected after", args.seconds, "s")


def listen_for_pings(port, seconds):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", port))
    return sock


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--ping", type=int, default=0)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--cond", action="append", default=[])
    parser.add_argument("--png", default="")
    args = parser.parse_args()
    pings = listen_for_pings(args.ping, args.seconds) if args.ping else None
    say("port", args.ping or args.port)
    if pings:
        pings.settimeout(args.seconds)
        first, _ = pings.recvfrom(256)
        second, _ = pings.recvfrom(256)
        say("ping", len(first), first[:4].hex(), first[12:].decode(), len(second))
    link = Link(args.port, args.seconds)
    say("handshake", link.handshaken)
    globals()["scenario_" + args.scenario](link, args)
    say("done")


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # reported to the test as a line
        say("error", type(error).__name__, error)
        sys.exit(1)

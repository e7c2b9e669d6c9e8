#!/usr/bin/env python3
"""The hostile-peer storm: a seeded random mix of misbehaving peers against
a server game of the real program, beside one client that plays by the
rules, with the rules checked after every frame.

  peerstorm.py --ravlin PROGRAM --game STORM.WIN --seed N --seconds S
               [--keep-going] [--log FILE] [--mix BEHAVIOUR,...]

The game is tests/net/PeerStormTest.cpp's (set up by STORM_KIND, STORM_RAW,
STORM_PORT and STORM_PLACES; it prints "@F FRAME MICROSECONDS HELD" each
frame, "@J"/"@X" as the client from 127.0.0.1 comes and goes and "@L" with
its data, and answers every packet: one starting with "B" with 1 MB).

Each round draws from the seed a server (framed or raw, TCP or WebSocket),
its places (2, 4 or many), the addresses the peers come from (127.0.0.2
on), how many peers at once and the weights of their behaviours:

  idle       connects and says nothing; some make the connection again
             whenever the server drops it
  half       half a handshake (part of the answer to the greeting, part of
             the upgrade request), then nothing
  late       finishes its handshake seconds later, then sends a little
  big        a large packet or message (up to the 1 MB a stream may
             announce, in one piece or many fragments), whole or cut
             short, then nothing
  deaf       a small receive buffer, asks for 1 MB answers and never reads
  junk       bytes that are no packet, a burst every frame for a while
  chatter    many small packets a frame, reading what comes back
  flood      tens of connections at once, each closed soon after

and any of them may vanish at any step (the round's chance per 30 frames
waited), closing or resetting. Behaviours that end as members of the
server (past their handshake; every connection of a raw TCP server) leave
a place for the client that plays by the rules; the others are as many as
the round says.

The client from 127.0.0.1 connects, sends a numbered message every few
frames (on WebSockets sometimes in two fragments, sometimes cut across two
writes) and reads what comes back; now and then it leaves and comes back.

The rules, after every frame:

  gets in    the client is in (its connect event) within 900 frames of
             its first try, however often it was refused meanwhile
  delivered  each of its messages arrives within 300 frames, and its
             connection is never dropped
  memory     what the program's heap holds past its size when the round
             began stays within the totals named for peers: 16 MB of
             incomplete packets, 64 MB of send queues (in rounds whose
             peers ask for large answers), 64 KB per place (its socket,
             read buffer and the part-filled blocks of its send queue), and 16 MB
             for what one frame reads and answers
  no wait    the program's main thread is never seen waiting in the
             network: no read, write, accept or connect on a blocking
             socket, no poll with a time-out
  lines      at most 84 console lines in any second of game time (two of
             the limiter's seconds: 20 lines of each of its two kinds and
             one line each saying how many were left out)
  alive      the game plays on (no crash, no sanitizer report, a frame at
             least every 60 seconds)

Prints "port 0" first, a line per round and per broken rule ("VIOLATION
RULE round R frame F after T s: WHAT"), and at the end "clean ROUNDS
rounds FRAMES frames" or "violations N" with, for each rule, when it
first broke.
"""
import argparse
import base64
import errno
import os
import random
import re
import resource
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

GREETING = b"VX:Studio-Connect\x00"
ANSWER = struct.pack("<IIII", 0xCAFEBABE, 0xDEADB00B, 16, 0)
CONFIRMATION_SIZE = 12
BYE = b"VX:BYE"
UPGRADE = (b"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
MASK = b"\x37\xfa\x21\x3d"

# The program's totals and bounds the rules check.
PENDING_TOTAL = 16 << 20
SEND_TOTAL = 64 << 20
PER_PLACE = 64 << 10
FRAME_MARGIN = 16 << 20
LARGEST_PACKET = 1 << 20
GET_IN_FRAMES = 900
MESSAGE_FRAMES = 300
LINES_PER_SECOND = 2 * (2 * 20 + 2)
FRAME_SILENCE = 60.0
VANISH_FRAMES = 30  # the round's chance of vanishing is per this many frames waited

# x86-64 system calls that wait on a blocking socket, and the poll family.
SOCKET_CALLS = {0: "read", 1: "write", 19: "readv", 20: "writev", 42: "connect", 43: "accept", 44: "sendto",
                45: "recvfrom", 46: "sendmsg", 47: "recvmsg", 288: "accept4", 299: "recvmmsg", 307: "sendmmsg"}
POLL_CALLS = {7: "poll", 23: "select", 232: "epoll_wait", 270: "pselect6", 271: "ppoll", 281: "epoll_pwait"}

SERVERS = [("framed", 0, 0), ("raw", 0, 1), ("ws-framed", 6, 0), ("ws-raw", 6, 1)]
BEHAVIOURS = ["idle", "half", "late", "big", "deaf", "junk", "chatter", "flood"]
MEMBERS = {"late", "big", "deaf", "junk", "chatter"}  # past their handshake: they hold a place


def say(*parts):
    print(*parts, flush=True)


# --- The wire: what each kind of server speaks ---------------------------------------------

class Wire:
    def __init__(self, kind, raw):
        self.ws = kind == 6
        self.framed = not raw

    def packet(self, payload):
        return struct.pack("<III", 0xDEADC0DE, 12, len(payload)) + payload if self.framed else payload

    def message(self, payload, fragments=1):
        """One unit of the game's data: a packet, in a WebSocket message of `fragments` frames."""
        body = self.packet(payload)
        if not self.ws:
            return body
        step = max(1, -(-len(body) // fragments))
        parts = [body[i:i + step] for i in range(0, len(body), step)] or [b""]
        return b"".join(ws_frame(0 if i else 2, part, i == len(parts) - 1) for i, part in enumerate(parts))


def ws_frame(opcode, payload, fin=True):
    n = len(payload)
    head = bytes([(0x80 if fin else 0) | opcode])
    if n < 126:
        head += bytes([0x80 | n])
    elif n < 65536:
        head += bytes([0xFE]) + struct.pack(">H", n)
    else:
        head += bytes([0xFF]) + struct.pack(">Q", n)
    key = (MASK * (n // 4 + 1))[:n]
    return head + MASK + (int.from_bytes(payload, "little") ^ int.from_bytes(key, "little")).to_bytes(n, "little")


def take_server_frame(data):
    """(opcode, payload, bytes used) of the server's first frame in data, or None."""
    if len(data) < 2:
        return None
    n, at = data[1] & 0x7F, 2
    if n == 126:
        if len(data) < 4:
            return None
        n, at = struct.unpack(">H", data[2:4])[0], 4
    elif n == 127:
        if len(data) < 10:
            return None
        n, at = struct.unpack(">Q", data[2:10])[0], 10
    if len(data) < at + n:
        return None
    return data[0] & 0x0F, bytes(data[at:at + n]), at + n


# --- Connections -----------------------------------------------------------------------------

class Conn:
    """A non-blocking connection of a peer, pumped by the storm's poll."""
    INBOX = 1 << 18

    def __init__(self, storm, source, receive_buffer=0):
        self.storm = storm
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.setblocking(False)
        self.inbox = bytearray()
        self.out = bytearray()
        self.closed = False
        self.reading = True
        self.fd = self.sock.fileno()
        storm.watch(self)
        try:
            self.sock.bind((source, 0))
            self.sock.connect_ex(("127.0.0.1", storm.port))
        except OSError:
            self.close()

    def events(self):
        return (select.POLLIN if self.reading else 0) | (select.POLLOUT if self.out else 0)

    def send(self, data):
        if not self.closed:
            self.out += data
            self.storm.rewatch(self)

    def stop_reading(self):
        self.reading = False
        self.storm.rewatch(self)

    def ready(self, mask):
        if mask & (select.POLLERR | select.POLLNVAL) and not mask & select.POLLIN:
            return self.lost()
        if mask & select.POLLOUT and self.out:
            try:
                n = self.sock.send(self.out)
                del self.out[:n]
            except (BlockingIOError, InterruptedError):
                pass
            except OSError as error:
                if error.errno != errno.ENOTCONN:
                    return self.lost()
        if mask & (select.POLLIN | select.POLLHUP) and self.reading:
            try:
                chunk = self.sock.recv(1 << 16)
            except (BlockingIOError, InterruptedError):
                chunk = None
            except OSError:
                return self.lost()
            if chunk == b"":
                return self.lost()
            if chunk:
                self.inbox += chunk
                if len(self.inbox) > self.INBOX:
                    del self.inbox[:len(self.inbox) - self.INBOX]
        self.storm.rewatch(self)

    def lost(self):
        self.close()

    def close(self, reset=False):
        if self.sock.fileno() < 0:
            return
        if reset:
            try:
                self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            except OSError:
                pass
        self.storm.unwatch(self)
        self.closed = True
        self.sock.close()


# --- Peers -----------------------------------------------------------------------------------

class Peer:
    """One behaviour: a generator that yields the frames to wait before its next step."""

    def __init__(self, storm, behaviour, source, rng):
        self.storm, self.behaviour, self.source, self.rng = storm, behaviour, source, rng
        self.wire = storm.wire
        self.conns = []
        self.member = behaviour in MEMBERS or storm.server == "raw"
        self.due = storm.frame
        self.waited = VANISH_FRAMES
        self.steps = getattr(self, "b_" + behaviour)()

    def connect(self, receive_buffer=0):
        conn = Conn(self.storm, self.source, receive_buffer)
        self.conns.append(conn)
        return conn

    def step(self):
        """The next step, unless the peer vanishes first: False once it is over."""
        # The chance is per 30 frames waited: a peer that looks every frame
        # (an idle one waiting to renew) lives as long as the others.
        if self.rng.random() < self.storm.vanish * min(1.0, self.waited / VANISH_FRAMES):
            return False
        try:
            self.waited = max(1, next(self.steps))
            self.due = self.storm.frame + self.waited
            return True
        except StopIteration:
            return False

    def end(self):
        for conn in self.conns:
            if not conn.closed:
                conn.close(reset=self.rng.random() < 0.5)

    def wait_for(self, conn, test, frames=400):
        for _ in range(frames):
            if conn.closed or test():
                return
            yield 1

    def hello(self, conn, finish=True):
        """The handshake the server asks for; with `finish` false, half of it."""
        wire, rng = self.wire, self.rng
        if wire.ws:
            if not finish:
                conn.send(UPGRADE[:rng.randrange(1, len(UPGRADE))])
                return
            conn.send(UPGRADE)
            yield from self.wait_for(conn, lambda: b"\r\n\r\n" in conn.inbox)
            head, _, rest = bytes(conn.inbox).partition(b"\r\n\r\n")
            conn.inbox[:] = rest
            if not wire.framed:
                return
            yield from self.wait_for(conn, lambda: take_server_frame(conn.inbox) is not None)
            conn.inbox.clear()
            conn.send(ws_frame(2, ANSWER))
        elif wire.framed:
            yield from self.wait_for(conn, lambda: len(conn.inbox) >= len(GREETING))
            conn.inbox.clear()
            conn.send(ANSWER if finish else ANSWER[:rng.randrange(1, len(ANSWER))])

    def idle_on(self):
        while True:
            yield 30

    def b_idle(self):
        renew = self.rng.random() < 0.7
        while True:
            conn = self.connect()
            while not conn.closed:
                yield 1
            if not renew:
                return
            yield self.rng.choice([1, 1, 2, self.rng.randrange(1, 120)])

    def b_half(self):
        conn = self.connect()
        yield self.rng.randrange(1, 10)
        yield from self.hello(conn, finish=False)
        yield from self.idle_on()

    def b_late(self):
        conn = self.connect()
        yield self.rng.randrange(30, 420)
        yield from self.hello(conn)
        for _ in range(self.rng.randrange(1, 6)):
            conn.send(self.wire.message(b"late"))
            yield self.rng.randrange(5, 60)
        yield from self.idle_on()

    def b_big(self):
        conn = self.connect()
        yield from self.hello(conn)
        size = self.rng.choice([1 << 16, 1 << 18, LARGEST_PACKET - 16, LARGEST_PACKET - 16])
        data = self.wire.message(b"\x00" * size, self.rng.choice([1, 2, 16, 16]))
        whole = self.rng.random() < 0.7
        conn.send(data if whole else data[:self.rng.randrange(len(data) // 2, len(data))])
        yield from self.idle_on()

    def b_deaf(self):
        conn = self.connect(receive_buffer=4096)
        yield from self.hello(conn)
        conn.stop_reading()
        while True:
            conn.send(self.wire.message(b"B"))
            yield self.rng.randrange(10, 120)

    def b_junk(self):
        conn = self.connect()
        if self.rng.random() < 0.5:
            yield from self.hello(conn)
        for _ in range(self.rng.randrange(30, 300)):
            conn.send(self.rng.randbytes(self.rng.randrange(1, 16384)))
            yield 1

    def b_chatter(self):
        conn = self.connect()
        yield from self.hello(conn)
        burst = self.rng.randrange(1, 64)
        for _ in range(self.rng.randrange(60, 600)):
            conn.send(b"".join(self.wire.message(b"chatter") for _ in range(burst)))
            conn.inbox.clear()
            yield 1

    def b_flood(self):
        count = min(self.rng.randrange(10, 80), int(self.storm.tokens) + 1)
        self.storm.tokens -= count - 1
        for _ in range(count):
            self.connect()
        for conn in list(self.conns):
            yield self.rng.randrange(0, 3)
            conn.close(reset=self.rng.random() < 0.5)


# --- The client that plays by the rules -------------------------------------------------------

class Client:
    SOURCE = "127.0.0.1"

    def __init__(self, storm, rng):
        self.storm, self.rng = storm, rng
        self.conn = None
        self.state = "out"
        self.next_try = storm.frame + rng.randrange(30, 300)
        self.first_try = None
        self.tries = self.refusals = 0
        self.seq = 0
        self.sent = {}       # number -> frame it was sent at
        self.leave_at = None
        self.next_message = 0
        self.held_back = b""  # the second half of a message cut across writes
        self.stream = b""     # what came of its data, for messages cut across data events
        self.leaves = 0       # disconnect events due for connections it closed itself
        self.joins = self.delivered = 0

    def frame(self, f):
        if self.state == "leaving" and f >= self.next_try:
            self.state = "out"
        if self.state == "out" and f >= self.next_try:
            self.try_in(f)
        elif self.state == "trying":
            self.trying(f)
        elif self.state == "in":
            self.playing(f)
        if self.first_try is not None and self.state != "in" and f - self.first_try > GET_IN_FRAMES:
            self.storm.violation("gets-in", "the client is not in %d frames after its first try (%d tries, %d "
                                 "refused)" % (f - self.first_try, self.tries, self.refusals))
            self.first_try = f
        for number, at in list(self.sent.items()):
            if f - at > MESSAGE_FRAMES:
                self.storm.violation("delivered", "message %d sent at frame %d has not arrived by frame %d" %
                                     (number, at, f))
                del self.sent[number]

    def try_in(self, f):
        self.tries += 1
        if self.first_try is None:
            self.first_try = f
        self.conn = Conn(self.storm, self.SOURCE)
        self.state = "trying"
        self.handshake = Peer.hello(self, self.conn)
        self.hello_due = f

    # Peer.hello reads these.
    @property
    def wire(self):
        return self.storm.wire

    def wait_for(self, conn, test, frames=400):
        return Peer.wait_for(self, conn, test, frames)

    def trying(self, f):
        if self.conn.closed or bytes(self.conn.inbox).startswith(BYE):
            self.refused(f)
            return
        if f >= self.hello_due:
            try:
                self.hello_due = f + next(self.handshake)
            except StopIteration:
                self.hello_due = 1 << 62
        if self.storm.joined:
            self.storm.joined = False
            self.state = "in"
            self.joins += 1
            self.first_try = None
            self.leave_at = f + self.rng.randrange(120, 900)

    def refused(self, f):
        self.refusals += 1
        self.conn.close()
        self.state = "out"
        self.next_try = f + self.rng.randrange(10, 60)

    def playing(self, f):
        if self.conn.closed or self.storm.left:
            self.storm.violation("delivered", "the client's connection was dropped (%s)" %
                                 ("its disconnect event" if self.storm.left else "closed by the server"))
            self.storm.left = False
            self.conn.close()
            self.sent.clear()
            self.state = "out"
            self.next_try = f + 10
            return
        self.conn.inbox.clear()
        if self.held_back:
            self.conn.send(self.held_back)
            self.held_back = b""
        if f >= self.leave_at and not self.sent:
            self.conn.close()
            self.leaves += 1
            self.state = "leaving"
            self.next_try = f + 30
            return
        if f >= self.next_message and f < self.leave_at:
            self.send_message(f)

    def send_message(self, f):
        self.seq += 1
        text = b"m%06d;" % self.seq
        wire = self.storm.wire
        # Now and then a large one where a message is a unit, leaving more to
        # wait for its end.
        if (wire.framed or wire.ws) and self.rng.random() < 0.1:
            text += b"." * self.rng.randrange(1 << 10, 1 << 18)
        fragments = self.rng.choice([2, 2, 16]) if wire.ws and self.rng.random() < 0.3 else 1
        data = wire.message(text, fragments)
        if self.rng.random() < 0.2:
            cut = self.rng.randrange(1, len(data))
            data, self.held_back = data[:cut], data[cut:]
        self.conn.send(data)
        self.sent[self.seq] = f
        self.next_message = f + self.rng.randrange(3, 20)

    def arrived(self, data):
        self.stream += data
        for number in re.findall(rb"m(\d{6});", self.stream):
            self.delivered += self.sent.pop(int(number), None) is not None
        self.stream = self.stream[-8:]

    def gone(self, f):
        """The game's disconnect event for the client."""
        if self.leaves:
            self.leaves -= 1
        elif self.state == "in":
            self.storm.left = True


# --- The storm ---------------------------------------------------------------------------------

class Storm:
    def __init__(self, args):
        self.args = args
        self.start = time.time()
        self.found = {}
        self.violations = 0
        self.frames = 0
        self.log = open(args.log, "a") if args.log else None

    def note(self, text):
        if self.log:
            self.log.write(text + "\n")
            self.log.flush()

    def violation(self, rule, what):
        after = time.time() - self.start
        self.violations += 1
        self.round_broken = True
        self.found.setdefault(rule, (after, self.round))
        line = "VIOLATION %s round %d frame %d after %.0f s: %s" % (rule, self.round, self.frame, after, what)
        say(line)
        self.note(line)
        for recent in self.recent[-6:]:
            say("   ", recent)

    # poll bookkeeping
    def watch(self, conn):
        self.conns[conn.fd] = conn
        self.poller.register(conn.fd, conn.events() or select.POLLIN)

    def rewatch(self, conn):
        if conn.fd in self.conns and not conn.closed:
            self.poller.modify(conn.fd, conn.events())

    def unwatch(self, conn):
        if self.conns.get(conn.fd) is conn:
            del self.conns[conn.fd]
            self.poller.unregister(conn.fd)

    def over(self):
        return time.time() - self.start >= self.args.seconds

    def run(self):
        say("port", 0)
        number = 0
        while not self.over():
            self.play_round(number)
            number += 1
            if self.violations and not self.args.keep_going:
                break
        for rule, (after, round_number) in sorted(self.found.items(), key=lambda item: item[1]):
            say("found %s after %.0f s (round %d)" % (rule, after, round_number))
        if self.violations:
            say("violations", self.violations)
        else:
            say("clean %d rounds %d frames" % (number, self.frames))

    def play_round(self, number):
        rng = random.Random("%d/%d" % (self.args.seed, number))
        self.round, self.frame, self.round_broken = number, 0, False
        self.server, kind, raw = rng.choice(SERVERS)
        self.wire = Wire(kind, raw)
        self.places = rng.choice([2, 4, 16, 64, 200])
        addresses = rng.choice([1, 2, 4, 16, 64])
        crowd = min(rng.choice([self.places, 2 * self.places, 4 * self.places, 400]), 600)
        # Peers that ask for large answers get the send total into the
        # memory bound: fewer rounds have them, so the rest have a tight one.
        weights = [rng.choice([0, 0, 0, 1, 2] if b == "deaf" else [0, 1, 1, 2, 4]) for b in BEHAVIOURS]
        if self.args.mix:
            weights = [int(b in self.args.mix.split(",")) for b in BEHAVIOURS]
        if not any(weights):
            weights[0] = 1
        self.vanish = rng.choice([0, 0.002, 0.02])
        # Peers that join as members come at the round's pace (slower on
        # small servers); newcomers that do not join are held below half the
        # places a second, so that a client is not outrun for a stale place.
        pace = rng.choice([0.1, 0.4, 1.0])
        self.joiners = pace * (1 if self.places >= 16 else 0.1)
        self.arrivals = pace * min(self.places / 120, 0.5)
        self.tokens = 0.0
        frames = rng.randrange(600, 1800)
        self.port = free_port()
        self.conns, self.poller = {}, select.poll()
        self.recent, self.joined, self.left = [], False, False
        self.asked_big = False
        self.spawned, self.most_held = {}, 0
        mix = " ".join("%s:%d" % (b, w) for b, w in zip(BEHAVIOURS, weights) if w)
        head = ("round %d: %s server, %d places, %d addresses, %d connections at most, pace %.1f, %s, vanish %.3f, "
                "%d frames" % (number, self.server, self.places, addresses, crowd, pace, mix, self.vanish, frames))
        say(head)
        self.note(head)
        game = Game(self, kind, raw)
        if not game.started():
            return self.violation("alive", "the game did not start its server")
        client = Client(self, rng)
        peers, base = [], None
        try:
            while self.frame < frames and not (self.round_broken and not self.args.keep_going) and not self.over():
                for fd, mask in self.poller.poll(5):
                    if fd == game.fd:
                        game.read()
                    elif fd in self.conns:
                        self.conns[fd].ready(mask)
                game.sample()
                for line in game.take_lines():
                    base = self.line(line, game, client, base)
                    if line.startswith("@F"):
                        peers = self.next_frame(rng, client, peers, weights, addresses, crowd)
                if not game.alive():
                    break
        finally:
            for peer in peers:
                peer.end()
            if client.conn:
                client.conn.close()
            game.end()
        self.frames += self.frame
        summary = ("round %d over at frame %d: the client got in %d times (%d tries, %d refused), %d messages "
                   "delivered; %s; most held past the start %.1f MB, most console lines in a second %d" % (
                       number, self.frame, client.joins, client.tries, client.refusals, client.delivered,
                       " ".join("%s %d" % item for item in sorted(self.spawned.items())),
                       self.most_held / 1048576, max(game.windows.values(), default=0)))
        say(summary)
        self.note(summary)

    def line(self, line, game, client, base):
        if line.startswith("@F"):
            _, frame, micros, held = line.split()[:4]
            self.frame, held = int(frame), int(float(held))
            game.frame_time(int(float(micros)))
            if base is None:
                base = held
            self.most_held = max(self.most_held, held - base)
            bound = PENDING_TOTAL + self.places * PER_PLACE + FRAME_MARGIN + (SEND_TOTAL if self.asked_big else 0)
            if held - base > bound:
                self.violation("memory", "the heap holds %d bytes past the round's start (bound %d)" %
                               (held - base, bound))
                base = held  # once per excess
            self.recent = self.recent[-20:]
        elif line.startswith("@J"):
            self.joined = True
        elif line.startswith("@X"):
            client.gone(self.frame)
        elif line.startswith("@L"):
            client.arrived(base64.b64decode(line.split()[2]) if len(line.split()) > 2 else b"")
        else:
            game.console_line(line)
            self.recent.append(line[:160])
        return base

    def next_frame(self, rng, client, peers, weights, addresses, crowd):
        client.frame(self.frame)
        alive = []
        for peer in peers:
            if self.frame < peer.due or peer.step():
                alive.append(peer)
            else:
                peer.end()
        members = sum(p.member for p in alive)
        open_conns = sum(not c.closed for p in alive for c in p.conns)
        self.tokens = min(self.tokens + self.arrivals, max(self.places, 4))
        for member in (True, False):
            kinds = [b for b in BEHAVIOURS if (b in MEMBERS or self.server == "raw") == member]
            chances = [weights[BEHAVIOURS.index(b)] for b in kinds]
            rate = self.joiners if member else self.tokens
            for _ in range(int(rate) + (rng.random() < rate % 1)):
                if not any(chances) or open_conns >= crowd or (member and members >= self.places - 1):
                    break
                if not member and self.tokens < 1:
                    break
                behaviour = rng.choices(kinds, chances)[0]
                if self.server == "raw" and behaviour == "flood":
                    behaviour = "idle"
                self.asked_big |= behaviour == "deaf"
                self.spawned[behaviour] = self.spawned.get(behaviour, 0) + 1
                source = "127.0.0.%d" % (2 + rng.randrange(addresses))
                alive.append(Peer(self, behaviour, source, random.Random(rng.random())))
                members += member
                open_conns += len(alive[-1].conns) or 1
                if not member:
                    self.tokens -= 1
        return alive


class Game:
    """The program under the storm: its lines, its main thread, its end."""

    def __init__(self, storm, kind, raw):
        self.storm = storm
        self.folder = tempfile.mkdtemp(prefix="peerstorm-")
        env = dict(os.environ, STORM_KIND=str(kind), STORM_RAW=str(raw), STORM_PORT=str(storm.port),
                   STORM_PLACES=str(storm.places), SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy",
                   XDG_DATA_HOME=self.folder)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        self.process = subprocess.Popen([storm.args.ravlin, "-game", storm.args.game], env=env, cwd=self.folder,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.fd = self.process.stdout.fileno()
        os.set_blocking(self.fd, False)
        storm.poller.register(self.fd, select.POLLIN)
        self.pending, self.lines, self.server = b"", [], False
        self.last_frame = time.time()
        self.windows = {}       # second of game time -> console lines in it
        self.waiting_lines = 0  # console lines not yet given a time
        self.blocking_fds = {}

    def read(self):
        try:
            chunk = os.read(self.fd, 1 << 16)
        except BlockingIOError:
            return
        if not chunk:
            self.storm.poller.unregister(self.fd)
            self.fd = -1
            return
        *whole, self.pending = (self.pending + chunk).split(b"\n")
        self.lines += [line.decode(errors="replace") for line in whole]

    def take_lines(self):
        lines, self.lines = self.lines, []
        for line in lines:
            if line.startswith("@S"):
                self.server = True
        return [line for line in lines if self.server]

    def started(self):
        end = time.time() + 120
        seen = []
        while not self.server and time.time() < end and self.process.poll() is None:
            if self.storm.poller.poll(100):
                self.read()
            seen = (seen + self.lines)[-8:]
            self.take_lines()
        if not self.server:
            say("    the game's status: %s; its last lines:" % self.process.poll())
            for line in seen + [self.pending.decode(errors="replace")]:
                say("   ", line[:200])
        return self.server

    def console_line(self, line):
        if "AddressSanitizer" in line or "runtime error" in line or "LeakSanitizer" in line:
            self.storm.violation("alive", "sanitizer: " + line)
        self.waiting_lines += 1

    def frame_time(self, micros):
        self.last_frame = time.time()
        second = micros // 1000000
        self.windows[second] = self.windows.get(second, 0) + self.waiting_lines
        self.waiting_lines = 0
        both = self.windows[second] + self.windows.get(second - 1, 0)
        if both > 2 * LINES_PER_SECOND:
            self.storm.violation("lines", "%d console lines in game seconds %d and %d (at most %d a second)" %
                                 (both, second - 1, second, LINES_PER_SECOND))
            self.windows[second] = -(1 << 30)  # once

    def alive(self):
        if self.process.poll() is not None:
            self.storm.violation("alive", "the game ended (status %s)" % self.process.returncode)
            return False
        if time.time() - self.last_frame > FRAME_SILENCE:
            self.storm.violation("alive", "no frame for %.0f s" % FRAME_SILENCE)
            return False
        return True

    def sample(self):
        """Where the main thread waits, when it waits in the kernel."""
        pid = self.process.pid
        try:
            with open("/proc/%d/syscall" % pid) as f:
                fields = f.read().split()
        except OSError:
            return
        if not fields or not fields[0].isdigit():
            return
        call, args = int(fields[0]), [int(x, 16) for x in fields[1:7]]
        if call in POLL_CALLS:
            timeout = args[2] if call == 7 else None
            if call == 7 and timeout != 0:
                self.storm.violation("no-wait", "the main thread waits in poll (time-out %d ms)" %
                                     (timeout if timeout < 1 << 31 else timeout - (1 << 64)))
            elif call in (23, 270, 271):
                self.storm.violation("no-wait", "the main thread waits in %s" % POLL_CALLS[call])
        elif call in SOCKET_CALLS and self.blocking_socket(pid, args[0]):
            self.storm.violation("no-wait", "the main thread waits in %s on a blocking socket" % SOCKET_CALLS[call])

    def blocking_socket(self, pid, fd):
        try:
            if not os.readlink("/proc/%d/fd/%d" % (pid, fd)).startswith("socket:"):
                return False
            with open("/proc/%d/fdinfo/%d" % (pid, fd)) as f:
                flags = int(f.read().split("flags:")[1].split()[0], 8)
            return not flags & os.O_NONBLOCK
        except (OSError, IndexError, ValueError):
            return False

    def end(self):
        if self.fd >= 0:
            self.storm.poller.unregister(self.fd)
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        rest = self.process.stdout.read() or b""
        for line in (self.pending + rest).decode(errors="replace").split("\n"):
            if "AddressSanitizer" in line or "runtime error" in line:
                self.storm.violation("alive", "sanitizer: " + line)
        self.process.stdout.close()
        subprocess.run(["rm", "-rf", self.folder])


def free_port():
    s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    s.bind(("::", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ravlin", required=True)
    parser.add_argument("--game", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=45)
    parser.add_argument("--keep-going", action="store_true")
    parser.add_argument("--log")
    parser.add_argument("--mix", help="only these behaviours (comma-separated), to look at one closely")
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    Storm(args).run()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The far end of the networking tests, written from the byte tables alone.

Every mode prints "port N" first (the port it listens on, or 0) and then
one line per thing it saw, so a test can read both.

  serve      framed TCP server: greeting, answer check, confirmation, then
             three packets in one write, one packet split over three writes,
             an echo of the game's first packet, and a close.
             --confirm-bad sends a wrong confirmation; --silent greets never.
  connect    framed TCP clients to --port: --clients N connect at once and
             answer (--answer-size sets the answer's third word); each
             accepted client sends --send TEXT and prints what comes back.
  raw        sends --send TEXT unframed to --port over TCP and waits.
  hostile    random bytes, a huge announced size and idle connections to --port.
  udp        prints every datagram that arrives, in hex, until it is ended
             (SIGTERM: it prints what is still waiting first) or --seconds
             pass without one.
  udpsend    sends --send TEXT framed, then "raw" unframed, to --port over UDP,
             again and again until it is ended or --seconds pass (the game
             may not listen yet).
  free       prints a TCP port that nobody listens on and ends.
"""
import argparse
import os
import random
import select
import signal
import socket
import struct
import sys
import time

PACKET_MAGIC = 0xDEADC0DE
GREETING = b"VX:Studio-Connect\x00"
ANSWER = (0xCAFEBABE, 0xDEADB00B)
CONFIRMATION = struct.pack("<III", 0xDEAFBEAD, 0xF00DBEEB, 12)
BYE = b"VX:BYE"


def say(*parts):
    print(*parts, flush=True)


def framed(payload):
    return struct.pack("<III", PACKET_MAGIC, 12, len(payload)) + payload


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return data
        data += chunk
    return data


def read_packet(conn):
    header = read_exact(conn, 12)
    if len(header) < 12:
        return None
    magic, size, length = struct.unpack("<III", header)
    if magic != PACKET_MAGIC or size != 12:
        return None
    return read_exact(conn, length)


def text_of(payload):
    return payload.split(b"\x00")[0].decode(errors="replace")


def listener(family=socket.AF_INET6, kind=socket.SOCK_STREAM):
    s = socket.socket(family, kind)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("::" if family == socket.AF_INET6 else "127.0.0.1", 0))
    if kind == socket.SOCK_STREAM:
        s.listen(8)
    say("port", s.getsockname()[1])
    return s


def serve(args):
    s = listener()
    s.settimeout(args.seconds)
    conn, peer = s.accept()
    say("accepted")
    if args.silent:
        time.sleep(args.seconds)
        return
    conn.sendall(GREETING)
    answer = read_exact(conn, 16)
    words = struct.unpack("<IIII", answer)
    say("answer", " ".join("%08X" % w for w in words))
    conn.sendall(b"\x00" * 12 if args.confirm_bad else CONFIRMATION)
    if args.confirm_bad:
        time.sleep(1)
        return
    conn.sendall(framed(b"one\x00") + framed(b"two\x00") + framed(b"three\x00"))
    split = framed(b"split\x00")
    for piece in (split[:5], split[5:14], split[14:]):
        time.sleep(0.2)
        conn.sendall(piece)
    conn.settimeout(args.seconds)
    got = read_packet(conn)
    say("game sent", text_of(got) if got is not None else "nothing")
    conn.sendall(framed(b"echo:" + (got or b"")))
    time.sleep(0.5)
    conn.close()
    say("closed")


def connect_once(port, seconds):
    deadline = time.time() + seconds
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=seconds)
        except OSError:
            if time.time() > deadline:
                raise
            time.sleep(0.05)


def connect(args):
    say("port", 0)
    conns = []
    for i in range(args.clients):
        conn = connect_once(args.port, args.seconds)
        first = read_exact(conn, len(GREETING))
        if first == GREETING:
            say("client", i, "greeted")
        elif first[:6] == BYE:
            say("client", i, "bye")
            conn.close()
            continue
        else:
            say("client", i, "got", first.hex())
            continue
        conn.sendall(struct.pack("<IIII", ANSWER[0], ANSWER[1], args.answer_size, 0))
        confirmation = read_exact(conn, 12)
        say("client", i, "confirmed" if confirmation == CONFIRMATION else "refused")
        conns.append((i, conn))
    for i, conn in conns:
        conn.sendall(framed(args.send.encode() + b"\x00"))
        got = read_packet(conn)
        say("client", i, "got", text_of(got) if got is not None else "nothing")
    time.sleep(0.3)
    for i, conn in conns:
        conn.close()
        say("client", i, "closed")


def raw(args):
    say("port", 0)
    conn = connect_once(args.port, args.seconds)
    greeting = read_exact(conn, len(GREETING))
    say("greeted" if greeting == GREETING else "not greeted")
    conn.sendall(args.send.encode())
    time.sleep(1)
    conn.close()


def handshake(conn):
    greeting = read_exact(conn, len(GREETING))
    conn.sendall(struct.pack("<IIII", ANSWER[0], ANSWER[1], 16, 0))
    return greeting == GREETING and read_exact(conn, 12) == CONFIRMATION


def hostile(args):
    """Junk after the handshake, a crowd of idle connections, then a normal
    client that must still get in and be answered."""
    say("port", 0)
    rng = random.Random(args.seed)
    keep = []
    for junk in (bytes(rng.randrange(256) for _ in range(4096)), struct.pack("<III", PACKET_MAGIC, 12, 0xFFFFFFFF)):
        conn = connect_once(args.port, args.seconds)
        handshake(conn)
        conn.sendall(junk)
        keep.append(conn)
    say("junk sent")
    pending = set()
    for _ in range(args.idle):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", args.port))
        pending.add(s)
        keep.append(s)
    deadline = time.time() + args.seconds
    while pending and time.time() < deadline:
        _, writable, _ = select.select([], list(pending), [], 0.2)
        pending.difference_update(writable)
    say("idle", args.idle - len(pending))
    conn = connect_once(args.port, args.seconds)
    say("normal", "confirmed" if handshake(conn) else "refused")
    conn.sendall(framed(b"done\x00"))
    got = read_packet(conn)
    say("normal got", text_of(got) if got is not None else "nothing")
    for s in keep + [conn]:
        s.close()


def udpsend(args):
    say("port", 0)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    say("from", s.getsockname()[1])
    end = time.time() + args.seconds
    while time.time() < end:
        s.sendto(framed(args.send.encode() + b"\x00"), ("127.0.0.1", args.port))
        time.sleep(0.05)
        s.sendto(b"raw\x00", ("127.0.0.1", args.port))
        time.sleep(0.2)


def free(args):
    listener().close()


def udp(args):
    s = listener(socket.AF_INET6, socket.SOCK_DGRAM)
    ended = []
    signal.signal(signal.SIGTERM, lambda *_: ended.append(True))
    idle = time.time() + args.seconds
    while not ended and time.time() < idle:
        if select.select([s], [], [], 0.05)[0]:
            data, peer = s.recvfrom(65536)
            say("datagram", data.hex(), "from", peer[0])
            idle = time.time() + args.seconds
    # What the game sent before it ended is already queued here (loopback).
    s.setblocking(False)
    try:
        while True:
            data, peer = s.recvfrom(65536)
            say("datagram", data.hex(), "from", peer[0])
    except BlockingIOError:
        say("done")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["serve", "connect", "raw", "hostile", "udp", "udpsend", "free"])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--clients", type=int, default=1)
    parser.add_argument("--answer-size", type=int, default=16)
    parser.add_argument("--send", default="hello")
    parser.add_argument("--confirm-bad", action="store_true")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--idle", type=int, default=200)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    globals()[args.mode](args)


if __name__ == "__main__":
    sys.exit(main())

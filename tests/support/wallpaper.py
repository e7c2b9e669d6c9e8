#!/usr/bin/env python3
"""The live-wallpaper companion of the tests: listens on 127.0.0.1 (port
38183, or --port; 0 picks one), takes one game connection and talks in
4-byte little-endian lengths followed by JSON text.

Prints "port N" first, then "recv TEXT" for each message from the game and
"sent TEXT" for each it sends. After the game connects it plays --script, a
file of lines, each one of:
  send JSON          one message in one write
  split JSON         one message in two writes 0.2 s apart, cut mid-text
  pair JSON JSON     two messages in one write
  raw HEX            bytes as they are
  wait TEXT          until a message from the game contains TEXT (10 s at most)
  sleep SECONDS
  flood SECONDS      small messages as fast as the game takes them, until the
                     game goes ("flood ended: game gone") or SECONDS pass
                     ("flood ended: time up")
Then it keeps printing until the game goes or --seconds pass.
"""
import argparse
import select
import socket
import struct
import sys
import time


def say(*parts):
    print(" ".join(str(p) for p in parts), flush=True)


def message(text):
    data = text.encode()
    return struct.pack("<I", len(data)) + data


class Link:
    def __init__(self, conn):
        self.conn = conn
        self.held = b""
        self.seen = []

    def pump(self, seconds):
        ready, _, _ = select.select([self.conn], [], [], seconds)
        if not ready:
            return True
        try:
            data = self.conn.recv(65536)
        except OSError:
            return False
        if not data:
            return False
        self.held += data
        while len(self.held) >= 4:
            n = struct.unpack("<I", self.held[:4])[0]
            if len(self.held) < 4 + n:
                break
            text = self.held[4:4 + n].decode(errors="replace")
            self.held = self.held[4 + n:]
            self.seen.append(text)
            say("recv", text)
        return True

    def wait(self, what, seconds=10):
        end = time.time() + seconds
        while time.time() < end:
            if any(what in text for text in self.seen):
                return
            if not self.pump(0.05):
                return


def flood(conn, seconds):
    block = message('{"type":"x"}') * 4096
    end = time.time() + seconds
    result = "time up"
    conn.setblocking(False)
    while time.time() < end and result == "time up":
        readable, writable, _ = select.select([conn], [conn], [], 0.2)
        try:
            if readable and not conn.recv(65536):
                result = "game gone"
            if writable:
                conn.send(block)
        except BlockingIOError:
            pass
        except OSError:
            result = "game gone"
    conn.setblocking(True)
    say("flood ended:", result)


def play(link, line):
    verb, _, rest = line.partition(" ")
    if verb == "send":
        link.conn.sendall(message(rest))
        say("sent", rest)
    elif verb == "split":
        data = message(rest)
        cut = len(data) // 2
        link.conn.sendall(data[:cut])
        time.sleep(0.2)
        link.conn.sendall(data[cut:])
        say("sent", rest)
    elif verb == "pair":
        first, second = rest.split(" ", 1) if rest.startswith("{") else (rest, "")
        depth, at = 0, 0
        for at, ch in enumerate(rest):
            depth += ch == "{"
            depth -= ch == "}"
            if depth == 0:
                break
        first, second = rest[:at + 1], rest[at + 1:].strip()
        link.conn.sendall(message(first) + message(second))
        say("sent", first)
        say("sent", second)
    elif verb == "raw":
        link.conn.sendall(bytes.fromhex(rest))
    elif verb == "wait":
        link.wait(rest)
    elif verb == "flood":
        flood(link.conn, float(rest))
    elif verb == "sleep":
        end = time.time() + float(rest)
        while time.time() < end and link.pump(0.05):
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=38183)
    parser.add_argument("--script", default="")
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(2)
    say("port", server.getsockname()[1])
    server.settimeout(args.seconds)
    try:
        conn, _ = server.accept()
    except socket.timeout:
        say("nobody came")
        return
    say("connected")
    link = Link(conn)
    lines = open(args.script).read().splitlines() if args.script else []
    for line in lines:
        if line.strip():
            play(link, line.strip())
    end = time.time() + args.seconds
    while time.time() < end and link.pump(0.05):
        pass
    say("gone")


if __name__ == "__main__":
    main()

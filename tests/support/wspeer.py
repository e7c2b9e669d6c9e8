#!/usr/bin/env python3
"""The far end of the WebSocket tests, on 127.0.0.1.

Every mode prints "port N" first and then one line per thing it saw.

  serve     an echo server (python-websockets): each message comes back with
            its own type. Paths: /missing answers 404 with a two-line body,
            /fragments first sends a text message in three fragments,
            /close closes with 1001 after the first message.
  client    joins the game's server at --port: with --handshake it answers
            the greeting (inside binary frames) and sends --send TEXT as a
            framed packet; else it sends --text TEXT as a text message and
            --send TEXT as a binary one. Prints what comes back.
  frames    speaks raw bytes to the game's raw server at --port: the RFC
            sample key, a one-byte ping, two fragments, a frame split over
            two writes, a frame announcing 2^63 bytes.
  hostile   a 1 MB upgrade head, a lower-case Connection header and
            --idle N half-sent upgrades, then a well-behaved client that
            must still get its echo.
"""
import argparse
import asyncio
import http
import os
import socket
import struct
import sys
import time

# The Debian package's modules, for interpreters other than the system's.
sys.path.append("/usr/lib/python3/dist-packages")

GREETING = b"VX:Studio-Connect\x00"
ANSWER = struct.pack("<IIII", 0xCAFEBABE, 0xDEADB00B, 16, 0)
RFC_KEY = "dGhlIHNhbXBsZSBub25jZQ=="


def say(*parts):
    print(" ".join(str(p) for p in parts), flush=True)


def framed(payload):
    return struct.pack("<III", 0xDEADC0DE, 12, len(payload)) + payload


def show(message):
    if isinstance(message, str):
        return "text:" + message
    return "binary:" + message.hex()


async def serve(args):
    import logging
    import websockets
    logging.basicConfig(level=logging.ERROR)

    async def request(path, headers):
        if path == "/missing":
            return http.HTTPStatus.NOT_FOUND, [("Content-Type", "text/plain")], b"first line\nsecond line"
        return None

    async def handler(ws, path=None):
        path = path or ws.path
        say("open", path)
        if path == "/fragments":
            await ws.send(["ab", "cd", "ef"])
        try:
            async for message in ws:
                say("got", show(message))
                if path == "/close":
                    await ws.close(1001, "bye")
                    return
                await ws.send(message)
        except websockets.ConnectionClosed as closed:
            say("closed", closed.code)

    async with websockets.serve(handler, "127.0.0.1", 0, process_request=request, max_size=None) as server:
        port = server.sockets[0].getsockname()[1]
        say("port", port)
        await asyncio.sleep(args.seconds)


async def client(args):
    import websockets
    say("port", 0)
    uri = "ws://127.0.0.1:%d%s" % (args.port, args.path)
    for _ in range(600):
        try:
            ws = await websockets.connect(uri)
            break
        except OSError:
            await asyncio.sleep(0.05)
    else:
        say("no server")
        return
    if args.handshake:
        greeting = await ws.recv()
        say("greeting", "ok" if greeting == GREETING else show(greeting))
        await ws.send(ANSWER)
        confirmation = await ws.recv()
        say("confirmation", len(confirmation))
        if args.send:
            await ws.send(framed(args.send.encode()))
    else:
        if args.text:
            await ws.send(args.text)
        if args.send:
            await ws.send(args.send.encode())
    try:
        while True:
            message = await asyncio.wait_for(ws.recv(), args.seconds)
            say("reply", show(message))
    except (asyncio.TimeoutError, websockets.ConnectionClosed):
        pass
    await ws.close()


def connect_raw(port):
    failure = None
    for _ in range(600):
        try:
            return socket.create_connection(("127.0.0.1", port))
        except OSError as error:
            failure = error
            time.sleep(0.05)
    raise SystemExit("no server: %r" % failure)


def upgrade(conn, key=RFC_KEY, connection="Connection: Upgrade"):
    conn.sendall(("GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\n%s\r\n"
                  "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (connection, key)).encode())
    head = b""
    while b"\r\n\r\n" not in head:
        part = conn.recv(4096)
        if not part:
            return head.decode(errors="replace")
        head += part
    return head.decode(errors="replace")


def masked(opcode, payload, fin=True, key=b"\x01\x02\x03\x04"):
    first = (0x80 if fin else 0) | opcode
    n = len(payload)
    if n < 126:
        head = bytes([first, 0x80 | n])
    elif n < 65536:
        head = bytes([first, 0x80 | 126]) + struct.pack(">H", n)
    else:
        head = bytes([first, 0x80 | 127]) + struct.pack(">Q", n)
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


def read_frame(conn):
    def exact(n):
        data = b""
        while len(data) < n:
            part = conn.recv(n - len(data))
            if not part:
                raise EOFError
            data += part
        return data
    head = exact(2)
    n = head[1] & 0x7F
    extra = b""
    if n == 126:
        extra = exact(2)
        n = struct.unpack(">H", extra)[0]
    elif n == 127:
        extra = exact(8)
        n = struct.unpack(">Q", extra)[0]
    return head + extra, exact(n)


def frames(args):
    say("port", 0)
    conn = connect_raw(args.port)
    conn.settimeout(args.seconds)
    head = upgrade(conn)
    for line in head.split("\r\n"):
        if line.startswith("Sec-WebSocket-Accept"):
            say("accept", line.split(": ", 1)[1])
    conn.sendall(masked(9, b"Z") + masked(1, b"hello"))
    pong_head, pong = read_frame(conn)
    say("pong", (pong_head + pong).hex())
    conn.sendall(masked(2, b"one-", fin=False) + masked(0, b"two"))
    whole = masked(1, b"split-frame")
    conn.sendall(whole[:5])
    time.sleep(0.3)
    conn.sendall(whole[5:])
    time.sleep(0.3)
    conn.sendall(masked(1, b"after-unknown"))
    try:
        while True:
            fhead, payload = read_frame(conn)
            say("frame", fhead.hex(), len(payload), payload[:16].hex())
            if payload == b"big?":
                break
    except (EOFError, socket.timeout):
        say("no big")
    conn.sendall(bytes([0x82, 0x80 | 127]) + struct.pack(">Q", 1 << 63) + b"\x00\x00\x00\x00")
    try:
        while conn.recv(4096):
            pass
        say("dropped")
    except socket.timeout:
        say("kept")


def hostile(args):
    say("port", 0)
    big = connect_raw(args.port)
    try:
        big.sendall(b"GET / HTTP/1.1\r\n" + b"X-Pad: " + b"a" * (1 << 20) + b"\r\n\r\n")
    except OSError:
        pass
    lower = connect_raw(args.port)
    upgrade_head = upgrade(lower, connection="connection: upgrade")
    say("lower", "answered" if upgrade_head else "refused")
    idle = []
    for _ in range(args.idle):
        conn = connect_raw(args.port)
        conn.sendall(b"GET / HTT")
        idle.append(conn)
        time.sleep(0.02)  # the server takes new connections once a frame
    good = connect_raw(args.port)
    good.settimeout(args.seconds)
    say("good", upgrade(good, connection="Connection: keep-alive, Upgrade").split("\r\n")[0])
    good.sendall(masked(1, b"still-here"))
    try:
        fhead, payload = read_frame(good)
        say("echo", payload.decode())
    except (EOFError, socket.timeout):
        say("no echo")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--path", default="/")
    parser.add_argument("--send", default="")
    parser.add_argument("--text", default="")
    parser.add_argument("--handshake", action="store_true")
    parser.add_argument("--idle", type=int, default=0)
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    if args.mode == "serve":
        asyncio.run(serve(args))
    elif args.mode == "client":
        asyncio.run(client(args))
    elif args.mode == "frames":
        frames(args)
    elif args.mode == "hostile":
        hostile(args)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Hostile WebSocket peers for the bounds tests, on 127.0.0.1 (standard
library only). Prints "port N" first, then one line per thing it saw.

Clients of the game's framed WebSocket server at --port (each finishes by
sending the packet "end", on a fresh connection unless said):
  packed    two messages of --count framed packets of one zero byte each,
            then "end" on the same connection
  pings     --count pings (payloads p0, p1, ...) and a packet, in one write;
            counts the pongs that come back
  close     a close frame (1000) and a packet "after-close" in one write
  lax       one connection per frame that must fail it (rsv1, badreason,
            op3, close1), each between packets "before-SUB" and "after-SUB"
  text      the packet "as-text" in a text frame (its header is no UTF-8)
  bighead   an upgrade request with one 70,000-byte header, in one write
  stale     clients of a raw server: --count of them each deliver one
            message of 1 MB in 16 fragments and stay; then one sends 20
            messages "legit-N" of two fragments each; "end" comes last

Servers for the game's WebSocket client (one connection, --seconds long):
  srv-packed   the framed handshake, two messages of --count one-byte packets,
               then one message of 1.5 MB
  srv-pings    --count pings and a text message "after-pings" in one write;
               counts the pongs
  srv-noread   reads nothing; sends an empty ping every 0.1 s
  srv-junk     the framed handshake, then 4-byte messages that hold no packet
  srv-opcode3  a frame of the reserved opcode 3, then five text messages
               "after", in one write; prints the status of the close it gets
  srv-masked   the same with a masked text frame in front
  srv-errbody  answers the upgrade with 500 and 64 KB of newlines
  srv-badcloses  three connections, each sent a close frame a server must
               not send (close1: one byte, badstatus: 1005, badreason: a
               reason that is not UTF-8) and five text messages "after";
               prints "NAME close STATUS eof" for the close each gets back
"""
import argparse
import base64
import hashlib
import select
import socket
import struct
import sys
import threading
import time

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
ANSWER = struct.pack("<IIII", 0xCAFEBABE, 0xDEADB00B, 16, 0)
CONFIRMATION = struct.pack("<III", 0xDEAFBEAD, 0xF00DBEEB, 12)
GREETING = b"VX:Studio-Connect\x00"


SAYING = threading.Lock()


def say(*parts):
    with SAYING:
        print(" ".join(str(p) for p in parts), flush=True)


def packet(payload):
    return struct.pack("<III", 0xDEADC0DE, 12, len(payload)) + payload


def frame(opcode, payload, mask=True, rsv=0, fin=True):
    n = len(payload)
    head = bytes([(0x80 if fin else 0) | rsv | opcode])
    bit = 0x80 if mask else 0
    if n < 126:
        head += bytes([bit | n])
    elif n < 65536:
        head += bytes([bit | 126]) + struct.pack(">H", n)
    else:
        head += bytes([bit | 127]) + struct.pack(">Q", n)
    if not mask:
        return head + payload
    key = b"\x01\x02\x03\x04"
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


def exact(conn, n):
    data = b""
    while len(data) < n:
        part = conn.recv(n - len(data))
        if not part:
            raise EOFError
        data += part
    return data


def read_frame(conn):
    head = exact(conn, 2)
    n = head[1] & 0x7F
    if n == 126:
        n = struct.unpack(">H", exact(conn, 2))[0]
    elif n == 127:
        n = struct.unpack(">Q", exact(conn, 8))[0]
    key = exact(conn, 4) if head[1] & 0x80 else b"\0\0\0\0"
    payload = exact(conn, n)
    return head[0] & 0x0F, bytes(b ^ key[i % 4] for i, b in enumerate(payload))


def upgrade_request(extra=""):
    return ("GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n%s"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" % extra).encode()


def connect(port):
    for _ in range(1200):
        try:
            return socket.create_connection(("127.0.0.1", port))
        except OSError:
            time.sleep(0.05)
    raise SystemExit("no server")


def read_head(conn):
    """Up to the blank line, byte by byte: what follows stays unread."""
    head = b""
    while not head.endswith(b"\r\n\r\n") and len(head) < (1 << 20):
        part = conn.recv(1)
        if not part:
            break
        head += part
    return head


def framed_open(port, seconds):
    """Upgrades and answers the game's greeting: the connection, ready for packets."""
    conn = connect(port)
    conn.settimeout(seconds)
    conn.sendall(upgrade_request())
    read_head(conn)
    opcode, greeting = read_frame(conn)
    conn.sendall(frame(2, ANSWER))
    read_frame(conn)
    return conn


def closed(conn, seconds):
    """Skips what comes; True once the other end has closed."""
    conn.settimeout(seconds)
    try:
        while conn.recv(65536):
            pass
        return True
    except socket.timeout:
        return False
    except OSError:
        return True


def finish(args):
    conn = framed_open(args.port, args.seconds)
    conn.sendall(frame(2, packet(b"end\x00")))
    time.sleep(0.5)


def packed(args):
    conn = framed_open(args.port, args.seconds)
    message = frame(2, packet(b"\x00") * args.count)
    # "end" behind them on the same connection: delivered after the last of them
    conn.sendall(message + message + frame(2, packet(b"end\x00")))
    say("sent", 2 * args.count)
    time.sleep(0.5)
    return True


def count_pongs(conn, seconds):
    pongs, last = 0, b""
    conn.settimeout(seconds)
    try:
        while True:
            opcode, payload = read_frame(conn)
            if opcode == 10:
                pongs, last = pongs + 1, payload
    except (socket.timeout, EOFError, OSError):
        pass
    return pongs, last


def pings(args):
    conn = framed_open(args.port, args.seconds)
    flood = b"".join(frame(9, b"p%d" % i) for i in range(args.count))
    conn.sendall(flood + frame(2, packet(b"after-pings\x00")))
    pongs, last = count_pongs(conn, 3)
    say("pongs", pongs, "last", last.decode(errors="replace"))


def close(args):
    conn = framed_open(args.port, args.seconds)
    conn.sendall(frame(8, b"\x03\xe8") + frame(2, packet(b"after-close\x00")))
    opcode, payload = read_frame(conn)
    say("reply", opcode, payload.hex())
    say("eof" if closed(conn, args.seconds) else "open")


BAD = {
    "rsv1": frame(2, packet(b"rsv1\x00"), rsv=0x40),
    "badreason": frame(8, b"\x03\xe8\xff"),
    "op3": frame(3, packet(b"op3\x00")),
    "close1": frame(8, b"\x03"),
}


def lax(args):
    for name, bad in BAD.items():
        conn = framed_open(args.port, args.seconds)
        conn.sendall(frame(2, packet(b"before-%s\x00" % name.encode())))
        time.sleep(0.2)
        try:
            conn.sendall(bad + frame(2, packet(b"after-%s\x00" % name.encode())))
            opcode, payload = read_frame(conn)
            code = struct.unpack(">H", payload[:2])[0] if opcode == 8 and len(payload) >= 2 else -1
        except (EOFError, OSError):
            opcode, code = -1, -1
        say(name, "close", code, "eof" if closed(conn, args.seconds) else "open")


def fragmented(payload, pieces):
    """A binary message in `pieces` frames."""
    step = -(-len(payload) // pieces)
    parts = [payload[i:i + step] for i in range(0, len(payload), step)]
    return b"".join(frame(0 if i else 2, part, fin=i == len(parts) - 1) for i, part in enumerate(parts))


def raw_open(port):
    conn = connect(port)
    conn.sendall(upgrade_request())
    read_head(conn)
    return conn


def stale(args):
    """--count clients of a raw server that each deliver one fragmented
    message of 1 MB and stay; then one that sends 20 messages in two
    fragments each ("legit-N")."""
    idle = []
    for i in range(args.count):
        idle.append(raw_open(args.port))
        idle[-1].sendall(fragmented(b"\0" * (1 << 20), 16))
        time.sleep(0.1)
    conn = raw_open(args.port)
    for i in range(20):
        conn.sendall(fragmented(b"legit-%d\0" % i, 2))
        time.sleep(0.05)
    say("sent", 20)
    time.sleep(1)
    raw_open(args.port).sendall(frame(2, b"end\0"))
    time.sleep(0.5)
    return True


def text(args):
    conn = framed_open(args.port, args.seconds)
    conn.sendall(frame(1, packet(b"as-text\x00")))
    time.sleep(0.2)


def bighead(args):
    conn = connect(args.port)
    conn.settimeout(args.seconds)
    conn.sendall(upgrade_request("X-Big: " + "b" * 70000 + "\r\n"))
    head = read_head(conn)
    say("answer", repr(head.split(b"\r\n", 1)[0].decode(errors="replace")))
    say("eof" if closed(conn, args.seconds) else "open")


def accept_upgrade(conn):
    request = read_head(conn).decode(errors="replace")
    key = [l.split(":", 1)[1].strip() for l in request.split("\r\n") if l.lower().startswith("sec-websocket-key")]
    accept = base64.b64encode(hashlib.sha1(key[0].encode() + GUID).digest()).decode()
    return ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: %s\r\n\r\n" % accept).encode()


def srv_packed(conn, args):
    conn.sendall(accept_upgrade(conn) + frame(2, GREETING, mask=False))
    read_frame(conn)
    conn.sendall(frame(2, CONFIRMATION, mask=False))
    message = frame(2, packet(b"\x00") * args.count, mask=False)
    conn.sendall(message + message + frame(2, b"\x00" * (3 << 19), mask=False))
    say("sent")
    closed(conn, args.seconds)


def srv_pings(conn, args):
    flood = b"".join(frame(9, b"p%d" % i, mask=False) for i in range(args.count))
    conn.sendall(accept_upgrade(conn) + flood + frame(1, b"after-pings", mask=False))
    pongs, last = count_pongs(conn, 3)
    say("pongs", pongs, "last", last.decode(errors="replace"))


def srv_noread(conn, args):
    conn.sendall(accept_upgrade(conn))
    end = time.time() + args.seconds
    while time.time() < end:
        try:
            conn.send(frame(9, b"", mask=False))
        except OSError:
            say("closed")
            return
        time.sleep(0.1)


def srv_junk(conn, args):
    conn.sendall(accept_upgrade(conn) + frame(2, GREETING, mask=False))
    read_frame(conn)
    conn.sendall(frame(2, CONFIRMATION, mask=False))
    junk = frame(2, b"JUNK", mask=False) * 64
    end = time.time() + args.seconds
    while time.time() < end:
        conn.sendall(junk)
        time.sleep(0.005)


def refused_frame(conn, args, bad, *name):
    conn.sendall(accept_upgrade(conn) + bad + frame(1, b"after", mask=False) * 5)
    try:
        opcode, payload = read_frame(conn)
        code = struct.unpack(">H", payload[:2])[0] if opcode == 8 and len(payload) >= 2 else -1
    except (EOFError, OSError):
        code = -1
    say(*name, "close", code, "eof" if closed(conn, args.seconds) else "open")


def srv_opcode3(conn, args):
    refused_frame(conn, args, frame(3, b"xx", mask=False))


def srv_masked(conn, args):
    refused_frame(conn, args, frame(1, b"masked"))


BAD_CLOSES = [("close1", b"\x03"), ("badstatus", b"\x03\xed"), ("badreason", b"\x03\xe8\xff")]


def srv_badcloses(listener, args):
    """One connection for each close frame a server must not send, served
    together (the game connects them one after another); prints the status
    the game's client closes with."""
    served = []
    for name, payload in BAD_CLOSES:
        conn, _ = listener.accept()
        conn.settimeout(args.seconds)
        served.append(threading.Thread(target=refused_frame, args=(conn, args, frame(8, payload, mask=False), name)))
        served[-1].start()
    for thread in served:
        thread.join()


def srv_errbody(conn, args):
    read_head(conn)
    body = b"\n" * 65536
    conn.sendall(b"HTTP/1.1 500 Oops\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
    closed(conn, args.seconds)


SERVERS = {"srv-packed": srv_packed, "srv-pings": srv_pings, "srv-noread": srv_noread, "srv-errbody": srv_errbody,
           "srv-junk": srv_junk, "srv-opcode3": srv_opcode3, "srv-masked": srv_masked}
LISTENERS = {"srv-badcloses": srv_badcloses}
CLIENTS = {"stale": stale, "packed": packed, "pings": pings, "close": close, "lax": lax, "text": text, "bighead": bighead}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--seconds", type=float, default=30)
    args = parser.parse_args()
    if args.mode in SERVERS or args.mode in LISTENERS:
        listener = socket.socket()
        if args.mode == "srv-noread":  # accepted connections inherit it
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        say("port", listener.getsockname()[1])
        listener.settimeout(120)
        if args.mode in LISTENERS:
            LISTENERS[args.mode](listener, args)
            return
        conn, _ = listener.accept()
        conn.settimeout(args.seconds)
        try:
            SERVERS[args.mode](conn, args)
        except (OSError, EOFError) as error:
            say("error", error)
        return
    say("port", 0)
    try:
        if CLIENTS[args.mode](args):
            return
    except (OSError, EOFError) as error:
        say("error", error)
    finish(args)


if __name__ == "__main__":
    main()

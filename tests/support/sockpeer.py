#!/usr/bin/env python3
"""Hostile peers for the socket bounds tests, on 127.0.0.1. Each mode prints
"port N" first (the port it listens on, or 0), then what it saw.

  udp-empty   --port P: once P is bound, sends framed "d0", an empty datagram,
              then framed "d1" to "d5".
  rudp-badcrc --port P --count N: once P is bound, N reliable datagrams with a
              wrong CRC.
  rudp-acks   listens for the game's reliable datagrams "a" and "b", then
              acknowledges "a" first in a short acknowledgement and "b" at
              position 255 of a long one; prints "resent X" for each datagram
              that comes again within --seconds.
  flood       --port P --clients K --seconds S: K framed clients that send
              empty packets as fast as they can for S seconds.
  liar        framed server: handshake, then a header announcing 100 MB.
  junk        --port P --clients K --seconds S: K framed clients that send 16
              bytes that are no packet every millisecond.
  connflood   --port P --clients K --seconds S: K framed clients at a time,
              each closing once its handshake is through, then made again.
  deaf        a stream server that accepts and never reads, for --seconds.
  udp-echo    answers each datagram with "echo" and a zero, for --seconds.
  holdslots   --port P --hold K --addresses A --seconds S: K idle connections
              from each of A addresses (127.0.0.2 on), each made again as soon
              as the server drops it; from 2 s after the server first takes
              one, a normal client (from 127.0.0.1) tries every second and
              says "legit in" or "legit out" each time; once in, it looks for
              keep-alive on the server's end. --ws: a WebSocket server; the
              normal client's try is the upgrade.
  bigonce     --port P --clients K --seconds S: K framed clients that each send
              one packet of 1 MB, header included, then stay idle for S
              seconds; --ws: clients of a raw WebSocket server, each sending a
              message of 1 MB less 16 bytes in --fragments frames.
  partial     --port P --clients K: K framed clients that each send all but the
              last byte of a packet of 1 MB and stay, then one that sends 20
              packets "legit-N", each cut across two writes, then "end".
  noread      --port P --clients K --count N: K framed clients that each send
              one packet and never read, then a client that sends N packets,
              reading the answer to each before the next ("reader got N").
"""
import argparse
import socket
import struct
import subprocess
import sys
import threading
import time
import zlib

from peerstorm import ws_frame

PACKET_MAGIC = 0xDEADC0DE
GREETING = b"VX:Studio-Connect\x00"
ANSWER = struct.pack("<IIII", 0xCAFEBABE, 0xDEADB00B, 16, 0)
CONFIRMATION = struct.pack("<III", 0xDEAFBEAD, 0xF00DBEEB, 12)


def say(*parts):
    print(*parts, flush=True)


def framed(payload):
    return struct.pack("<III", PACKET_MAGIC, 12, len(payload)) + payload


def rudp(kind, ident, body):
    rest = struct.pack("<II", kind, ident) + body
    return struct.pack("<I", ~zlib.crc32(rest) & 0xFFFFFFFF) + rest


def udp_bound(port):
    """Whether something is bound to the UDP port (read from /proc)."""
    for name in ("/proc/net/udp", "/proc/net/udp6"):
        try:
            with open(name) as table:
                for line in list(table)[1:]:
                    if int(line.split()[1].split(":")[1], 16) == port:
                        return True
        except OSError:
            pass
    return False


def wait_udp(port, seconds=60):
    end = time.time() + seconds
    while not udp_bound(port) and time.time() < end:
        time.sleep(0.05)


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return data
        data += chunk
    return data


def connect(port, seconds=60, source="127.0.0.1", receive_buffer=0):
    """A connection once the port listens; `receive_buffer` set before it connects."""
    end = time.time() + seconds
    while True:
        conn = socket.socket()
        if receive_buffer:
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        conn.settimeout(seconds)
        try:
            conn.bind((source, 0))
            conn.connect(("127.0.0.1", port))
            return conn
        except OSError:
            conn.close()
            if time.time() > end:
                raise
            time.sleep(0.05)


def handshake(conn):
    if read_exact(conn, len(GREETING)) != GREETING:
        return False
    conn.sendall(ANSWER)
    return read_exact(conn, 12) == CONFIRMATION


def udp_empty(a):
    say("port", 0)
    wait_udp(a.port)
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    to = ("127.0.0.1", a.port)
    out.sendto(framed(b"d0\x00"), to)
    out.sendto(b"", to)
    for i in range(1, 6):
        out.sendto(framed(b"d%d\x00" % i), to)
    say("sent")


def rudp_badcrc(a):
    say("port", 0)
    wait_udp(a.port)
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for i in range(a.count):
        datagram = bytearray(rudp(1, 1000 + i, b"x"))
        datagram[0] ^= 0xFF
        out.sendto(bytes(datagram), ("127.0.0.1", a.port))
    say("sent", a.count)


def rudp_acks(a):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    say("port", sock.getsockname()[1])
    sock.settimeout(60)
    ids = {}
    game = None
    while len(ids) < 2:
        data, game = sock.recvfrom(65536)
        kind, ident = struct.unpack("<II", data[4:12])
        if kind == 1:
            ids[data[12:].split(b"\x00")[0].decode()] = ident
    unknown = [1 << 30 | i for i in range(254)]
    ack = lambda first, more: rudp(2, 1 << 31, b"".join(struct.pack("<I", i) for i in first + more))
    sock.sendto(ack([ids["a"]], unknown[:10]), game)
    sock.sendto(ack(unknown, [ids["b"]]), game)
    say("acknowledged")
    end = time.time() + a.seconds
    seen = set()
    while time.time() < end:
        sock.settimeout(max(0.1, end - time.time()))
        try:
            data, _ = sock.recvfrom(65536)
        except socket.timeout:
            break
        kind, ident = struct.unpack("<II", data[4:12])
        for name, known in ids.items():
            if kind == 1 and ident == known and name not in seen:
                seen.add(name)
                say("resent", name)
    say("done")


def junk(a):
    say("port", 0)
    conns = []
    for _ in range(a.clients):
        conn = connect(a.port)
        if handshake(conn):
            conns.append(conn)
    say("junk from", len(conns))
    end = time.time() + a.seconds
    while time.time() < end:
        for conn in conns:
            try:
                conn.send(b"JUNKJUNKJUNKJUNK")
            except OSError:
                pass
        time.sleep(0.001)
    say("done")


def connflood(a):
    say("port", 0)
    end = time.time() + a.seconds
    counts = []

    def run():
        count = 0
        while time.time() < end:
            try:
                conn = connect(a.port)
                count += handshake(conn)
                conn.close()
            except OSError:
                time.sleep(0.01)
        counts.append(count)

    workers = [threading.Thread(target=run) for _ in range(a.clients)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    say("connections", sum(counts))


def deaf(a):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    say("port", server.getsockname()[1])
    server.settimeout(60)
    conn, _ = server.accept()
    time.sleep(a.seconds)
    conn.close()


def udp_echo(a):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    say("port", sock.getsockname()[1])
    end = time.time() + a.seconds
    while time.time() < end:
        sock.settimeout(max(0.1, end - time.time()))
        try:
            _, sender = sock.recvfrom(65536)
        except socket.timeout:
            break
        sock.sendto(b"echo\x00", sender)
        say("answered")


def flood(a):
    say("port", 0)
    conns = []
    for _ in range(a.clients):
        conn = connect(a.port)
        if handshake(conn):
            conn.setblocking(False)
            conns.append(conn)
    say("flooding", len(conns))
    block = framed(b"") * 4096
    end = time.time() + a.seconds
    while time.time() < end:
        for conn in conns:
            try:
                conn.send(block)
            except BlockingIOError:
                pass
            except OSError:
                pass
        time.sleep(0.001)
    for conn in conns:
        conn.close()
    say("done")


def liar(a):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    say("port", server.getsockname()[1])
    server.settimeout(60)
    conn, _ = server.accept()
    conn.sendall(GREETING)
    read_exact(conn, 16)
    conn.sendall(CONFIRMATION)
    conn.sendall(struct.pack("<III", PACKET_MAGIC, 12, 100 << 20))
    say("lied")
    conn.settimeout(30)
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass
    say("closed")


def closed(conn):
    conn.setblocking(False)
    try:
        return conn.recv(64) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def keepalive(port):
    try:
        text = subprocess.run(["ss", "-tnoH", "state", "established", "( sport = :%d )" % port],
                              capture_output=True, text=True, timeout=30).stdout
    except (OSError, subprocess.SubprocessError):
        return "unknown"
    return "yes" if "keepalive" in text else "no"


UPGRADE = (b"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")


def ws_message(payload, fragments):
    """A binary message cut into `fragments` frames."""
    step = -(-len(payload) // fragments)
    pieces = [payload[i:i + step] for i in range(0, len(payload), step)]
    return b"".join(ws_frame(0 if i else 2, piece, i == len(pieces) - 1) for i, piece in enumerate(pieces))


def upgraded(conn):
    conn.sendall(UPGRADE)
    return read_exact(conn, 12) == b"HTTP/1.1 101"


def hold(port, held, count, source):
    """Makes `source`'s idle connections `count` again; whether any is held."""
    held[:] = [c for c in held if not closed(c)]
    while len(held) < count:
        try:
            held.append(connect(port, 2, source))
        except OSError:
            break
    return bool(held)


def legit_try(a, look):
    """Whether a client of another address gets through its handshake, and
    if `look`, whether the server's end carries keep-alive then."""
    keep = None
    try:
        conn = connect(a.port, 2)
        conn.settimeout(5)
        through = upgraded(conn) if a.ws else handshake(conn)
        if through and look:
            keep = keepalive(a.port)
        conn.close()
    except OSError:
        return False, None
    return through, keep


def holdslots(a):
    say("port", 0)
    held = {"127.0.0.%d" % (2 + i): [] for i in range(a.addresses)}
    end = time.time() + a.seconds
    # The tries are timed from the server's start, not the peer's, so that
    # a game slow to start meets as many as a quick one.
    next_try = None
    looked = False
    while time.time() < end:
        listening = [hold(a.port, conns, a.hold, source) for source, conns in held.items()]
        if next_try is None and any(listening):
            next_try = time.time() + 2
        if next_try is not None and time.time() >= next_try:
            next_try = time.time() + 1
            through, keep = legit_try(a, not looked)
            say("legit", "in" if through else "out")
            if keep is not None:
                looked = True
                say("keepalive", keep)
        time.sleep(0.01)


def bigonce(a):
    """Clients that each send one packet of the largest size a stream may
    announce (a WebSocket message of 1 MB in --fragments frames), then stay
    idle until the end."""
    say("port", 0)
    conns = []
    for i in range(a.clients):
        conn = connect(a.port)
        if a.ws:
            upgraded(conn)
            conn.sendall(ws_message(b"\0" * ((1 << 20) - 16), a.fragments))
        else:
            handshake(conn)
            conn.sendall(framed(b"\0" * ((1 << 20) - 12)))
        conns.append(conn)
    say("sent", len(conns))
    time.sleep(a.seconds)


def partial(a):
    """--clients framed clients that each send all but the last byte of a
    packet of 1 MB and stay; then one that sends 20 packets "legit-N", each
    cut across two writes; "end" comes last on a fresh connection."""
    say("port", 0)
    holders = []
    for i in range(a.clients):
        holders.append(connect(a.port))
        handshake(holders[-1])
        holders[-1].sendall(framed(b"\0" * ((1 << 20) - 12))[:-1])
        time.sleep(0.05)
    conn = connect(a.port)
    handshake(conn)
    for i in range(20):
        packet = framed(b"legit-%d\0" % i)
        conn.sendall(packet[:5])
        time.sleep(0.05)
        conn.sendall(packet[5:])
    say("sent", 20)
    time.sleep(1)
    last = connect(a.port)
    handshake(last)
    last.sendall(framed(b"end\0"))
    time.sleep(0.5)


def noread(a):
    """--clients clients that each ask once and never read, then a reader
    that asks --count times, reading each answer before it asks again."""
    say("port", 0)
    deaf = []
    for i in range(a.clients):
        conn = connect(a.port, receive_buffer=4096)
        handshake(conn)
        conn.sendall(framed(b"ask\0"))
        deaf.append(conn)
    say("deaf", len(deaf))
    reader = connect(a.port)
    handshake(reader)
    got = 0
    for i in range(a.count):
        reader.sendall(framed(b"ask\0"))
        header = read_exact(reader, 12)
        if len(header) < 12:
            break
        length = struct.unpack("<III", header)[2]
        if len(read_exact(reader, length)) < length:
            break
        got += 1
    say("reader got", got)
    time.sleep(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--clients", type=int, default=1)
    parser.add_argument("--hold", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--addresses", type=int, default=1)
    parser.add_argument("--fragments", type=int, default=1)
    parser.add_argument("--ws", action="store_true")
    a = parser.parse_args()
    modes = {"udp-empty": udp_empty, "rudp-badcrc": rudp_badcrc, "rudp-acks": rudp_acks, "flood": flood,
             "liar": liar, "holdslots": holdslots, "udp-echo": udp_echo,
             "junk": junk, "connflood": connflood, "deaf": deaf, "bigonce": bigonce, "noread": noread,
             "partial": partial}
    modes[a.mode](a)


if __name__ == "__main__":
    sys.exit(main())

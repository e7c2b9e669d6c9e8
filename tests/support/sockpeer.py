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
  holdslots   --port P --hold K --seconds S: K idle connections from 127.0.0.2,
              each made again as soon as the server drops it; a normal client
              (from 127.0.0.1) tries every second, and once in, looks for
              keep-alive on the server's end.
"""
import argparse
import socket
import struct
import subprocess
import sys
import threading
import time
import zlib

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


def connect(port, seconds=60, source="127.0.0.1"):
    end = time.time() + seconds
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=seconds, source_address=(source, 0))
        except OSError:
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


HOLDER = "127.0.0.2"


def holdslots(a):
    say("port", 0)
    held = []
    end = time.time() + a.seconds
    next_try = time.time() + 2
    tried = ok = 0
    while time.time() < end:
        held = [c for c in held if not closed(c)]
        while len(held) < a.hold:
            try:
                held.append(connect(a.port, 2, HOLDER))
            except OSError:
                break
        if time.time() >= next_try:
            next_try = time.time() + 1
            tried += 1
            try:
                conn = connect(a.port, 2)
                conn.settimeout(5)
                if handshake(conn):
                    ok += 1
                    if ok == 1:
                        say("keepalive", keepalive(a.port))
                conn.close()
            except OSError:
                pass
        time.sleep(0.01)
    say("legit %d of %d" % (ok, tried))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--clients", type=int, default=1)
    parser.add_argument("--hold", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=10)
    a = parser.parse_args()
    modes = {"udp-empty": udp_empty, "rudp-badcrc": rudp_badcrc, "rudp-acks": rudp_acks, "flood": flood,
             "liar": liar, "holdslots": holdslots, "udp-echo": udp_echo,
             "junk": junk, "connflood": connflood, "deaf": deaf}
    modes[a.mode](a)


if __name__ == "__main__":
    sys.exit(main())

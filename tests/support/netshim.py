#!/usr/bin/env python3
"""A seeded relay on 127.0.0.1 that makes a network worse on purpose.

  netshim.py udp --to PORT [--loss 0.2] [--dup 0.1] [--delay-ms 40] [--seed 1]
      Datagrams to the printed port go on to PORT; what PORT answers goes
      back to the last sender. Each datagram may be dropped, duplicated or
      held back a random time (which reorders them).
  netshim.py tcp --to PORT
      One TCP connection relayed both ways, every write cut into 1-byte pieces.

It prints "port N" first and runs for --seconds, then prints its counts.
"""
import argparse
import heapq
import random
import select
import socket
import time


def udp(args, rng):
    front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    front.bind(("127.0.0.1", 0))
    back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    back.bind(("127.0.0.1", 0))
    print("port", front.getsockname()[1], flush=True)
    target = ("127.0.0.1", args.to)
    client = None
    queue = []  # (due, order, socket, data, address)
    order = 0
    counts = {"in": 0, "dropped": 0, "duplicated": 0}
    end = time.time() + args.seconds
    while time.time() < end:
        wait = max(0.0, min(0.05, queue[0][0] - time.time())) if queue else 0.05
        ready, _, _ = select.select([front, back], [], [], wait)
        for s in ready:
            data, sender = s.recvfrom(65536)
            if s is front:
                client = sender
                out, to = back, target
            elif client is None:
                continue
            else:
                out, to = front, client
            counts["in"] += 1
            if rng.random() < args.loss:
                counts["dropped"] += 1
                continue
            copies = 2 if rng.random() < args.dup else 1
            counts["duplicated"] += copies - 1
            for _ in range(copies):
                order += 1
                due = time.time() + rng.random() * args.delay_ms / 1000.0
                heapq.heappush(queue, (due, order, out, data, to))
        while queue and queue[0][0] <= time.time():
            _, _, out, data, to = heapq.heappop(queue)
            out.sendto(data, to)
    print("counts", counts["in"], counts["dropped"], counts["duplicated"], flush=True)


def tcp(args, rng):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print("port", listener.getsockname()[1], flush=True)
    listener.settimeout(args.seconds)
    front, _ = listener.accept()
    back = socket.create_connection(("127.0.0.1", args.to))
    pieces = 0
    end = time.time() + args.seconds
    while time.time() < end:
        ready, _, _ = select.select([front, back], [], [], 0.05)
        for s in ready:
            data = s.recv(65536)
            if not data:
                print("pieces", pieces, flush=True)
                return
            other = back if s is front else front
            for i in range(len(data)):
                other.sendall(data[i:i + 1])
                pieces += 1
                time.sleep(rng.random() * 0.002)
    print("pieces", pieces, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["udp", "tcp"])
    parser.add_argument("--to", type=int, required=True)
    parser.add_argument("--loss", type=float, default=0.2)
    parser.add_argument("--dup", type=float, default=0.1)
    parser.add_argument("--delay-ms", type=float, default=40)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    udp(args, rng) if args.mode == "udp" else tcp(args, rng)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A small HTTP(S) server on 127.0.0.1 for the HTTP tests.

Prints "port N" once it listens, then serves until it is ended:
  /file/NAME          the file NAME of --root
  /echo...            "METHOD PATH?QUERY", the request's header lines and
                      its body, as the server received them
  /dup                two header lines of one name
  /chunked            a chunked body without Content-Length, 0.2 s a piece;
                      with ?hold=1 the pieces after the first wait for /release
                      (at most a minute), so a client surely sees a partial body
  /release            lets the held chunked bodies go on
  /slow?pieces=N      N pieces of 100 bytes, 0.2 s apart
  /stall              announces 100 bytes, sends 10, then nothing
  /redirect?code=C&to=URL
  /hops?n=N           N redirects before the body "landed"
  /huge-length        announces 999999999999 bytes and sends 5
  /garbage            a status line that is no status line
  /long-header        a header line of 1 MB
  /set-cookie         sets the cookie "jar=1"
  /count?ms=T         holds the request T ms; /peak answers the most held at once
  /te-gzip            "Transfer-Encoding: gzip, chunked" (never asked for): 64 KB
                      on the wire that decode to 64 MB of zeros
  /drip?secs=S        announces 100000 bytes and sends one every 0.5 s for S s
  /together?size=N&group=G
                      N bytes, the last of which waits until the client has
                      closed another request of group G (at most 30 s), so
                      the requests of a group are all in flight until one
                      of them fails
  /early?n=N          answers all but the last of N bytes before it reads the
                      request's body, then reads that body, prints "early body
                      LENGTH intact" when it is all "p" ("... damaged"
                      otherwise) and sends the last byte
Anything else is 404. With --cert and --key it speaks TLS.
"""
import argparse
import gzip
import http.server
import os
import select
import socket
import ssl
import sys
import threading
import time
import urllib.parse

state = {"active": 0, "peak": 0, "bomb": None, "groups": {}}
lock = threading.Lock()
released = threading.Event()
HOLD_SECONDS = 60
TOGETHER_SECONDS = 30


def group_closed(name):
    """The event set once the client closed a request of the group."""
    with lock:
        return state["groups"].setdefault(name, threading.Event())


def client_closed(sock):
    try:
        readable, _, _ = select.select([sock], [], [], 0)
        return bool(readable) and sock.recv(1, socket.MSG_PEEK) == b""
    except OSError:
        return True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, *args):
        pass

    def reply(self, body, code=200, headers=(), length=True):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n > 0 else b""

    def route(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        path = url.path
        if path.startswith("/file/"):
            name = os.path.join(self.root, os.path.basename(path[6:]))
            if not os.path.isfile(name):
                return self.reply(b"missing", 404)
            with open(name, "rb") as f:
                return self.reply(f.read(), headers=[("Content-Type", "application/octet-stream")])
        if path.startswith("/echo"):
            text = "%s %s\n" % (self.command, self.path)
            text += "".join("%s: %s\n" % (k, v) for k, v in self.headers.items())
            return self.reply(text.encode() + b"\n" + self.body())
        if path == "/bytes":
            return self.reply(b"b" * int(query.get("n", "0")))
        if path == "/te-gzip":
            with lock:
                if state["bomb"] is None:
                    state["bomb"] = gzip.compress(b"\0" * (64 << 20), 9)
            bomb = state["bomb"]
            self.send_response(200)
            self.send_header("Transfer-Encoding", "gzip, chunked")
            self.end_headers()
            self.wfile.write(b"%x\r\n%s\r\n0\r\n\r\n" % (len(bomb), bomb))
            return
        if path == "/drip":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            end = time.time() + float(query.get("secs", "60"))
            while time.time() < end:
                self.wfile.write(b"d")
                self.wfile.flush()
                time.sleep(0.5)
            self.close_connection = True
            return
        if path == "/together":
            return self.together(int(query.get("size", "1000")), group_closed(query.get("group", "")))
        if path == "/early":
            n = int(query.get("n", "1"))
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.write(b"e" * (n - 1))
            self.wfile.flush()
            body = self.body()
            whole = body == b"p" * len(body)
            print("early body %d %s" % (len(body), "intact" if whole else "damaged"), flush=True)
            self.wfile.write(b"e")
            return
        if path == "/dup":
            return self.reply(b"dup", headers=[("X-Dup", "first"), ("X-Dup", "second")])
        if path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for n, piece in enumerate((b"hello ", b"chunked ", b"world")):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
                if n == 0 and query.get("hold") == "1":
                    released.wait(HOLD_SECONDS)
                time.sleep(0.2)
            self.wfile.write(b"0\r\n\r\n")
            return
        if path == "/release":
            released.set()
            return self.reply(b"released")
        if path == "/slow":
            pieces = int(query.get("pieces", "5"))
            self.send_response(200)
            self.send_header("Content-Length", str(100 * pieces))
            self.end_headers()
            for _ in range(pieces):
                self.wfile.write(b"s" * 100)
                self.wfile.flush()
                time.sleep(0.2)
            return
        if path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            time.sleep(60)
            return
        if path == "/redirect":
            return self.reply(b"", int(query.get("code", "302")), [("Location", query.get("to", "/"))])
        if path == "/hops":
            n = int(query.get("n", "0"))
            if n <= 0:
                return self.reply(b"landed")
            return self.reply(b"", 302, [("Location", "/hops?n=%d" % (n - 1))])
        if path == "/huge-length":
            self.send_response(200)
            self.send_header("Content-Length", "999999999999")
            self.end_headers()
            self.wfile.write(b"short")
            self.wfile.flush()
            self.close_connection = True
            return
        if path == "/garbage":
            self.wfile.write(b"NONSENSE\x00\xff here\r\n\r\nbody")
            self.close_connection = True
            return
        if path == "/long-header":
            return self.reply(b"long", headers=[("X-Long", "x" * (1 << 20))])
        if path == "/set-cookie":
            return self.reply(b"set", headers=[("Set-Cookie", "jar=1; Path=/")])
        if path == "/count":
            with lock:
                state["active"] += 1
                state["peak"] = max(state["peak"], state["active"])
            time.sleep(int(query.get("ms", "300")) / 1000.0)
            with lock:
                state["active"] -= 1
            return self.reply(b"counted")
        if path == "/peak":
            with lock:
                return self.reply(str(state["peak"]).encode())
        return self.reply(b"not found", 404)

    def together(self, size, closed):
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        try:
            self.wfile.write(b"t" * (size - 1))
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            closed.set()
            raise
        end = time.time() + TOGETHER_SECONDS
        while not closed.is_set() and time.time() < end:
            if client_closed(self.connection):
                closed.set()
                self.close_connection = True
                return
            closed.wait(0.05)
        self.wfile.write(b"t")

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = route


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=".")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    Handler.root = args.root
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())

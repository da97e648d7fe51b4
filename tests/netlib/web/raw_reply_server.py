#!/usr/bin/env python3
"""Answers every request with bytes exactly as a test wrote them, however
wrong: GET or POST /NAME sends the file DIR/NAME as it stands. The request
body (Content-Length) is read first. /bomb/MB sends MB mebibytes of zeros as
a gzip-coded body, /badbomb/MB the same with a wrong CRC-32; /gzipraw sends gzip bytes without declaring a coding.
A name containing "hold" keeps the connection open for ten seconds after
the reply, so a client that waits for the close instead of counting the
declared length runs into its own read time-out. A name containing "keep"
keeps the connection for further requests. A request that carries an
Authorization field gets DIR/NAME.auth when that file exists. "<PAUSE>" in a
reply file is not sent: the server waits 0.3 s there.

Each reply is told on standard output, a line each, for a test to see what
a client did without timing it: "asked NAME" when the request came, then
"sent NAME" when the whole reply went out or "cut off NAME" when the client
hung up before it (NAME: the path's last part, or a CONNECT's target).

usage: raw_reply_server.py PORT DIR
"""
import gzip
import os
import socket
import struct
import sys
import threading
import time
import zlib

PORT = int(sys.argv[1])
DIR = sys.argv[2]


def zeros_gzip(mib, crc_off=0):
    """MIB mebibytes of zeros, gzip-coded, without compressing them all: a full
    flush starts each mebibyte afresh, so every one after the first codes to
    the same bytes. Compressing 100 MiB took longer than the client's read
    time-out on a busy machine."""
    block = bytes(1 << 20)
    c = zlib.compressobj(9, zlib.DEFLATED, 31)
    first = c.compress(block) + c.flush(zlib.Z_FULL_FLUSH)
    again = c.compress(block) + c.flush(zlib.Z_FULL_FLUSH)
    end = c.flush()[:-8]  # the last block, without the trailer of two mebibytes
    crc = 0
    for _ in range(mib):
        crc = zlib.crc32(block, crc)
    crc = (crc + crc_off) & 0xFFFFFFFF
    return first + again * (mib - 1) + end + struct.pack("<II", crc, (mib << 20) & 0xFFFFFFFF)


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    return head.split(b"\r\n")[0], head


def reply_for(path, head=b""):
    if path.startswith("/bomb/") or path.startswith("/badbomb/"):
        bad = path.startswith("/badbomb/")
        body = zeros_gzip(int(path.rsplit("/", 1)[1]), 1 if bad else 0)
        return (b"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: %d\r\n\r\n" % len(body)) + body
    if path == "/gzipraw":
        body = gzip.compress(b"plain text that only looks packed")
        return (b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n"
                % len(body)) + body
    name = os.path.basename(path.split("?")[0])
    if b"\r\nauthorization:" in head.lower() and os.path.exists(os.path.join(DIR, name + ".auth")):
        name += ".auth"
    with open(os.path.join(DIR, name), "rb") as f:
        return f.read()


TOLD = threading.Lock()


def tell(what, path):
    with TOLD:
        print(what, os.path.basename(path.split("?")[0]), flush=True)


def serve(conn):
    try:
        while True:
            line, head = read_request(conn)
            if line is None:
                return
            path = line.split(b" ")[1].decode("latin-1")
            tell("asked", path)
            try:
                pieces = reply_for(path, head).split(b"<PAUSE>")
                for i, piece in enumerate(pieces):
                    if i:
                        time.sleep(0.3)
                    conn.sendall(piece)
            except FileNotFoundError:
                return
            except OSError:
                tell("cut off", path)
                return
            tell("sent", path)
            if "hold" in path:
                time.sleep(10)
            if "keep" not in path:
                return
    finally:
        try:
            conn.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        conn.close()


def main():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", PORT))
    s.listen(16)
    print("ready", flush=True)
    while True:
        conn, _ = s.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


main()

#!/usr/bin/env python3
"""Peers that misbehave in the ways the qbtool web tests need, on 127.0.0.1.

usage: web_peers.py MODE PORT

http          GET /NAME answers with the reply named NAME below, exactly as
              written. A name ending in "-hold" keeps the connection open,
              without a byte more, for a minute after the reply (as a server
              keeping the connection for the next request does).
              The replies in TRICKLED send their header, then a byte of
              the body every half second for 150 s, then close.
tls-trickle   After the ClientHello, the start of a handshake record, then
              one byte every half second for as long as the client stays.
tls-empty     After the ClientHello, 100,000 empty handshake records, then
              the end of the connection.
"""
import gzip
import socket
import struct
import sys
import threading
import time

MODE = sys.argv[1]
PORT = int(sys.argv[2])

PLAIN = b"".join(b"line %05d of the body as the server had it\n" % i for i in range(2000))


def gz(data, times=1):
    for _ in range(times):
        data = gzip.compress(data, compresslevel=1, mtime=0)
    return data


def bad_crc(member):
    """A gzip member whose CRC-32 does not match its data."""
    crc = struct.unpack("<I", member[-8:-4])[0] ^ 0x5A5A5A5A
    return member[:-8] + struct.pack("<I", crc) + member[-4:]


def reply(head, body):
    return head.encode("latin-1") + b"\r\n\r\n" + body


def chunked(body):
    return b"%x\r\n" % len(body) + body + b"\r\n0\r\n\r\n"


def replies():
    ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain"
    five = ", ".join(["gzip"] * 5)
    six = ", ".join(["gzip"] * 6)
    many = ", ".join(["gzip"] * 10000)
    return {
        "plain": reply(ok + "\r\nContent-Length: %d" % len(PLAIN), PLAIN),
        # Codings one over the other: five are undone, more are refused
        # before a decoder is made.
        "ce-five": reply(ok + "\r\nContent-Encoding: " + five + "\r\nContent-Length: %d" % len(gz(PLAIN, 5)),
                         gz(PLAIN, 5)),
        "ce-six": reply(ok + "\r\nContent-Encoding: " + six + "\r\nContent-Length: %d" % len(gz(PLAIN, 6)),
                        gz(PLAIN, 6)),
        "ce-ten-thousand": reply(ok + "\r\nContent-Encoding: " + many + "\r\nContent-Length: %d" % len(gz(PLAIN)),
                                 gz(PLAIN)),
        "te-six": reply(ok + "\r\nTransfer-Encoding: " + six + ", chunked", chunked(gz(PLAIN, 6))),
        "te-ten-thousand": reply(ok + "\r\nTransfer-Encoding: " + many + ", chunked", chunked(gz(PLAIN))),
        # The inner of two gzip codings is damaged (its CRC-32).
        "ce-inner-crc": reply(ok + "\r\nContent-Encoding: gzip, gzip\r\nContent-Length: %d"
                              % len(gz(bad_crc(gz(PLAIN)))), gz(bad_crc(gz(PLAIN)))),
        "te-inner-crc": reply(ok + "\r\nTransfer-Encoding: gzip, gzip, chunked", chunked(gz(bad_crc(gz(PLAIN))))),
        # No length, and the server keeps the connection.
        "302-hold": reply("HTTP/1.1 302 Found\r\nLocation: /plain", b""),
        "301-body-hold": reply("HTTP/1.1 301 Moved Permanently\r\nLocation: /plain\r\nContent-Type: text/html",
                               b"<a href=/plain>moved</a>"),
        "404-hold": reply("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain", b"no such page"),
        "403-hold": reply("HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain", b"not for you"),
    }


# Bodies that only go to the screen or nowhere: an error page without a
# length (it never pauses), one with a length, a redirect's body.
TRICKLED = {
    "404-trickle": "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain",
    "404-length-trickle": "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 300",
    "302-length-trickle": "HTTP/1.1 302 Found\r\nLocation: /plain\r\nContent-Length: 300",
}


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    return data


def serve_http(conn, table):
    head = read_head(conn)
    if head is None:
        return
    name = head.split(b" ")[1].decode("latin-1").lstrip("/")
    if name == "header-trickle":
        # A header that goes on a byte every half second.
        conn.sendall(b"HTTP/1.1 200 OK\r\nX-Slow: ")
        while True:
            time.sleep(0.5)
            conn.sendall(b"z")
    if name in TRICKLED:
        conn.sendall(reply(TRICKLED[name], b""))
        for _ in range(300):
            time.sleep(0.5)
            conn.sendall(b"z")
        return
    conn.sendall(table.get(name, reply("HTTP/1.1 500 Unknown\r\nContent-Length: 0", b"")))
    if name.endswith("-hold"):
        time.sleep(60)


def read_client_hello(conn):
    data = b""
    while len(data) < 5 or len(data) < 5 + struct.unpack(">H", data[3:5])[0]:
        chunk = conn.recv(65536)
        if not chunk:
            return False
        data += chunk
    return True


def serve_tls_trickle(conn):
    if not read_client_hello(conn):
        return
    # A handshake record of 16,000 bytes that never gets there.
    start = b"\x16\x03\x01\x3e\x80\x02\x00\x00\x46\x03\x01"
    i = 0
    while True:
        conn.sendall(start[i:i + 1] if i < len(start) else b"\x5a")
        i += 1
        time.sleep(0.5)


def serve_tls_empty(conn):
    if not read_client_hello(conn):
        return
    conn.sendall(b"\x16\x03\x01\x00\x00" * 100000)


def serve(conn, table):
    try:
        if MODE == "http":
            serve_http(conn, table)
        elif MODE == "tls-trickle":
            serve_tls_trickle(conn)
        else:
            serve_tls_empty(conn)
    except OSError:
        pass
    finally:
        conn.close()


def main():
    table = replies() if MODE == "http" else {}
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", PORT))
    s.listen(16)
    print("ready", flush=True)
    while True:
        conn, _ = s.accept()
        threading.Thread(target=serve, args=(conn, table), daemon=True).start()


main()

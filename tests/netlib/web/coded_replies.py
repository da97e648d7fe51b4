#!/usr/bin/env python3
"""Writes replies for raw_reply_server.py whose bodies Python's own gzip and
zlib modules coded, one file per case: NAME in DIR. The plain body is the
text below; each case names its codings as the server applied them.

usage: coded_replies.py DIR
"""
import gzip
import os
import sys
import zlib

DIR = sys.argv[1]
PLAIN = b"The body as the server had it, before any coding. " * 40


def deflate_raw(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def chunked(data, size=500):
    out = b""
    for i in range(0, len(data), size):
        piece = data[i:i + size]
        out += b"%x\r\n" % len(piece) + piece + b"\r\n"
    return out + b"0\r\n\r\n"


def with_length(fields, body):
    return b"HTTP/1.1 200 OK\r\n" + fields + b"Content-Length: %d\r\n\r\n" % len(body) + body


def write(name, data):
    with open(os.path.join(DIR, name), "wb") as f:
        f.write(data)


gz = gzip.compress(PLAIN)
zl = zlib.compress(PLAIN)
write("ce-gzip", with_length(b"Content-Encoding: gzip\r\n", gz))
write("ce-x-gzip-upper", with_length(b"Content-Encoding: X-GZIP\r\n", gz))
write("ce-gzip-gzip", with_length(b"Content-Encoding: gzip, gzip\r\n", gzip.compress(gz)))
write("ce-gzip-gzip-tight", with_length(b"Content-Encoding: gzip,gzip\r\n", gzip.compress(gz)))
write("ce-gzip-identity", with_length(b"Content-Encoding: gzip, identity\r\n", gz))
write("ce-deflate-gzip", with_length(b"Content-Encoding: deflate, gzip\r\n", gzip.compress(zl)))
write("ce-two-fields", with_length(b"Content-Encoding: deflate\r\nContent-Encoding: gzip\r\n", gzip.compress(zl)))
write("ce-br", with_length(b"Content-Encoding: br\r\n", b"\x1b\x05\x00\xf8\xa5\x5b\x0a"))
write("ce-compress", with_length(b"Content-Encoding: compress\r\n", b"\x1f\x9d\x90some lzw bytes"))
write("ce-gzip-zstd", with_length(b"Content-Encoding: gzip, zstd\r\n", b"\x28\xb5\x2f\xfd coded"))
write("te-gzip-chunked", b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + chunked(gz))
write("te-chunked-ce-gzip",
      b"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(gz))
write("te-gzip-ce-deflate", b"HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
      + chunked(gzip.compress(zl)))
write("te-gzip-until-close", b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n" + gz)
write("te-compress-chunked", b"HTTP/1.1 200 OK\r\nTransfer-Encoding: compress, chunked\r\n\r\n" + chunked(b"\x1f\x9dxx"))
write("te-chunked-gzip", b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n" + gzip.compress(chunked(PLAIN)))
write("deflate-zlib", with_length(b"Content-Encoding: deflate\r\n", zl))
write("deflate-bare", with_length(b"Content-Encoding: deflate\r\n", deflate_raw(PLAIN)))
# One byte of the Adler-32 changed; then the deflate data intact but followed by more bytes.
write("deflate-bad-adler", with_length(b"Content-Encoding: deflate\r\n", zl[:-1] + bytes([zl[-1] ^ 1])))
write("deflate-trailing", with_length(b"Content-Encoding: deflate\r\n", zl + b"more"))
write("deflate-bare-trailing", with_length(b"Content-Encoding: deflate\r\n", deflate_raw(PLAIN) + b"more"))
write("deflate-no-adler", with_length(b"Content-Encoding: deflate\r\n", zl[:-4]))
write("plain", with_length(b"", PLAIN))
# A body nobody reads need not be decodable: the redirect is followed.
br = b"\x1b\x05\x00\xf8\xa5\x5b\x0a"
write("redirect-br", b"HTTP/1.1 302 Found\r\nLocation: /ce-gzip\r\nContent-Encoding: br\r\n"
      b"Content-Length: %d\r\n\r\n" % len(br) + br)

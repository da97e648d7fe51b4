"""Test peer for the HTTP engine: chunked bodies with chunk extensions and
trailers, redirect chains, 503 repeats, Digest logins checked with hashlib,
a POST echo, redirects without a Location, two Set-Cookie fields for one
name, and a record of the Authorization fields each path received.
Usage: http_engine_server.py PORT LOGDIR"""
import gzip, hashlib, http.server, os, sys, threading, zlib

PORT, LOGDIR = int(sys.argv[1]), sys.argv[2]
USER, PASSWORD, REALM, NONCE = "anna", "s3cr\u00e9t pw", "engine test", "9f86d081884c7d65"
busy = {"left": 0}
lock = threading.Lock()


def md5(s):
    return hashlib.md5(s.encode("utf-8")).hexdigest()


def parse_digest(value):
    out, rest = {}, value[len("Digest "):]
    import re
    for m in re.finditer(r'(\w+)=("((?:[^"\\]|\\.)*)"|[^,\s]+)', rest):
        out[m.group(1).lower()] = m.group(3) if m.group(3) is not None else m.group(2)
    return out


class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def record(self):
        with open(os.path.join(LOGDIR, "auth.log"), "a") as f:
            f.write("%s %s %s\n" % (self.server.server_port, self.path, "yes" if self.headers.get("Authorization") else "no"))

    def send(self, code, body=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        if self.path.startswith("/digest"):
            auth = self.headers.get("Authorization", "")
            n = int(self.headers.get("Content-Length", "0"))
            data = self.rfile.read(n)
            d = parse_digest(auth) if auth.startswith("Digest ") else {}
            ha1 = md5("%s:%s:%s" % (USER, REALM, PASSWORD))
            ha2 = md5("POST:%s" % d.get("uri", ""))
            want = md5("%s:%s:%s:%s:%s:%s" % (ha1, NONCE, d.get("nc", ""), d.get("cnonce", ""), d.get("qop", ""), ha2))
            if d and d.get("response") == want:
                self.send(200, b"digest post " + data)
            else:
                self.send(401, b"login", [("WWW-Authenticate",
                                             'Digest realm="%s", qop="auth", nonce="%s"' % (REALM, NONCE))])
            return
        if self.path == "/form":
            import email.parser, email.policy, json
            n = int(self.headers.get("Content-Length", "0"))
            raw = self.rfile.read(n)
            msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n" + raw)
            parts = {}
            for part in msg.iter_parts() if msg.is_multipart() else []:
                # RFC 7578: form fields without a charset are UTF-8.
                parts[part.get_param("name", header="content-disposition")] = part.get_payload(decode=True).decode("utf-8")
            from urllib.parse import parse_qs
            if not parts:
                parts = {k: v[0] for k, v in parse_qs(raw.decode()).items()}
            self.send(200, json.dumps(parts, sort_keys=True).encode())
            return
        n = int(self.headers.get("Content-Length", "0"))
        data = self.rfile.read(n)
        self.send(200, self.headers.get("Content-Type", "").encode() + b"\n" + data)

    def do_GET(self):
        self.record()
        p = self.path
        if p == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            body = bytes(range(256)) * 40
            self.wfile.write(b"1a;name=value\r\n" + body[:26] + b"\r\n")
            rest = body[26:]
            while rest:
                piece, rest = rest[:1000], rest[1000:]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.write(b"0\r\nX-Trailer: one\r\nX-Other: two\r\n\r\n")
        elif p == "/hugechunk":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"fffffffffffffffff\r\nabc")
            self.wfile.flush()
        elif p.startswith("/coded/"):
            # A body that compresses: the test builds the same bytes.
            body = bytes((i * 7 + i // 100) % 256 for i in range(150000))
            kind, enc = p[len("/coded/"):], "gzip"
            if kind == "gzip":
                data = gzip.compress(body)
            elif kind == "zlib":
                data, enc = zlib.compress(body), "deflate"
            elif kind == "raw":
                c = zlib.compressobj(wbits=-15)
                data, enc = c.compress(body) + c.flush(), "deflate"
            elif kind == "badcrc":
                data = bytearray(gzip.compress(body))
                data[-8] ^= 0xFF
                data = bytes(data)
            elif kind == "truncated":
                data = gzip.compress(body)[:-40]
            elif kind == "twomembers":
                # As "gzip -c a > x; gzip -c b >> x" makes it: one body.
                data = gzip.compress(body[:60000]) + gzip.compress(body[60000:])
            elif kind == "badcrc2":
                second = bytearray(gzip.compress(body[60000:]))
                second[-8] ^= 0xFF
                data = gzip.compress(body[:60000]) + bytes(second)
            else:
                data, enc = body, "identity"
            self.send(200, data, [("Content-Encoding", enc)])
        elif p == "/setcookie":
            self.send(302, b"", [("Location", "/showcookie"), ("Set-Cookie", "session=abc123; Path=/"),
                                 ("Set-Cookie", "foreign=1; Domain=other.example; Path=/")])
        elif p.startswith("/noloc/"):
            self.send(int(p[len("/noloc/"):]), b"moved nowhere")
        elif p.startswith("/twocookies/"):
            # Two fields for one name: which one a client keeps depends on the reply.
            cookies = [("Set-Cookie", "dup=first; Path=/"), ("Set-Cookie", "dup=second; Path=/")]
            if p.endswith("/redirect"):
                self.send(302, b"", [("Location", "/showcookie")] + cookies)
            else:
                self.send(200, b"set", cookies)
        elif p == "/showcookie":
            self.send(200, self.headers.get("Cookie", "").encode())
        elif p.startswith("/r/"):
            n = int(p[3:])
            if n == 0:
                self.send(200, b"arrived")
            else:
                self.send(302, b"moved", [("Location", "/r/%d" % (n - 1))])
        elif p.startswith("/goto?"):
            self.send(302, b"", [("Location", p[len("/goto?"):])])
        elif p.startswith("/busy/"):
            with lock:
                if busy["left"] == 0:
                    busy["left"] = int(p[len("/busy/"):])
                busy["left"] -= 1
                left = busy["left"]
            if left > 0:
                self.send(503, b"busy", [("Retry-After", "0")])
            else:
                busy["left"] = 0
                self.send(200, b"served after waiting")
        elif p.startswith("/digest"):
            auth = self.headers.get("Authorization", "")
            if auth.startswith("Digest "):
                d = parse_digest(auth)
                ha1 = md5("%s:%s:%s" % (USER, REALM, PASSWORD))
                ha2 = md5("GET:%s" % d.get("uri", ""))
                want = md5("%s:%s:%s:%s:%s:%s" % (ha1, NONCE, d.get("nc", ""), d.get("cnonce", ""), d.get("qop", ""), ha2))
                if d.get("username") == USER and d.get("uri") == p and d.get("response") == want:
                    self.send(200, b"digest ok for " + p.encode())
                    return
            self.send(401, b"login", [("WWW-Authenticate",
                                         'Digest realm="%s", qop="auth", nonce="%s", algorithm=MD5' % (REALM, NONCE))])
        else:
            self.send(404, b"nothing here")


http.server.ThreadingHTTPServer.allow_reuse_address = True
http.server.ThreadingHTTPServer(("127.0.0.1", PORT), H).serve_forever()

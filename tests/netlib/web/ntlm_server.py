"""Test peer for the HTTP engine's login exchanges: the server side of NTLM
(MS-NLMP) for GET and POST, bound to the connection as real servers do, an
HTTP proxy that asks for NTLM on CONNECT and then relays, a Negotiate-only
page, /echo, which answers with the request line and header fields as they
arrived, /cache/NAME pages with the freshness fields a test names,
which count their requests and answer conditional ones, /text/NAME bodies
in various charsets, and POST /sink, which answers with the length and
SHA-256 of the body it received, POST /formsum, which does the same
for each part of a multipart/form-data body, POST /echo (header and body), and
/archive, a gzip body labelled with Content-Encoding, and redirects
(/moved, /lost).

The expected NTLMv1, NTLM2 session and NTLMv2 responses are computed here
from the protocol description: MD4 is written out below (hashlib may lack
it), DES comes from the openssl command (legacy provider), HMAC-MD5 and MD5
from the standard library.
Usage: ntlm_server.py PORT LOGDIR"""
import base64, email.utils, gzip, hashlib, hmac, http.server, os, select, socket, struct, subprocess, sys, threading, time

PORT, LOGDIR = int(sys.argv[1]), sys.argv[2]
USER, DOMAIN, PASSWORD = "anna", "QUENDOM", "S3cr\u00e9t-pw!"
PROXY_USER, PROXY_PASSWORD = "porter", "gate pass 7"
LAST_MODIFIED = email.utils.formatdate(time.time() - 100000, usegmt=True)
CACHE_PAGES = {  # name: freshness fields
    "maxage": [("Cache-Control", "public, max-age=600"), ("ETag", '"m1"')],
    "expired": [("Expires", email.utils.formatdate(time.time() - 3600, usegmt=True)), ("ETag", '"e1"')],
    "lastmod": [("Last-Modified", LAST_MODIFIED)],
    "nocache": [("Cache-Control", "no-cache"), ("ETag", '"n1"')],
    "list0": [("Cache-Control", "public, max-age=0"), ("ETag", '"l1"')],
    "privateage0": [("Cache-Control", "private,max-age=0"), ("ETag", '"p1"')],
    "pragma": [("Pragma", "no-cache")],
    "expires0": [("Expires", "0")],
    "cookie": [("Cache-Control", "max-age=600"), ("Set-Cookie", "visit=1; Path=/")],
}
TEXT_PAGES = {  # name: (Content-Type, body)
    "latin1": ("text/plain; charset=ISO-8859-1", "K\u00f6ln \u00e0 la carte".encode("latin-1")),
    "preamble": ("text/plain; charset=iso-8859-1", b"\xef\xbb\xbf" + "K\u00f6ln \u20ac".encode("utf-8")),
    "htmlmeta": ("text/html", b'<html><head><meta http-equiv="Content-Type" content="text/html; charset=koi8-r">'
                 b"</head><body>" + "\u041c\u0438\u0440".encode("koi8-r") + b"</body></html>"),
    "nocharset": ("text/plain", b"\x93quoted\x94\x00end \x80"),
    "utf8nul": ("text/plain; charset=utf-8", "a\u00e9\0b".encode("utf-8")),
    "binary": ("application/octet-stream", b"\x00\x01\x93"),
}
hits = {}
hits_lock = threading.Lock()

NTLMSSP = b"NTLMSSP\0"
F_UNICODE, F_NTLM, F_ESS, F_TARGET_INFO = 0x1, 0x200, 0x80000, 0x800000


def md4(data):
    def f(x, y, z): return (x & y) | (~x & z)
    def g(x, y, z): return (x & y) | (x & z) | (y & z)
    def h(x, y, z): return x ^ y ^ z
    def rol(v, s): v &= 0xFFFFFFFF; return ((v << s) | (v >> (32 - s))) & 0xFFFFFFFF
    msg = bytearray(data) + b"\x80"
    while len(msg) % 64 != 56:
        msg += b"\0"
    msg += struct.pack("<Q", len(data) * 8)
    a, b, c, d = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476
    for off in range(0, len(msg), 64):
        x = struct.unpack("<16I", msg[off:off + 64])
        aa, bb, cc, dd = a, b, c, d
        for i in range(16):
            k, s = i, (3, 7, 11, 19)[i % 4]
            if i % 4 == 0: a = rol(a + f(b, c, d) + x[k], s)
            elif i % 4 == 1: d = rol(d + f(a, b, c) + x[k], s)
            elif i % 4 == 2: c = rol(c + f(d, a, b) + x[k], s)
            else: b = rol(b + f(c, d, a) + x[k], s)
        for i in range(16):
            k, s = (i % 4) * 4 + i // 4, (3, 5, 9, 13)[i % 4]
            if i % 4 == 0: a = rol(a + g(b, c, d) + x[k] + 0x5A827999, s)
            elif i % 4 == 1: d = rol(d + g(a, b, c) + x[k] + 0x5A827999, s)
            elif i % 4 == 2: c = rol(c + g(d, a, b) + x[k] + 0x5A827999, s)
            else: b = rol(b + g(c, d, a) + x[k] + 0x5A827999, s)
        order = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)
        for i in range(16):
            k, s = order[i], (3, 9, 11, 15)[i % 4]
            if i % 4 == 0: a = rol(a + h(b, c, d) + x[k] + 0x6ED9EBA1, s)
            elif i % 4 == 1: d = rol(d + h(a, b, c) + x[k] + 0x6ED9EBA1, s)
            elif i % 4 == 2: c = rol(c + h(d, a, b) + x[k] + 0x6ED9EBA1, s)
            else: b = rol(b + h(c, d, a) + x[k] + 0x6ED9EBA1, s)
        a, b, c, d = [(u + v) & 0xFFFFFFFF for u, v in ((a, aa), (b, bb), (c, cc), (d, dd))]
    return struct.pack("<4I", a, b, c, d)


assert md4(b"abc").hex() == "a448017aaf21d8525fc10ae87aa6729d"  # RFC 1320


def des(key7, block):
    k = int.from_bytes(key7, "big")
    key8 = bytes(((k >> (49 - 7 * i)) & 0x7F) << 1 for i in range(8))
    out = subprocess.run(["openssl", "enc", "-des-ecb", "-provider", "legacy", "-provider", "default",
                          "-nopad", "-K", key8.hex()], input=block, capture_output=True, check=True).stdout
    return out[:8]


def desl(hash16, data8):
    k = hash16 + b"\0" * 5
    return des(k[0:7], data8) + des(k[7:14], data8) + des(k[14:21], data8)


def nt_hash(password):
    return md4(password.encode("utf-16le"))


def sbuf(msg, off):
    ln, _, pos = struct.unpack("<HHI", msg[off:off + 8])
    return msg[pos:pos + ln]


def log(line):
    with open(os.path.join(LOGDIR, "auth.log"), "a") as f:
        f.write(line + "\n")


def type2(challenge, ess):
    target = DOMAIN.encode("utf-16le")
    info = (struct.pack("<HH", 2, len(target)) + target + struct.pack("<HH", 1, 8) + "SERVER01".encode("utf-16le")[:8]
            + struct.pack("<HH", 0, 0))
    flags = F_UNICODE | 0x4 | F_NTLM | 0x8000 | 0x10000 | F_TARGET_INFO | (F_ESS if ess else 0)
    payload_at = 56
    head = (NTLMSSP + struct.pack("<I", 2) + struct.pack("<HHI", len(target), len(target), payload_at)
            + struct.pack("<I", flags) + challenge + b"\0" * 8
            + struct.pack("<HHI", len(info), len(info), payload_at + len(target)) + b"\x06\x01\xb1\x1d\0\0\0\x0f")
    return base64.b64encode(head + target + info).decode()


def check_type3(token, challenge, user, domain, password):
    """Returns (ok, what) for a TYPE3 message against the expected answer."""
    msg = base64.b64decode(token)
    if msg[:8] != NTLMSSP or struct.unpack("<I", msg[8:12])[0] != 3:
        return False, "not a TYPE3 message"
    lm, nt = sbuf(msg, 12), sbuf(msg, 20)
    flags = struct.unpack("<I", msg[60:64])[0]
    enc = "utf-16le" if flags & F_UNICODE else "latin-1"
    got_domain, got_user = sbuf(msg, 28).decode(enc), sbuf(msg, 36).decode(enc)
    if got_user.lower() != user.lower() or got_domain.upper() != domain.upper():
        return False, "user %r domain %r" % (got_user, got_domain)
    key = nt_hash(password)
    if len(nt) == 24:
        if lm[8:] == b"\0" * 16:  # NTLM2 session response
            kind = "ntlm2session"
            want = desl(key, hashlib.md5(challenge + lm[:8]).digest()[:8])
        else:
            kind = "ntlmv1"
            want = desl(key, challenge)
        return nt == want, kind
    v2 = hmac.new(key, (got_user.upper() + got_domain).encode("utf-16le"), "md5").digest()
    proof = hmac.new(v2, challenge + nt[16:], "md5").digest()
    return nt[:16] == proof, "ntlmv2"


class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def send(self, code, body=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def ntlm(self, field, challenge_field, code, ess, user, domain, password):
        """One step of the exchange on this connection; True when logged in."""
        auth = self.headers.get(field, "")
        if not auth.startswith("NTLM "):
            log("%s %s no-token" % (self.command, self.path))
            offers = [(challenge_field, "NTLM")]
            if code == 401:
                offers.append((challenge_field, "Negotiate"))
            self.send(code, b"login please", offers)
            return False
        msg = base64.b64decode(auth[5:])
        kind = struct.unpack("<I", msg[8:12])[0] if msg[:8] == NTLMSSP else 0
        if kind == 1:
            self.challenge = os.urandom(8)
            log("%s %s type1 conn=%d" % (self.command, self.path, id(self)))
            self.send(code, b"challenge", [(challenge_field, "NTLM " + type2(self.challenge, ess))])
            return False
        challenge = getattr(self, "challenge", None)
        if kind != 3 or challenge is None:
            log("%s %s type3-without-challenge conn=%d" % (self.command, self.path, id(self)))
            self.send(code, b"no challenge on this connection")
            return False
        self.challenge = None
        ok, what = check_type3(auth[5:], challenge, user, domain, password)
        log("%s %s type3 %s %s conn=%d" % (self.command, self.path, what, "ok" if ok else "bad", id(self)))
        if not ok:
            self.send(code, b"wrong login")
        return ok

    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", "0")))

    def do_GET(self):
        p = self.path
        if p == "/echo":
            text = self.requestline + "\r\n" + "".join("%s: %s\r\n" % kv for kv in self.headers.items())
            self.send(200, text.encode("utf-8"))
        elif p.startswith("/ntlm/"):
            if self.ntlm("Authorization", "WWW-Authenticate", 401, p.endswith("/ess"), USER, DOMAIN, PASSWORD):
                self.send(200, ("welcome " + USER).encode())
        elif p == "/moved":
            self.send(302, b"moved", [("Location", "/echo")])
        elif p == "/lost":
            self.send(302, b"", [("Location", "/errors/PageNotFound.aspx?from=/lost")])
        elif p == "/archive":
            self.send(200, gzip.compress(b"tar bytes " * 5000, mtime=0), [("Content-Encoding", "gzip"),
                                                                        ("Content-Type", "application/x-tar")])
        elif p.startswith("/text/") and p[6:] in TEXT_PAGES:
            ctype, data = TEXT_PAGES[p[6:]]
            self.send(200, data, [("Content-Type", ctype)])
        elif p.startswith("/cache/") and p[7:] in CACHE_PAGES:
            name = p[7:]
            fields = CACHE_PAGES[name]
            with hits_lock:
                hits[name] = hits.get(name, 0) + 1
                n = hits[name]
            inm, ims = self.headers.get("If-None-Match"), self.headers.get("If-Modified-Since")
            log("cache %s #%d inm=%s ims=%s" % (name, n, inm or "-", ims or "-"))
            etag = dict(fields).get("ETag")
            if (inm and inm == etag) or (ims and ims == dict(fields).get("Last-Modified")):
                self.send_response(304)
                for k, v in fields:
                    self.send_header(k, v)
                self.end_headers()
                return
            self.send(200, ("page %s #%d" % (name, n)).encode(), fields + [("Content-Type", "text/plain")])
        elif p == "/ntlm-redirect":
            if self.ntlm("Authorization", "WWW-Authenticate", 401, True, USER, DOMAIN, PASSWORD):
                self.send(302, b"", [("Location", "/echo")])
        elif p == "/negotiate":
            self.send(401, b"kerberos please", [("WWW-Authenticate", "Negotiate")])
        else:
            self.send(404, b"nothing here")

    def do_POST(self):
        p = self.path
        data = self.body()
        if p.startswith("/ntlm/"):
            if self.ntlm("Authorization", "WWW-Authenticate", 401, p.endswith("/ess"), USER, DOMAIN, PASSWORD):
                self.send(200, b"posted " + data)
        elif p == "/echo":
            text = self.requestline + "\r\n" + "".join("%s: %s\r\n" % kv for kv in self.headers.items())
            self.send(200, text.encode("utf-8") + b"\r\n" + data)
        elif p == "/formsum":
            import email.parser, email.policy
            msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n" + data)
            lines = []
            for part in msg.iter_parts() if msg.is_multipart() else []:
                payload = part.get_payload(decode=True)
                lines.append("%s %s %d %s" % (part.get_param("name", header="content-disposition"),
                                              part.get_filename() or "-", len(payload),
                                              hashlib.sha256(payload).hexdigest()))
            self.send(200, "\n".join(lines).encode())
        elif p == "/sink":
            self.send(200, ("%d %s" % (len(data), hashlib.sha256(data).hexdigest())).encode())
        elif p == "/open":
            log("POST /open auth=%s" % ("yes" if self.headers.get("Authorization") else "no"))
            self.send(200, b"open " + data)
        else:
            self.send(404, b"nothing here")

    def do_CONNECT(self):
        if not self.ntlm("Proxy-Authorization", "Proxy-Authenticate", 407, True, PROXY_USER, "", PROXY_PASSWORD):
            return
        host, port = self.path.rsplit(":", 1)
        log("CONNECT %s tunnel" % self.path)
        upstream = socket.create_connection((host, int(port)))
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        ends = [self.connection, upstream]
        try:
            while True:
                ready, _, _ = select.select(ends, [], [], 30)
                if not ready:
                    break
                for s in ready:
                    data = s.recv(65536)
                    if not data:
                        raise EOFError
                    (upstream if s is self.connection else self.connection).sendall(data)
        except (EOFError, OSError):
            pass
        upstream.close()
        self.close_connection = True


http.server.ThreadingHTTPServer.allow_reuse_address = True
http.server.ThreadingHTTPServer.daemon_threads = True
http.server.ThreadingHTTPServer(("127.0.0.1", PORT), H).serve_forever()

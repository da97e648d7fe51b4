"""Test peer for the HTTP facade: an S3 stand-in that checks every request's
version-2 signature (hmac/base64 over the string to sign it rebuilds from the
request) and keeps uploaded objects in memory; an HTTP CONNECT tunnel so that
bucket host names need no DNS (and the absolute-form requests of plain http
through a proxy); and plain paths: a request echo, statuses,
charsets, binary bodies, redirects, XML-RPC, a body sent in timed pieces and a
body that never ends.
Usage: http_facade_server.py PORT LOGDIR   (credentials in QB_S3_KEY_ID and
QB_S3_SECRET; the S3 endpoint in QB_S3_ENDPOINT)"""
import base64, hashlib, hmac, http.server, json, os, socketserver, sys, time
from email.utils import parsedate_to_datetime
from urllib.parse import unquote, urlsplit, parse_qs

PORT, LOGDIR = int(sys.argv[1]), sys.argv[2]
KEY, SECRET = os.environ["QB_S3_KEY_ID"], os.environ["QB_S3_SECRET"]
ENDPOINT = os.environ.get("QB_S3_ENDPOINT", "s3.amazonaws.com")
objects, buckets = {}, set()


def log(line):
    with open(os.path.join(LOGDIR, "server.log"), "a") as f:
        f.write(line + "\n")


class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def send(self, code, body=b"", ctype="text/plain; charset=utf-8", headers=()):
        self.send_response(code)
        if ctype:
            self.send_header("Content-Type", ctype)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def body(self):
        n = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(n) if n else b""

    def do_CONNECT(self):
        log("CONNECT %s" % self.path)
        self.send_response(200, "Connection established")
        self.end_headers()

    def handle_any(self):
        if self.path.startswith("http://"):
            # A plain-http request through us as its proxy: absolute form,
            # forwarded (here: answered) in origin form as a proxy does.
            u = urlsplit(self.path)
            log("PROXY %s %s" % (self.command, u.netloc))
            self.path = (u.path or "/") + ("?" + u.query if u.query else "")
        host = self.headers.get("Host", "").split(":")[0].lower()
        data = self.body()
        if host == ENDPOINT or host.endswith("." + ENDPOINT):
            return self.s3(host, data)
        path = urlsplit(self.path).path
        q = parse_qs(urlsplit(self.path).query)
        if path == "/echo":
            out = {"method": self.command, "path": self.path, "headers": [[k, v] for k, v in self.headers.items()],
                   "body": base64.b64encode(data).decode()}
            return self.send(200, json.dumps(out).encode())
        if path.startswith("/status/"):
            code = int(path[8:])
            return self.send(code, b"<html>status %d</html>" % code, "text/html")
        if path == "/binary":
            return self.send(200, b"ab\x00cd\x00", "application/octet-stream")
        if path == "/latin1":
            return self.send(200, b"caf\xe9", "text/plain; charset=iso-8859-1")
        if path == "/bom":
            return self.send(200, b"\xef\xbb\xbfh\xc3\xa9", "text/plain")
        if path == "/bomonly":
            return self.send(200, b"\xef\xbb\xbf", "text/plain")
        if path == "/meta":
            return self.send(200, b'<html><head><meta charset="utf-8"></head><body>\xc3\xa9t\xc3\xa9</body></html>',
                             "text/html")
        if path == "/redirect":
            return self.send(302, b"moved", headers=[("Location", q.get("to", ["/echo"])[0])])
        if path == "/xmlrpc":
            # The body's length, and the Authorization field the call came with.
            auth = self.headers.get("Authorization", "none").encode()
            return self.send(200, b"<?xml version='1.0'?><methodResponse><params><param><value><string>" +
                             str(len(data)).encode() + b"</string></value></param><param><value><string>" + auth +
                             b"</string></value></param></params></methodResponse>", "text/xml")
        if path == "/trickle":
            # n bytes in the given number of pieces, ms apart: a transfer
            # long enough for the client's rate reports to show its course.
            n, pieces, ms = (int(q.get(k, [d])[0]) for k, d in (("n", "100000"), ("pieces", "5"), ("ms", "120")))
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(n))
            self.end_headers()
            data = bytes(i % 251 for i in range(n))
            step = -(-n // pieces)
            for at in range(0, n, step):
                if at:
                    time.sleep(ms / 1000.0)
                self.wfile.write(data[at:at + step])
                self.wfile.flush()
            return
        if path == "/slow":
            log("SLOW started")
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", "10000000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            time.sleep(30)
            return
        self.send(404, b"no such path")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any

    def s3(self, host, data):
        bucket = None if host == ENDPOINT else host[: -len(ENDPOINT) - 1]
        path = urlsplit(self.path).path
        resource = "/" if bucket is None else "/" + bucket + path
        sts = "\n".join([self.command, self.headers.get("Content-MD5", ""), self.headers.get("Content-Type", ""),
                         self.headers.get("Date", ""), resource])
        sig = base64.b64encode(hmac.new(SECRET.encode(), sts.encode(), hashlib.sha1).digest()).decode()
        good = self.headers.get("Authorization", "") == "AWS %s:%s" % (KEY, sig)
        log("S3 %s %s %s %s md5=%s" % (self.command, host, self.path, "signed" if good else "BAD " + json.dumps(sts),
                                         "yes" if "Content-MD5" in self.headers else "no"))
        if not good:
            return self.send(403, b"<Error><Code>SignatureDoesNotMatch</Code></Error>", "application/xml")
        age = abs(time.time() - parsedate_to_datetime(self.headers["Date"]).timestamp())
        if age > 900:
            return self.send(403, b"<Error><Code>RequestTimeTooSkewed</Code></Error>", "application/xml")
        md5 = self.headers.get("Content-MD5")
        if md5 is not None and md5 != base64.b64encode(hashlib.md5(data).digest()).decode():
            return self.send(400, b"<Error><Code>BadDigest</Code></Error>", "application/xml")
        key = unquote(path[1:])
        if bucket is None:
            names = "".join("<Bucket><Name>%s</Name></Bucket>" % b for b in sorted(buckets))
            return self.send(200, ("<ListAllMyBucketsResult><Buckets>%s</Buckets></ListAllMyBucketsResult>"
                                   % names).encode(), "application/xml")
        if key == "":
            if self.command == "PUT":
                buckets.add(bucket)
                return self.send(200, b"", None)
            if self.command == "DELETE":
                buckets.discard(bucket)
                return self.send(204, b"", None)
            prefix = parse_qs(urlsplit(self.path).query).get("prefix", [""])[0]
            keys = sorted(k for (b, k) in objects if b == bucket and k.startswith(prefix))
            xml = "<ListBucketResult><Name>%s</Name><Prefix>%s</Prefix>%s</ListBucketResult>" % (
                bucket, prefix, "".join("<Contents><Key>%s</Key></Contents>" % k for k in keys))
            return self.send(200, xml.encode(), "application/xml")
        if self.command == "PUT":
            objects[(bucket, key)] = (self.headers.get("Content-Type", ""), data)
            return self.send(200, b"", None, [("ETag", '"%s"' % hashlib.md5(data).hexdigest())])
        if self.command == "GET":
            if (bucket, key) not in objects:
                return self.send(404, b"<Error><Code>NoSuchKey</Code></Error>", "application/xml")
            ctype, stored = objects[(bucket, key)]
            return self.send(200, stored, ctype or "binary/octet-stream")
        if self.command == "DELETE":
            existed = objects.pop((bucket, key), None) is not None
            if bucket == "answers200":
                return self.send(200, b"", None)
            return self.send(204 if existed else 404, b"", None)
        return self.send(405, b"", None)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


srv = Server(("127.0.0.1", PORT), H)
print("ready", flush=True)
srv.serve_forever()

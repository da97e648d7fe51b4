#!/usr/bin/env python3
"""A small HTTP server on 127.0.0.1 for the upload tests.

It records each POST (request line, headers, the raw body) and answers as the
command line tells it. The first line on stdout is the port it listens on.
Each request is answered, then judged with Python's email parser and written to
DIR/request-N.json (renamed into place whole): the fields, the files (size, SHA-256, type, name), the
declared and actual body length and whether the body ends with the closing
boundary.

Modes (--mode):
  length   reply with Content-Length (default)
  chunked  reply with Transfer-Encoding: chunked, in pieces of 7 bytes
  close    reply with neither length nor chunks; the body ends at the close
  gzip     reply body gzip-compressed, with Content-Length, no Content-Encoding
  gzipenc  the same with Content-Encoding: gzip
  continue send "100 Continue" first, then the reply
  silent   read the request, then never answer (until --lifetime ends)
  slow     read the body slowly (64 KiB every 20 ms)
  slowhead the same but the last 4 MiB at once, on a small receive buffer:
           the client's sending takes the time, the answer follows at once
  headers  record the request line and headers, then close without reading the body

--tls CERT KEY serves HTTPS instead (TLS 1.0 and the AES-SHA suites allowed).

--discard reads the body without keeping or judging it (only its length and
SHA-256 are recorded), for measuring large uploads with flat memory.
"""
import argparse
import email.parser
import email.policy
import gzip
import hashlib
import http.server
import json
import os
import socket
import sys
import threading
import time


def judge(headers, body):
    ctype = headers.get('Content-Type', '')
    out = {'content_type': ctype, 'fields': {}, 'files': {}, 'defects': [], 'body_length': len(body)}
    out['declared_length'] = int(headers.get('Content-Length', '-1'))
    boundary = ''
    for part in ctype.split(';'):
        part = part.strip()
        if part.startswith('boundary='):
            boundary = part[len('boundary='):]
    out['boundary'] = boundary
    out['closing_boundary_ok'] = body.endswith(b'--' + boundary.encode() + b'--\r\n')
    msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b'Content-Type: ' + ctype.encode() + b'\r\nMIME-Version: 1.0\r\n\r\n' + body)
    out['defects'] = [type(d).__name__ for d in msg.defects]
    if not msg.is_multipart():
        out['defects'].append('NotMultipart')
        return out
    for part in msg.iter_parts():
        out['defects'] += [type(d).__name__ for d in part.defects]
        name = part.get_param('name', header='content-disposition')
        filename = part.get_param('filename', header='content-disposition')
        data = part.get_payload(decode=True) or b''
        if filename is None:
            out['fields'][name] = data.decode('utf-8', 'replace')
        else:
            out['files'][name] = {'filename': filename, 'size': len(data),
                                  'sha256': hashlib.sha256(data).hexdigest(),
                                  'type': str(part['Content-Type']) if 'Content-Type' in part else None}
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--dir', required=True)
    ap.add_argument('--mode', default='length')
    ap.add_argument('--status', type=int, default=200)
    ap.add_argument('--body', default='OK')
    ap.add_argument('--lifetime', type=float, default=300)
    ap.add_argument('--discard', action='store_true')
    ap.add_argument('--tls', nargs=2, metavar=('CERT', 'KEY'), help='serve HTTPS (TLS 1.0 allowed)')
    args = ap.parse_args()
    counter = [0]
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = 'HTTP/1.1'

        def log_message(self, *a):
            pass

        def do_POST(self):
            length = int(self.headers.get('Content-Length', '0'))
            if args.mode == 'headers':
                with lock:
                    counter[0] += 1
                    n = counter[0]
                with open(os.path.join(args.dir, 'request-%d.json' % n), 'w') as f:
                    json.dump({'request_line': self.requestline, 'headers': dict(self.headers.items())}, f)
                self.close_connection = True
                return
            chunks = []
            digest = hashlib.sha256()
            received = 0
            left = length
            while left > 0:
                slow = args.mode == 'slow' or (args.mode == 'slowhead' and left > 4 << 20)
                piece = self.rfile.read(min(left, 65536 if slow else 1 << 20))
                if not piece:
                    break
                received += len(piece)
                if args.discard:
                    digest.update(piece)
                else:
                    chunks.append(piece)
                left -= len(piece)
                if slow:
                    time.sleep(0.02)
            with lock:
                counter[0] += 1
                n = counter[0]
            # The answer goes first: judging 50 MiB with the email parser took
            # longer than the client waits for an answer on a busy machine.
            # The record appears whole (renamed into place) once judged.
            if args.mode != 'silent':
                self.answer()
            record = {'request_line': self.requestline, 'headers': dict(self.headers.items()),
                      'body_length': received}
            if args.discard:
                record['body_sha256'] = digest.hexdigest()
            else:
                try:
                    record.update(judge(self.headers, b''.join(chunks)))
                except Exception as e:  # the judgement itself failing is a result too
                    record['defects'] = ['JudgeFailed: %s' % e]
            path = os.path.join(args.dir, 'request-%d.json' % n)
            with open(path + '.tmp', 'w') as f:
                json.dump(record, f)
            os.replace(path + '.tmp', path)
            if args.mode == 'silent':
                self.answer()

        def answer(self):
            payload = args.body.encode()
            if args.mode == 'silent':
                time.sleep(args.lifetime)
                return
            if args.mode == 'continue':
                self.wfile.write(b'HTTP/1.1 100 Continue\r\n\r\n')
            self.send_response(args.status)
            if args.mode == 'chunked':
                self.send_header('Transfer-Encoding', 'chunked')
                self.end_headers()
                for i in range(0, len(payload), 7):
                    piece = payload[i:i + 7]
                    self.wfile.write(b'%x\r\n' % len(piece) + piece + b'\r\n')
                self.wfile.write(b'0\r\nX-Trailer: yes\r\n\r\n')
            elif args.mode == 'close':
                self.send_header('Connection', 'close')
                self.end_headers()
                self.wfile.write(payload)
                self.close_connection = True
            else:
                if args.mode in ('gzip', 'gzipenc'):
                    payload = gzip.compress(payload)
                if args.mode == 'gzipenc':
                    self.send_header('Content-Encoding', 'gzip')
                self.send_header('Content-Length', str(len(payload)))
                self.send_header('X-Test', 'multi word value')
                self.end_headers()
                self.wfile.write(payload)
            self.wfile.flush()

    if args.mode == 'slowhead':
        # Set before listening, so that the kernel neither grows it nor
        # takes the whole body into it at once.
        class SmallBuffer(http.server.ThreadingHTTPServer):
            def server_bind(self):
                self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
                super().server_bind()
        server = SmallBuffer(('127.0.0.1', 0), Handler)
    else:
        server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    server.daemon_threads = True
    if args.tls:
        import ssl
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.minimum_version = ssl.TLSVersion.TLSv1
        ctx.set_ciphers('AES128-SHA:AES256-SHA:@SECLEVEL=0')
        ctx.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    server.serve_forever()


if __name__ == '__main__':
    main()

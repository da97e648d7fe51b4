#!/usr/bin/env python3
"""The shop's two transfer servers for the tests, on 127.0.0.1:

  transfer_servers.py ROOT USER PASSWORD

an FTP server (pyftpdlib) whose account sees ROOT, and a web server answering
the digest check "/md5.php?File=NAME&m_L_MD5=...": it looks for NAME below
ROOT and answers with that file's MD5 in lower-case hex, or "0" when the
file is missing or its digest differs from m_L_MD5 (the shop's script).

Control files in ROOT/../control steer faults:
  corrupt    a number N: the next N stored files get their first byte flipped
  reply      a fixed reply of the check script instead of the digest
  hostile    a text (in Python's escapes, "\x1b[2J") that stands in every
             refusal's reply line (codes 4xx and 5xx) after the code
  biglisting a number N: folder listings (MLSD) carry N MiB of made-up
             entries after the real ones
The environment variable QB_FTP_LISTING plays servers without MLSD:
  list       MLSD and MLST refused; LIST in the Unix form
  dos        MLSD and MLST refused; LIST in the DOS form
  nlst       MLSD, MLST and LIST refused; NLST and SIZE only
Prints "PORTS ftp http" once both listen; runs until killed. Every request to
the check script is appended to ROOT/../control/requests.
"""
import hashlib
import http.server
import os
import sys
import threading
import urllib.parse

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
from pyftpdlib.log import config_logging
import logging

config_logging(level=logging.ERROR)

root, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
control = os.path.join(os.path.dirname(os.path.abspath(root)), 'control')
os.makedirs(control, exist_ok=True)


def read_control(name):
    try:
        with open(os.path.join(control, name)) as f:
            return f.read().strip()
    except OSError:
        return None


class Corrupting:
    """A stored file whose first byte arrives flipped."""

    def __init__(self, f):
        self._f = f
        self._first = True

    def write(self, data):
        if self._first and data:
            self._first = False
            data = bytes([data[0] ^ 0xFF]) + data[1:]
        return self._f.write(data)

    def __getattr__(self, name):
        return getattr(self._f, name)


class FS(AbstractedFS):
    # The fault is made while the bytes are written, so the upload's reply
    # comes only after the damage: no check can see the good copy first.
    def open(self, filename, mode):
        f = super().open(filename, mode)
        if 'w' in mode or 'a' in mode:
            n = read_control('corrupt')
            if n and int(n) > 0:
                with open(os.path.join(control, 'corrupt'), 'w') as c:
                    c.write(str(int(n) - 1))
                return Corrupting(f)
        return f


listing = os.environ.get('QB_FTP_LISTING', 'mlsd')


class DosFS(FS):
    def format_list(self, basedir, listing, ignore_err=True):
        for name in listing:
            path = os.path.join(basedir, name)
            try:
                st = self.lstat(path)
            except OSError:
                if ignore_err:
                    continue
                raise
            import stat
            import time
            t = time.strftime('%m-%d-%y  %I:%M%p', time.localtime(st.st_mtime))
            size = '<DIR>         ' if stat.S_ISDIR(st.st_mode) else '%14d' % st.st_size
            line = '%s %s %s\r\n' % (t, size, name)
            yield line.encode('utf8', self.cmd_channel.unicode_errors)


def padding(mib):
    line = ('type=file;size=1; ' + 'x' * 80 + '%08d\r\n')
    chunk = ''.join(line % i for i in range(10000)).encode()
    left = mib * 1024 * 1024
    while left > 0:
        yield chunk[:left]
        left -= len(chunk)


class PaddedFS(FS):
    def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
        yield from super().format_mlsx(basedir, listing, perms, facts, ignore_err)
        n = read_control('biglisting')
        if n:
            yield from padding(int(n))


class Handler(FTPHandler):
    abstracted_fs = DosFS if listing == 'dos' else PaddedFS

    def respond(self, resp, *args, **kwargs):
        hostile = read_control('hostile')
        if hostile is not None and resp[:1] in ('4', '5'):
            text = hostile.encode('latin-1').decode('unicode_escape')
            resp = resp[:3] + ' ' + text
        return super().respond(resp, *args, **kwargs)


if listing != 'mlsd':
    refused = {'MLSD', 'MLST'} | ({'LIST'} if listing == 'nlst' else set())
    Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in refused}


class Md5(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        q = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        with open(os.path.join(control, 'requests'), 'a') as f:
            f.write(self.path + '\n')
        body = '0'
        fixed = read_control('reply')
        if fixed is not None:
            body = fixed
        elif url.path == '/md5.php':
            name = q.get('File', [''])[0]
            for d, _, files in os.walk(root):
                if name in files:
                    with open(os.path.join(d, name), 'rb') as f:
                        digest = hashlib.md5(f.read()).hexdigest()
                    if digest == q.get('m_L_MD5', [''])[0]:
                        body = digest
                    break
        data = body.encode('latin-1')
        self.send_response(200)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)


auth = DummyAuthorizer()
auth.add_user(user, password, root, perm='elradfmwMT')
Handler.authorizer = auth
Handler.banner = 'test server ready'
Handler.auth_failed_timeout = 0  # a refused login answers at once
ftp = FTPServer(('127.0.0.1', 0), Handler)
web = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Md5)
threading.Thread(target=web.serve_forever, daemon=True).start()
print('PORTS %d %d' % (ftp.address[1], web.server_address[1]), flush=True)
ftp.serve_forever()

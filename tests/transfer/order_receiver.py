#!/usr/bin/env python3
"""The shop's order upload script, for tests on 127.0.0.1.

Each POST is a multipart form (judged by Python's email parser). A request
with a file part "bild" stores the file under DIR/received/<buchnummer>/ and
answers "Upload complete"; a request with "action" = "complete" answers
"<error>0</error>" when every file it was told to expect arrived. Every
request is appended to DIR/log.jsonl (fields, file name, size).

DIR/control.json, read afresh for every request, changes the answers:
  "reject": [names]   answer 200 without "Upload complete" for these files
  "status": {name: N} answer status N for these files
  "die_on": name      read half of that file's request, then exit at once
  "complete": text    the closing reply instead of the computed one
  "expect": [names]   files the closing request requires (missing ones are
                      named as "<error>name</error>")
The first line on stdout is the port.
"""
import email.parser
import email.policy
import http.server
import json
import os
import sys
import threading

DIR = sys.argv[1]
lock = threading.Lock()


def control():
    try:
        with open(os.path.join(DIR, 'control.json')) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def parse(ctype, body):
    msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b'Content-Type: ' + ctype.encode() + b'\r\nMIME-Version: 1.0\r\n\r\n' + body)
    fields, files = {}, {}
    if msg.is_multipart():
        for part in msg.iter_parts():
            name = part.get_param('name', header='content-disposition')
            filename = part.get_param('filename', header='content-disposition')
            data = part.get_payload(decode=True) or b''
            if filename is None:
                fields[name] = data.decode('utf-8', 'replace')
            else:
                files[name] = (filename, data)
    return fields, files


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *a):
        pass

    def reply(self, status, text):
        payload = text.encode()
        self.send_response(status)
        self.send_header('Content-Length', str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def do_POST(self):
        ctl = control()
        length = int(self.headers.get('Content-Length', '0'))
        die_on = ctl.get('die_on')
        if die_on:
            head = self.rfile.read(min(length, 600))
            if ('filename="%s"' % die_on).encode() in head:
                self.rfile.read(max(0, length // 2 - len(head)))
                os._exit(3)
            body = head + self.rfile.read(length - len(head))
        else:
            body = self.rfile.read(length)
        fields, files = parse(self.headers.get('Content-Type', ''), body)
        entry = {'path': self.path, 'fields': fields}
        number = fields.get('buchnummer', '')
        if 'bild' in files:
            name, data = files['bild']
            entry['file'] = name
            entry['size'] = len(data)
        with lock:
            with open(os.path.join(DIR, 'log.jsonl'), 'a') as f:
                f.write(json.dumps(entry) + '\n')
        if 'bild' in files:
            if name in ctl.get('status', {}):
                return self.reply(int(ctl['status'][name]), 'nope')
            if name in ctl.get('reject', []):
                return self.reply(200, 'Datei beschaedigt')
            folder = os.path.join(DIR, 'received', number)
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, os.path.basename(name)), 'wb') as f:
                f.write(data)
            return self.reply(200, 'Upload complete')
        if fields.get('action') == 'complete':
            if 'complete' in ctl:
                return self.reply(200, ctl['complete'])
            folder = os.path.join(DIR, 'received', number)
            have = set(os.listdir(folder)) if os.path.isdir(folder) else set()
            missing = [n for n in ctl.get('expect', []) if n not in have]
            if not have:
                return self.reply(200, '<error>1</error>')
            return self.reply(200, ''.join('<error>%s</error>' % n for n in missing) or '<error>0</error>')
        self.reply(400, 'what?')


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
threading.Timer(300, lambda: os._exit(0)).start()
server.serve_forever()

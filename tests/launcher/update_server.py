#!/usr/bin/env python3
"""A one-reply update server for the launcher's tests, on 127.0.0.1 only.

  update_server.py REPLY_FILE LOG_FILE

Prints its port on the first line of stdout, then answers every GET with the
bytes of REPLY_FILE (read at each request, so a test may change it) and
appends each request's path to LOG_FILE.
"""
import http.server
import sys

reply_file, log_file = sys.argv[1], sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log_file, 'a') as log:
            log.write(self.path + '\t' + self.headers.get('User-Agent', '') + '\n')
        with open(reply_file, 'rb') as f:
            body = f.read()
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()

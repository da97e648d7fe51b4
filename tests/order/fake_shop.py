#!/usr/bin/env python3
"""A stand-in for the online shop, for tests on 127.0.0.1.

Serves the shop scripts over HTTPS (certificate and key given) and the event
log over plain HTTP. Every request that arrives is appended to a JSON-lines
log, in arrival order, so a test can check what went on the wire.

Answers come from a table: script path -> answer, where an answer is either a
text or an object of the request's "method" value -> text ("*" for any other
method; "@by" names another query key to choose by). A text of the form
"@status NNN" answers with that status and no body; "@redirect URL" answers
302 with that location; "@close" drops the connection without an answer.
Texts are served as HTML, so the cart wizard's browser can show them. Tests pass their own
table with --answers; the default below answers the cart methods.

Once listening, the ports are written to standard output as one line "https http".
"""
import argparse
import http.server
import json
import ssl
import sys
import threading
import urllib.parse

DEFAULT_ANSWERS = {
    "/Drelmo/shopping_cart.php": {
        "startCart": "OK",
        "addItem": "123456-00042",
        "deleteItem": "1",
        "registerClient": "1",
        "*": "0",
    },
    "/Drelmo/client_register.php": "17",
    "/Drelmo/getClientName.php": "Erika Mustermann",
    "/Drelmo/sendLoginDataMail.php": "Die Zugangsdaten wurden versandt.",
    "/Drelmo/getDeliveryAddress.php": "Erika Mustermann\nHauptstr. 1\n12345 Musterstadt",
    "/php_logger/frm_designer.php": "",
}

_log_lock = threading.Lock()


def make_handler(server_name, answers, log_path):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):  # keep the test's output quiet
            pass

        def setup(self):
            # The TLS handshake runs here, on the connection's own thread: done
            # in accept(), one client that connects and stays silent (a
            # browser's spare connection) held up every other request.
            if isinstance(self.request, ssl.SSLSocket):
                self.request.do_handshake()
            super().setup()

        def do_GET(self):
            parsed = urllib.parse.urlsplit(self.path)
            # keep_blank_values: an empty value is part of what was sent
            query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
            entry = {
                "server": server_name,
                "path": parsed.path,
                "raw": self.path,
                "query": {k: v[0] for k, v in query.items()},
                "agent": self.headers.get("User-Agent", ""),
                "referer": self.headers.get("Referer", ""),
            }
            with _log_lock:
                with open(log_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")
            answer = answers.get(parsed.path)
            if isinstance(answer, dict):
                choice = entry["query"].get(answer.get("@by", "method"), "")
                answer = answer.get(choice, answer.get("*"))
            if answer is None:
                self.send_error(404)
                return
            if answer == "@close":
                self.close_connection = True
                self.connection.shutdown(2)
                return
            status = 200
            body = answer.encode("cp1252", errors="replace")
            if answer.startswith("@status "):
                status = int(answer.split()[1])
                body = b""
            if answer.startswith("@redirect "):
                status = 302
                body = b""
            self.send_response(status)
            if status == 302:
                self.send_header("Location", answer.split(None, 1)[1])
            self.send_header("Content-Type", "text/html; charset=windows-1252")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


class QuietServer(http.server.ThreadingHTTPServer):
    # A client that refuses the certificate or drops the connection is part
    # of the tests, not an error of the shop.
    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], (ssl.SSLError, ConnectionError)):
            super().handle_error(request, client_address)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--answers", help="JSON file with the answer table")
    args = ap.parse_args()

    answers = dict(DEFAULT_ANSWERS)
    if args.answers:
        with open(args.answers, encoding="utf-8") as f:
            answers.update(json.load(f))

    shop = QuietServer(("127.0.0.1", 0), make_handler("shop", answers, args.log))
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    shop.socket = ctx.wrap_socket(shop.socket, server_side=True, do_handshake_on_connect=False)
    logger = QuietServer(("127.0.0.1", 0), make_handler("log", answers, args.log))

    for server in (shop, logger):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("%d %d" % (shop.server_address[1], logger.server_address[1]), flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()

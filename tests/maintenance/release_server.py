#!/usr/bin/env python3
"""A loopback HTTPS release API for the update tests: release_server.py CERT KEY PORT.

GET /repos/brenwick/Lirevo/releases answers the file LIREVO_TEST_RELEASES names; /dl/NAME the file NAME
of the folder LIREVO_TEST_FILES names; /to-http/NAME redirects to /dl/NAME over plain http (on LIREVO_TEST_HTTP_PORT);
/short/NAME announces more bytes than it sends; /hold/NAME sends NAME, announcing 100 more bytes, then
nothing for 30 s; anything else 404.
"""

import http.server
import os
import ssl
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        extra = 0
        headers = []
        if self.path == "/repos/brenwick/Lirevo/releases":
            with open(os.environ["LIREVO_TEST_RELEASES"], "rb") as f:
                body = f.read()
            status = 200
        elif self.path.startswith(("/dl/", "/short/", "/hold/")):
            name = os.path.basename(self.path)
            try:
                with open(os.path.join(os.environ.get("LIREVO_TEST_FILES", "/nonexistent"), name), "rb") as f:
                    body, status = f.read(), 200
            except OSError:
                body, status = b"missing", 404
            if self.path.startswith(("/short/", "/hold/")):
                extra = 100
        elif self.path.startswith("/to-http/"):
            body, status = b"", 302
            port = int(os.environ.get("LIREVO_TEST_HTTP_PORT", self.server.server_port))
            headers.append(("Location", "http://127.0.0.1:%d/dl/%s" % (port, os.path.basename(self.path))))
        else:
            body, status = b"missing", 404
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body) + extra))
        self.end_headers()
        self.wfile.write(body)
        if self.path.startswith("/hold/"):
            self.wfile.flush()
            time.sleep(30)
        if extra:
            self.close_connection = True

    def log_message(self, *args):
        pass


def main():
    cert, key, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A loopback HTTPS release API for the update tests: release_server.py CERT KEY PORT.

GET /repos/brenwick/Lirevo/releases answers the file LIREVO_TEST_RELEASES names; anything else 404.
"""

import http.server
import os
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/repos/brenwick/Lirevo/releases":
            with open(os.environ["LIREVO_TEST_RELEASES"], "rb") as f:
                body = f.read()
            status = 200
        else:
            body, status = b"missing", 404
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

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

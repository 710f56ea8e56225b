#!/usr/bin/env python3
"""A loopback HTTPS server for the web client's tests: tls_server.py CERT KEY PORT.

/hop/N redirects to /hop/N-1 and /hop/0 answers "payload"; /to-http redirects to a plain http URL;
/no-location is a 302 without Location; /file answers "file body" with its length; anything else 404.
"""

import http.server
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path.startswith("/hop/"):
            left = int(self.path[5:])
            if left == 0:
                return self.answer(200, b"payload")
            return self.answer(302, headers=[("Location", "/hop/%d" % (left - 1))])
        if self.path == "/to-http":
            return self.answer(302, headers=[("Location", "http://127.0.0.1:%d/file" % self.server.server_port)])
        if self.path == "/no-location":
            return self.answer(302, b"not the file")
        if self.path == "/file":
            return self.answer(200, b"file body")
        return self.answer(404, b"missing")

    def log_message(self, *args):
        pass


def main():
    cert, key, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

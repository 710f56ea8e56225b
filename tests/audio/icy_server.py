#!/usr/bin/python3
"""A standalone ICY radio server for end-to-end tests of the player.

Serves one MP3 file in a loop on 127.0.0.1 at roughly its bitrate, with icy-metaint metadata whose
StreamTitle changes every few seconds. Prints "PORT <n>" on its first line of output once it listens,
and stops by itself after --time-limit seconds.

    icy_server.py --file tone.mp3 [--port 0] [--metaint 8192] [--kbps 128]
                  [--title "Artist One - Song One" --title "Artist Two - Song Two"]
                  [--title-seconds 5] [--name "Test Radio"] [--time-limit 120]
"""

import argparse
import socket
import socketserver
import sys
import threading
import time


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--file", required=True, help="MP3 file to loop")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1; 0 picks a free one")
    parser.add_argument("--metaint", type=int, default=8192, help="audio bytes between metadata blocks")
    parser.add_argument("--kbps", type=int, default=128, help="sending rate (the file's bitrate)")
    parser.add_argument("--title", action="append", help="StreamTitle values in turn (repeat the option)")
    parser.add_argument("--title-seconds", type=float, default=5.0, help="seconds each title lasts")
    parser.add_argument("--name", default="Lirevo Test Radio", help="icy-name header")
    parser.add_argument("--genre", default="Test", help="icy-genre header")
    parser.add_argument("--time-limit", type=float, default=120.0, help="seconds before the server stops")
    return parser.parse_args(argv)


def metadata_block(title):
    """One ICY metadata block: a length byte (in 16-byte units) and the padded text."""
    if title is None:
        return b"\x00"
    text = ("StreamTitle='%s';" % title.replace("'", "\u2019")).encode("utf-8")[: 255 * 16]
    units = (len(text) + 15) // 16
    return bytes([units]) + text.ljust(units * 16, b"\x00")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        cfg = self.server.cfg
        sock = self.request
        sock.settimeout(5)
        request = b""
        try:
            while b"\r\n\r\n" not in request and len(request) < 16384:
                chunk = sock.recv(1024)
                if not chunk:
                    return
                request += chunk
        except OSError:
            return
        wants_icy = b"icy-metadata: 1" in request.lower()
        head = [
            "HTTP/1.0 200 OK",
            "Content-Type: audio/mpeg",
            "icy-name: %s" % cfg.name,
            "icy-genre: %s" % cfg.genre,
            "icy-br: %d" % cfg.kbps,
        ]
        if wants_icy:
            head.append("icy-metaint: %d" % cfg.metaint)
        try:
            sock.sendall(("\r\n".join(head) + "\r\n\r\n").encode("utf-8"))
        except OSError:
            return

        titles = cfg.title or ["Lirevo Test - First Song", "Lirevo Test - Second Song"]
        data = self.server.audio
        bytes_per_second = cfg.kbps * 1000 / 8
        start = time.monotonic()
        sent = 0
        offset = 0
        since_meta = 0
        last_title = None
        while not self.server.stopping.is_set():
            # Pace to about real time, with two seconds sent ahead so the player buffers quickly.
            ahead = sent / bytes_per_second - (time.monotonic() - start)
            if ahead > 2.0:
                time.sleep(min(ahead - 2.0, 0.1))
                continue
            size = min(4096, len(data) - offset)
            if wants_icy:
                size = min(size, cfg.metaint - since_meta)
            chunk = data[offset:offset + size]
            offset = (offset + size) % len(data)
            try:
                sock.sendall(chunk)
                sent += size
                since_meta += size
                if wants_icy and since_meta == cfg.metaint:
                    since_meta = 0
                    index = int((time.monotonic() - start) / cfg.title_seconds) % len(titles)
                    title = titles[index]
                    sock.sendall(metadata_block(title if title != last_title else None))
                    last_title = title
            except OSError:
                return


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main(argv):
    cfg = parse_args(argv)
    with open(cfg.file, "rb") as f:
        audio = f.read()
    if not audio:
        print("empty file: %s" % cfg.file, file=sys.stderr)
        return 1
    server = Server(("127.0.0.1", cfg.port), Handler)
    server.cfg = cfg
    server.audio = audio
    server.stopping = threading.Event()
    print("PORT %d" % server.server_address[1], flush=True)
    timer = threading.Timer(cfg.time_limit, lambda: (server.stopping.set(), server.shutdown()))
    timer.daemon = True
    timer.start()
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.stopping.set()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

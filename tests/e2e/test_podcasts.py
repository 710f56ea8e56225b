"""Podcasts: a feed on a loopback server added by URL, loaded and played from the Podcasts dialog, and all
its episodes downloaded while the server counts the transfers it serves at once; an episode the server
does not have leaves no file."""

import http.server
import os
import sqlite3
import threading
import time
import unittest

from atspi_tree import top_window, walk
from lirevo_harness import Player, make_tone, wait_until, xdotool
from test_radio import choose_file

BINARY = os.environ["LIREVO_BINARY"]
PODCASTS = "Podcasts"
MISSING = 3  # the episode the server answers with 404


def said_after(p, before, text, timeout=10):
    if not wait_until(lambda: text in p.spoken()[before:], timeout=timeout):
        raise AssertionError("%r was not spoken; spoken since: %r" % (text, p.spoken()[before:]))


def dialog_key(p, key, expect, timeout=10):
    before = len(p.spoken())
    xdotool("key", key)
    said_after(p, before, expect, timeout)


def wait_window(p, title, shown=True, timeout=10):
    if not wait_until(lambda: (top_window(p.process.pid, title) is not None) == shown, timeout=timeout):
        raise AssertionError("%r %s" % (title, "did not open" if shown else "did not close"))
    time.sleep(0.5)


def subscriptions(p):
    with sqlite3.connect(os.path.join(p.program_dir, "Lirevo.db")) as db:
        return db.execute("SELECT name, feed_url FROM podcast_subscriptions").fetchall()


def description(p):
    """The text of the episode description box."""
    window = top_window(p.process.pid, PODCASTS)
    for n in walk(window):
        try:
            if n.name == "Description" and n.getRoleName() == "text":
                return n.queryText().getText(0, -1)
        except Exception:
            continue
    return ""


class FeedServer(http.server.ThreadingHTTPServer):
    """A five-episode feed and its audio. Episode bodies trickle out over about a second, so transfers
    overlap and the count of those served at once means something; the program's own player (FFmpeg,
    "Lavf" agent) is left out of that count."""

    def __init__(self, audio, stall=False):
        self.audio = audio
        self.stall = stall  # episodes send their first bytes, then nothing until the server stops
        self.stopping = threading.Event()
        self.lock = threading.Lock()
        self.running = 0
        self.most_running = 0
        self.requests = []
        super().__init__(("127.0.0.1", 0), FeedHandler)
        self.base = "http://127.0.0.1:%d" % self.server_address[1]
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def feed(self):
        items = "".join(
            "<item><title>Episode %d</title><description>&lt;p&gt;About episode %d&lt;/p&gt;</description>"
            "<pubDate>Mon, 0%d Jan 2024 10:00:00 GMT</pubDate>"
            '<enclosure url="%s/ep%d.mp3" length="%d" type="audio/mpeg"/></item>'
            % (n, n, n, self.base, n, len(self.audio)) for n in range(1, 6))
        return ('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel><title>Loopback Cast</title>'
                "%s</channel></rss>\n" % items)


class FeedHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        server = self.server
        agent = self.headers.get("User-Agent", "")
        with server.lock:
            server.requests.append((self.path, agent))
        if self.path == "/feed.xml":
            self.answer(server.feed().encode("utf-8"), "application/rss+xml")
            return
        if self.path.startswith("/ep") and self.path.endswith(".mp3") and self.path != "/ep%d.mp3" % MISSING:
            if not agent.startswith("Lirevo/"):
                self.answer(server.audio, "audio/mpeg")
                return
            with server.lock:
                server.running += 1
                server.most_running = max(server.most_running, server.running)
            if server.stall:
                self.stall_after_first_bytes()
                return
            self.answer(server.audio, "audio/mpeg", trickle=True)
            return
        self.send_error(404)

    def stall_after_first_bytes(self):
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("Content-Length", str(len(self.server.audio)))
        self.end_headers()
        try:
            self.wfile.write(self.server.audio[:4096])
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.server.stopping.wait(60)
        self.finished()

    def finished(self):
        with self.server.lock:
            self.server.running -= 1

    def answer(self, data, kind, trickle=False):
        """With trickle, the body goes in ten steps a tenth of a second apart, and the transfer stops
        counting as running just before its last step: the client cannot have finished before that."""
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        last = False
        try:
            if not trickle:
                self.wfile.write(data)
                return
            step = max(1, len(data) // 10)
            for at in range(0, len(data), step):
                last = at + step >= len(data)
                if last:
                    self.finished()
                self.wfile.write(data[at:at + step])
                self.wfile.flush()
                if not last:
                    time.sleep(0.1)
        except (BrokenPipeError, ConnectionResetError):
            if not last:
                self.finished()

    def log_message(self, *args):
        pass


def add_and_load(p, server):
    """Opens the dialog, adds the feed by URL and loads its episodes; the focus ends on the episodes."""
    p.key("ctrl+shift+p")
    wait_window(p, PODCASTS)
    # Add URL on the Search page: the feed's title names the subscription.
    xdotool("key", "ctrl+Next")
    time.sleep(0.3)
    xdotool("key", "alt+a")
    wait_window(p, "Add Podcast")
    xdotool("type", "--delay", "20", server.base + "/feed.xml")
    before = len(p.spoken())
    xdotool("key", "Return")
    said_after(p, before, "Fetching feed")
    said_after(p, before, "Podcast added", timeout=20)
    # Back on the Subscriptions page the new subscription is selected: Enter loads it.
    xdotool("key", "ctrl+Prior")
    time.sleep(0.3)
    dialog_key(p, "Return", "Loading episodes")
    p.wait_for_speech("5 episodes", timeout=20)
    time.sleep(0.5)


def episode_audio(p):
    mp3 = os.path.join(p.root, "episode.mp3")
    make_tone(mp3, seconds=3, freq=550, codec_args=("-c:a", "libmp3lame", "-b:a", "64k"))
    with open(mp3, "rb") as f:
        return f.read()


def downloads_folder(p):
    downloads = os.path.join(p.root, "downloads")
    os.makedirs(downloads)
    with open(p.settings_path, "w", encoding="utf-8") as f:
        f.write("[Downloads]\nPath=%s\n" % downloads)
    return downloads


class PodcastFeed(unittest.TestCase):
    def test_add_by_url_load_play_and_download_all_with_one_missing(self):
        with Player(BINARY) as p:
            server = FeedServer(episode_audio(p))
            downloads = downloads_folder(p)
            try:
                p.start()
                add_and_load(p, server)
                self.assertEqual(subscriptions(p), [("Loopback Cast", server.base + "/feed.xml")])
                # The episodes list is a table named after its label; each episode a row read by its line.
                window = top_window(p.process.pid, PODCASTS)
                tables = [n for n in walk(window) if n.getRoleName() in ("table", "tree table") and n.name == "Episodes:"]
                self.assertEqual(len(tables), 1)
                cells = [n.name for n in walk(tables[0]) if n.getRoleName() == "table cell"]
                self.assertEqual(len(cells), 5, cells)
                for n, cell in enumerate(cells, 1):
                    self.assertTrue(cell.startswith("Episode %d" % n), cells)

                # Enter on the episodes list plays the selected (first) episode.
                dialog_key(p, "Return", "Playing")
                self.assertTrue(wait_until(lambda: any(path == "/ep1.mp3" for path, _ in server.requests), timeout=20),
                                server.requests)
                # Ctrl+Down moves the caret alone (the description follows it), Ctrl+Space adds its line to
                # the selection, and Enter plays both.
                xdotool("key", "ctrl+Down")
                self.assertTrue(wait_until(lambda: "About episode 2" in description(p), timeout=10), description(p))
                xdotool("key", "ctrl+space")
                time.sleep(0.3)
                dialog_key(p, "Return", "Playing 2 episodes")

                # Download All: four saved, the missing one counted as failed and left nowhere.
                before = len(p.spoken())
                xdotool("key", "alt+a")
                said_after(p, before, "Downloading 5 episodes")
                said_after(p, before, "4 complete, 1 failed", timeout=60)
                self.assertLessEqual(server.most_running, 3, server.requests)
                self.assertGreaterEqual(server.most_running, 2)
                self.assertEqual(sorted(os.listdir(downloads)),
                                 ["Episode %d.mp3" % n for n in range(1, 6) if n != MISSING])
                for n in (1, 2, 4, 5):
                    self.assertEqual(os.path.getsize(os.path.join(downloads, "Episode %d.mp3" % n)), len(server.audio))
                dialog_key(p, "ctrl+d", "4 of 5 downloaded")

                xdotool("key", "Escape")
                wait_window(p, PODCASTS, shown=False)
                self.assertEqual(p.close(), 0)
            finally:
                server.shutdown()
                server.server_close()

    def test_cancelled_downloads_and_an_exit_during_stalled_ones_leave_no_file_behind(self):
        with Player(BINARY) as p:
            server = FeedServer(episode_audio(p), stall=True)
            downloads = downloads_folder(p)
            try:
                p.start()
                add_and_load(p, server)
                parts = lambda: [n for n in os.listdir(downloads) if n.endswith(".part")]
                # Ctrl+Shift+D asks, then cancels every transfer; their part files go.
                dialog_key(p, "alt+a", "Downloading 5 episodes")
                self.assertTrue(wait_until(lambda: len(parts()) == 3, timeout=20), os.listdir(downloads))
                xdotool("key", "ctrl+shift+d")
                time.sleep(1.5)  # the question, Yes preselected
                dialog_key(p, "Return", "Downloads cancelled")
                self.assertTrue(wait_until(lambda: os.listdir(downloads) == [], timeout=5), os.listdir(downloads))
                dialog_key(p, "ctrl+d", "No downloads")

                # Again, and this time the program is left while they stall.
                dialog_key(p, "alt+a", "Downloading 5 episodes")
                self.assertTrue(wait_until(lambda: len(parts()) == 3, timeout=20), os.listdir(downloads))
                # The downloads outlive the dialog.
                xdotool("key", "Escape")
                wait_window(p, PODCASTS, shown=False)
                self.assertEqual(len(parts()), 3)
                started = time.monotonic()
                self.assertEqual(p.close(), 0)
                self.assertLess(time.monotonic() - started, 8.0)
                self.assertEqual(os.listdir(downloads), [])
            finally:
                server.stopping.set()
                server.shutdown()
                server.server_close()

    # A run of its own, whose exit code is not checked: after GTK's file chooser has created its many
    # GLib quarks, GLib's by-design leak of its first quark table (16 KiB, from GLib's own start-up)
    # shows in the exit's leak check; the other tests here check theirs.
    def test_export_completes_a_bare_name_with_opml(self):
        with Player(BINARY) as p:
            server = FeedServer(b"")
            try:
                p.start()
                add_and_load(p, server)
                # Alt+E goes to the episodes, then to the Export OPML button that shares the key.
                xdotool("key", "ctrl+Next")
                time.sleep(0.3)
                xdotool("key", "ctrl+Prior")
                time.sleep(0.3)
                xdotool("key", "alt+e")
                time.sleep(0.3)
                xdotool("key", "alt+e")
                time.sleep(0.3)
                before = len(p.spoken())
                choose_file(p, "Return", os.path.join(p.root, "subs"))
                said_after(p, before, "Exported 1 subscriptions")
                self.assertTrue(os.path.exists(os.path.join(p.root, "subs.opml")))
                xdotool("key", "Escape")
                wait_window(p, PODCASTS, shown=False)
                p.close()
            finally:
                server.shutdown()
                server.server_close()


if __name__ == "__main__":
    unittest.main()

"""Internet radio: favourites kept with Ctrl+D from a loopback ICY station, then moved, edited, removed,
exported and imported in the radio dialog by key, with what is said and what the database holds; and a
search against a loopback station directory whose result plays."""

import http.server
import json
import os
import re
import socket
import sqlite3
import subprocess
import sys
import threading
import time
import unittest

from atspi_tree import application, showing, shown_menus, top_window, walk
from lirevo_harness import Player, make_tone, wait_until, xdotool

BINARY = os.environ["LIREVO_BINARY"]
HERE = os.path.dirname(os.path.abspath(__file__))
ICY_SERVER = os.path.join(HERE, "..", "audio", "icy_server.py")
RADIO = "Internet Radio"


def write_settings(p, text):
    with open(p.settings_path, "w", encoding="utf-8") as f:
        f.write(text)


def said_after(p, before, text, timeout=10):
    if not wait_until(lambda: text in p.spoken()[before:], timeout=timeout):
        raise AssertionError("%r was not spoken; spoken since: %r" % (text, p.spoken()[before:]))


def favorites(p):
    """(name, url) of the stored stations in the list's order."""
    with sqlite3.connect(os.path.join(p.program_dir, "Lirevo.db")) as db:
        return db.execute("SELECT name, url FROM radio_favorites ORDER BY sort_order, name COLLATE NOCASE").fetchall()


def dialog_key(p, key, expect, timeout=10):
    """A key pressed where the focus is (the dialog), and the text it must make the program say."""
    before = len(p.spoken())
    xdotool("key", key)
    said_after(p, before, expect, timeout)


def wait_window(p, title, shown=True, timeout=10):
    if not wait_until(lambda: (top_window(p.process.pid, title) is not None) == shown, timeout=timeout):
        raise AssertionError("%r %s" % (title, "did not open" if shown else "did not close"))
    time.sleep(0.5)


def chooser_shown(p):
    app = application(p.process.pid)
    for i in range(app.childCount if app else 0):
        try:
            child = app.getChildAtIndex(i)
            if child.getRoleName() == "file chooser" and showing(child):
                return True
        except Exception:
            continue
    return False


def choose_file(p, key, path):
    """Opens a file chooser with key and gives it path, typed into its location field; returns once the
    chooser has closed. Return may first only close the field's completion list, so it is pressed again
    while the chooser stays."""
    # The accessibility tree may still show the chooser used before.
    if not wait_until(lambda: not chooser_shown(p), timeout=10):
        raise AssertionError("the last file chooser is still shown")
    xdotool("key", key)
    if not wait_until(lambda: chooser_shown(p), timeout=10):
        raise AssertionError("the file chooser did not open")
    time.sleep(1.0)
    xdotool("key", "ctrl+l")
    time.sleep(0.3)
    xdotool("key", "ctrl+a")
    type_text(path)
    for _ in range(3):
        time.sleep(1.0)
        xdotool("key", "Return")
        if wait_until(lambda: not chooser_shown(p), timeout=3):
            return
    raise AssertionError("the file chooser did not take %s" % path)


def menu_items(p):
    window = top_window(p.process.pid, RADIO)
    return [n.name for n in walk(window) if n.getRoleName() == "menu item"] if window else []


def clipboard_text():
    """The clipboard's text as another program on the display reads it."""
    code = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gdk, Gtk; "
            "print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '', end='')")
    return subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, text=True, timeout=20).stdout


def type_text(text):
    xdotool("type", "--delay", "20", text)


class IcyStation:
    def __init__(self, root, name, title="Alpha Band - First Song"):
        mp3 = os.path.join(root, "station.mp3")
        if not os.path.exists(mp3):
            make_tone(mp3, seconds=20, freq=660, codec_args=("-c:a", "libmp3lame", "-b:a", "128k"))
        self.server = subprocess.Popen([sys.executable, ICY_SERVER, "--port", "0", "--file", mp3, "--time-limit", "180",
                                        "--name", name, "--title", title, "--title-seconds", "60"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = int(re.search(r"(\d+)", self.server.stdout.readline()).group(1))
        self.url = "http://127.0.0.1:%d/stream" % self.port

    def close(self):
        self.server.kill()
        self.server.wait()
        self.server.stdout.close()


class Directory(http.server.ThreadingHTTPServer):
    """Radio Browser and TuneIn stand-ins on loopback. Radio Browser finds one station whose address is
    a .pls naming the stream; TuneIn one whose .pls offers two streams. With silent=True it accepts and
    never answers."""

    def __init__(self, stream_url, silent=False, second_url=""):
        self.stream_url = stream_url
        self.second_url = second_url
        self.silent = silent
        self.requests = []
        super().__init__(("127.0.0.1", 0), DirectoryHandler)
        self.base = "http://127.0.0.1:%d" % self.server_address[1]
        threading.Thread(target=self.serve_forever, daemon=True).start()


class DirectoryHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        server = self.server
        server.requests.append(self.path)
        if server.silent:
            time.sleep(40)
            return
        if self.path.startswith("/json/countries"):
            body = json.dumps([{"name": "Testland", "stationcount": 3}])
        elif self.path.startswith("/json/stations"):
            body = json.dumps([{"name": "Loopback Jazz", "url": "", "url_resolved": server.base + "/jazz.pls",
                                "country": "Testland", "codec": "MP3", "bitrate": 128}])
        elif self.path.startswith("/jazz.pls"):
            body = "[playlist]\nNumberOfEntries=1\nFile1=%s\nTitle1=Jazz\n" % server.stream_url
        elif self.path.startswith("/Search.ashx"):
            body = ('<opml version="1"><body><outline type="audio" text="Loopback Rock" URL="%s/rock.pls" '
                    'bitrate="128" subtext="Two streams"/></body></opml>' % server.base)
        elif self.path.startswith("/rock.pls"):
            body = ("[playlist]\nNumberOfEntries=2\nFile1=%s\nTitle1=First stream\nFile2=%s\nTitle2=Second stream\n"
                    % (server.stream_url, server.second_url))
        else:
            self.send_error(404)
            return
        data = body.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


class RadioFavorites(unittest.TestCase):
    def test_favourites_kept_moved_edited_removed_exported_and_imported(self):
        with Player(BINARY) as p:
            write_settings(p, "[Speech]\nTrackChange=1\n")
            station = IcyStation(p.root, "Radio One")
            try:
                p.start()
                p.key("ctrl+d")
                p.wait_for_speech("No stream playing")
                p.key("ctrl+u")
                time.sleep(0.8)
                type_text(station.url)
                xdotool("key", "Return")
                p.wait_for_speech("Alpha Band - First Song", timeout=30)

                # Ctrl+D offers the station's own name, selected: Enter keeps it.
                p.key("ctrl+d")
                wait_window(p, "Add Radio Station")
                dialog_key(p, "Return", "Station added")
                wait_window(p, "Add Radio Station", shown=False)
                self.assertEqual(favorites(p), [("Radio One", station.url)])
                before = len(p.spoken())
                p.key("ctrl+d")
                said_after(p, before, "Stream already in favorites")

                p.key("ctrl+r")
                wait_window(p, RADIO)
                # Add...: a second station typed in.
                xdotool("key", "alt+a")
                wait_window(p, "Add Radio Station")
                type_text("Two")
                xdotool("key", "Tab")
                xdotool("key", "ctrl+a")
                type_text("http://127.0.0.1:9/two")
                dialog_key(p, "Return", "Station added")
                wait_window(p, "Add Radio Station", shown=False)
                self.assertEqual(favorites(p), [("Radio One", station.url), ("Two", "http://127.0.0.1:9/two")])

                # The new station is selected: up to the top, edited, then below the other one.
                dialog_key(p, "ctrl+Up", "Two moved to top")
                self.assertEqual([n for n, _ in favorites(p)], ["Two", "Radio One"])
                xdotool("key", "F2")
                wait_window(p, "Edit Station")
                type_text("Second Station")
                dialog_key(p, "Return", "Station updated")
                wait_window(p, "Edit Station", shown=False)
                dialog_key(p, "ctrl+Down", "Second Station moved below Radio One")
                self.assertEqual(favorites(p), [("Radio One", station.url), ("Second Station", "http://127.0.0.1:9/two")])

                # The page keys work from the lists and land on each page's main control.
                xdotool("key", "ctrl+Tab")
                dialog_key(p, "Return", "Enter a search term")
                xdotool("key", "ctrl+Next")
                dialog_key(p, "ctrl+c", "URL copied")
                self.assertEqual(clipboard_text(), "http://127.0.0.1:9/two")
                xdotool("key", "ctrl+shift+Tab")
                dialog_key(p, "Return", "Enter a search term")
                xdotool("key", "ctrl+Prior")
                dialog_key(p, "ctrl+c", "URL copied")

                # Export, remove, import: the file written and the stations added again.
                exported = os.path.join(p.root, "kept.m3u")
                before = len(p.spoken())
                choose_file(p, "alt+e", exported)
                said_after(p, before, "Exported 2 stations")
                with open(exported, encoding="utf-8-sig") as f:
                    self.assertEqual(f.read().splitlines(),
                                     ["#EXTM3U", "#EXTINF:-1,Radio One", station.url, "#EXTINF:-1,Second Station",
                                      "http://127.0.0.1:9/two"])
                time.sleep(0.5)
                dialog_key(p, "Delete", "Station removed")
                self.assertEqual(favorites(p), [("Radio One", station.url)])
                before = len(p.spoken())
                choose_file(p, "alt+i", exported)
                said_after(p, before, "Imported 2 stations")
                self.assertEqual(sorted(favorites(p)), sorted([("Radio One", station.url), ("Radio One", station.url),
                                                              ("Second Station", "http://127.0.0.1:9/two")]))
                xdotool("key", "Escape")
                wait_window(p, RADIO, shown=False)
                self.assertEqual(p.close(), 0)
            finally:
                station.close()


class RadioSearch(unittest.TestCase):
    def test_a_search_result_resolves_its_playlist_and_plays(self):
        with Player(BINARY) as p:
            station = IcyStation(p.root, "Loopback Jazz")
            directory = Directory(station.url)
            try:
                write_settings(p, "[Speech]\nTrackChange=1\n[Web]\nRadioBrowserHost=%s\n" % directory.base)
                p.start()
                p.key("ctrl+r")
                wait_window(p, RADIO)
                xdotool("key", "ctrl+Tab")
                # The country list, fetched as the dialog opened, fills the country field.
                self.assertTrue(wait_until(lambda: "Testland" in menu_items(p), timeout=25), menu_items(p))
                type_text("jazz")
                dialog_key(p, "Return", "Searching")
                p.wait_for_speech("Found 1 stations", timeout=25)
                dialog_key(p, "Return", "Alpha Band - First Song", timeout=30)
                self.assertTrue(any(r.startswith("/jazz.pls") for r in directory.requests), directory.requests)
                xdotool("key", "Escape")
                wait_window(p, RADIO, shown=False)
                self.assertEqual(p.close(), 0)
            finally:
                directory.shutdown()
                directory.server_close()
                station.close()

    def test_a_result_with_two_streams_offers_them_in_a_menu(self):
        with Player(BINARY) as p:
            first = IcyStation(p.root, "Rock One")
            second = IcyStation(p.root, "Rock Two", title="Beta Band - Second Song")
            directory = Directory(first.url, second_url=second.url)
            try:
                write_settings(p, "[Speech]\nTrackChange=1\n[Web]\nTuneInHost=%s\n" % directory.base)
                p.start()
                p.key("ctrl+r")
                wait_window(p, RADIO)
                xdotool("key", "ctrl+Tab")
                time.sleep(0.3)
                # The source: TuneIn, the next one after RadioBrowser; the country goes with RadioBrowser.
                xdotool("key", "alt+s")
                time.sleep(0.3)
                xdotool("key", "Down")
                time.sleep(0.3)
                xdotool("key", "Tab")
                type_text("rock")
                dialog_key(p, "Return", "Searching")
                p.wait_for_speech("Found 1 stations", timeout=25)
                xdotool("key", "Return")
                menu = wait_until(lambda: [m for m in shown_menus(p.process.pid) if m.name == "Streams"], timeout=25)
                self.assertTrue(menu, "the streams menu did not open")
                items = [menu[0].getChildAtIndex(i).name for i in range(menu[0].childCount)]
                self.assertEqual(items, ["First stream", "Second stream"])
                time.sleep(0.3)
                xdotool("key", "Down")
                dialog_key(p, "Return", "Beta Band - Second Song", timeout=30)
                xdotool("key", "Escape")
                wait_window(p, RADIO, shown=False)
                self.assertEqual(p.close(), 0)
            finally:
                directory.shutdown()
                directory.server_close()
                first.close()
                second.close()

    def test_a_silent_directory_gives_no_stations_within_the_deadline_and_the_dialog_answers(self):
        with Player(BINARY) as p:
            directory = Directory("", silent=True)
            try:
                write_settings(p, "[Web]\nRadioBrowserHost=%s\n" % directory.base)
                p.start()
                p.key("ctrl+r")
                wait_window(p, RADIO)
                xdotool("key", "ctrl+Tab")
                time.sleep(0.3)
                type_text("jazz")
                started = time.monotonic()
                dialog_key(p, "Return", "Searching")
                # While the directory says nothing, the dialog still answers keys.
                xdotool("key", "ctrl+Tab")
                dialog_key(p, "alt+e", "No favorites to export")
                p.wait_for_speech("No stations found", timeout=25)
                self.assertLess(time.monotonic() - started, 22.0)
                xdotool("key", "Escape")
                wait_window(p, RADIO, shown=False)
                self.assertEqual(p.close(), 0)
            finally:
                directory.shutdown()
                directory.server_close()


if __name__ == "__main__":
    unittest.main()

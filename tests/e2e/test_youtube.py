"""Online video: the extractor the player finds at start, written back to the settings, the Help
menu's Test YouTube playback answered from a worker, and the YouTube window's search, pages, playing
through the cache and download (stand-in yt-dlp scripts; nothing leaves the machine)."""

import json
import os
import re
import time
import unittest

import pyatspi

from atspi_tree import top_window, walk
from lirevo_harness import Player, make_tone, wait_until, xdotool

BINARY = os.environ["LIREVO_BINARY"]
CAPTION = "^Test YouTube playback$"


def stand_in(p, body):
    path = os.path.join(p.env["XDG_DATA_HOME"], "Lirevo", "yt-dlp")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)
    return path


def box_shown():
    return xdotool("search", "--onlyvisible", "--name", CAPTION, check=False).stdout.split()


class TestYouTubePlayback(unittest.TestCase):
    def run_test_command(self, p):
        p.key("alt+h")
        time.sleep(0.4)
        xdotool("key", "t")
        self.assertTrue(wait_until(box_shown, timeout=20), p.log_text())
        time.sleep(0.3)
        xdotool("key", "Return")
        wait_until(lambda: not box_shown())

    def test_the_check_reports_what_the_extractor_says(self):
        cases = (
            ("a working copy", 'sleep 1; printf "2099.12.31\\r\\n"\n', "The YouTube extractor is working.",
             "Version: 2099.12.31 Video engine: "),
            ("a broken copy", "exit 1\n", "The YouTube extractor was found but failed to run.", None),
        )
        for name, body, said, version in cases:
            with self.subTest(name), Player(BINARY) as p:
                path = stand_in(p, body)
                p.start()
                self.run_test_command(p)
                p.wait_for_speech("Testing the YouTube extractor")
                log = p.log_text()  # a box is logged on one line
                self.assertIn("yt-dlp: " + path, log)
                self.assertIn(said, log)
                if version:
                    self.assertIn(version, log)
                self.assertEqual(p.close(), 0)
                with open(p.settings_path, encoding="utf-8") as f:
                    self.assertRegex(f.read(), "(?m)^YtdlpPath=" + re.escape(path) + "$")

    def test_without_an_extractor_the_check_says_so(self):
        with Player(BINARY, extra_env={"PATH": "/nonexistent"}) as p:
            p.start()
            self.run_test_command(p)
            self.assertIn("The YouTube extractor was not found. Please reinstall Lirevo.", p.log_text())
            self.assertIn("yt-dlp not found", p.log_text())
            self.assertEqual(p.close(), 0)


# A stand-in yt-dlp: logs each run's arguments and working folder; a search prints flat-playlist JSON
# lines (a warning, a blank line, CRLF ends, UTF-8 titles, a number for the duration) for at most 75
# videos; a download writes the template's file through a ".part" after a second, from a real AAC file.
STAND_IN = r"""#!/usr/bin/python3
import json, os, re, shutil, sys, time
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "runs.log"), "a", encoding="utf-8") as log:
    log.write(json.dumps({"argv": sys.argv[1:], "cwd": os.getcwd()}) + "\n")
args = sys.argv[1:]
if "--version" in args:
    print("2099.01.01")
    sys.exit(0)
target = args[-1]
if target.startswith("ytsearch"):
    count = min(int(target[len("ytsearch"):target.index(":")]), 75)
    out = sys.stdout.buffer
    out.write(b"WARNING: a stand-in\r\n\r\n")
    for n in range(count):
        title = "100%%(id)s T\u00edtulo %d \u266a" % n if n == 0 else "T\u00edtulo %d \u266a" % n
        line = json.dumps({"id": "vid%03d" % n, "title": title, "channel": "Chan", "duration": 213})
        out.write(line.encode("utf-8") + b"\r\n")
    sys.exit(0)
if "/playlist?list=" in target:
    for n in range(3):
        print(json.dumps({"id": "pl%d" % n, "title": "Part %d" % n, "uploader": "Chan"}))
    sys.exit(0)
if "-o" in args:
    video = target.split("v=")[-1]
    fields = {"ext": "m4a", "id": video}
    name = re.sub(r"%(%|\((\w+)\)s)", lambda m: "%" if m.group(1) == "%" else fields[m.group(2)],
                  args[args.index("-o") + 1])
    if "--no-overwrites" in args and os.path.exists(name):
        sys.exit(0)
    time.sleep(1)
    shutil.copy(os.path.join(here, "source.m4a"), name + ".part")
    os.rename(name + ".part", name)
    sys.exit(0)
sys.exit(2)
"""


def window_shown(p, title="YouTube"):
    return top_window(p.process.pid, title)


class YouTubeWindow(unittest.TestCase):
    def test_search_pages_play_through_the_cache_and_download(self):
        with Player(BINARY) as p:
            path = os.path.join(p.env["XDG_DATA_HOME"], "Lirevo", "yt-dlp")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(STAND_IN)
            os.chmod(path, 0o755)
            make_tone(os.path.join(os.path.dirname(path), "source.m4a"), seconds=20, codec_args=("-c:a", "aac"))
            p.start()
            p.key("ctrl+y")
            self.assertTrue(wait_until(lambda: window_shown(p), timeout=10), "the YouTube window did not open")
            time.sleep(0.5)
            xdotool("type", "--delay", "30", "lofi")
            xdotool("key", "Return")
            p.wait_for_speech("Searching")
            p.wait_for_speech("50 results", timeout=20)

            xdotool("key", "End")  # the last line: the next page loads in the background
            p.wait_for_speech("Loading more")
            p.wait_for_speech("25 more loaded", timeout=20)

            xdotool("key", "Home")
            time.sleep(0.3)
            xdotool("key", "Return")
            p.wait_for_speech("Downloading audio", timeout=5)
            p.wait_for_speech("Playing", timeout=30)
            cache = os.path.join(p.env["XDG_CACHE_HOME"], "Lirevo", "YouTubeCache")
            self.assertTrue(os.path.exists(os.path.join(cache, "yt-vid000.m4a")), os.listdir(cache))
            xdotool("key", "Return")
            p.wait_for_speech("Playing from cache", timeout=10)

            xdotool("key", "alt+d")
            p.wait_for_speech("Downloading", timeout=5)
            name = "100%(id)s T\u00edtulo 0 \u266a.m4a"
            p.wait_for_speech("Downloaded: " + name, timeout=30)
            self.assertTrue(os.path.exists(os.path.join(p.env["HOME"], "Downloads", "Lirevo", "YouTube", name)))

            # A pasted address whose id would climb out of the cache is searched for as words.
            xdotool("key", "alt+s")
            time.sleep(0.3)
            xdotool("key", "ctrl+a")
            xdotool("type", "--delay", "20", "https://youtu.be/../../x")
            xdotool("key", "Return")
            self.assertTrue(wait_until(lambda: p.spoken().count("50 results") == 2, timeout=20), p.spoken())

            # A playlist's videos are listed, with nothing more to load.
            xdotool("key", "alt+s")
            time.sleep(0.3)
            xdotool("key", "ctrl+a")
            xdotool("type", "--delay", "20", "https://www.youtube.com/playlist?list=PL1")
            xdotool("key", "Return")
            p.wait_for_speech("Playlist loaded", timeout=20)
            window = window_shown(p)
            load_more = [n for n in walk(window) if n.getRoleName() == "push button" and n.name == "Load More"]
            self.assertEqual(len(load_more), 1)
            self.assertFalse(load_more[0].getState().contains(pyatspi.STATE_SENSITIVE))

            with open(os.path.join(os.path.dirname(path), "runs.log"), encoding="utf-8") as f:
                runs = [json.loads(line) for line in f]
            searches = [r["argv"] for r in runs if r["argv"][-1].startswith("ytsearch")]
            self.assertEqual(searches, [["--ignore-config", "--flat-playlist", "--dump-json", "--", "ytsearch50:lofi"],
                                        ["--ignore-config", "--flat-playlist", "--dump-json", "--", "ytsearch100:lofi"],
                                        ["--ignore-config", "--flat-playlist", "--dump-json", "--",
                                         "ytsearch50:https://youtu.be/../../x"]])
            self.assertIn(["--ignore-config", "--flat-playlist", "--dump-json", "--",
                           "https://www.youtube.com/playlist?list=PL1"], [r["argv"] for r in runs])
            self.assertTrue(all(r["cwd"] != os.path.dirname(path) for r in runs))

            xdotool("key", "Escape")
            self.assertTrue(wait_until(lambda: not window_shown(p), timeout=10), "Escape left the window open")
            self.assertEqual(p.close(), 0)


class AudioCache(unittest.TestCase):
    def test_the_limit_applies_at_start_and_the_cache_clears_on_request(self):
        with Player(BINARY) as p:
            cache = os.path.join(p.env["XDG_CACHE_HOME"], "Lirevo", "YouTubeCache")
            os.makedirs(cache)
            now = time.time()
            for age, name in ((300, "yt-old.m4a"), (200, "yt-middle.m4a"), (100, "yt-new.m4a")):
                path = os.path.join(cache, name)
                with open(path, "wb") as f:
                    f.write(b"x" * (1 << 20))
                os.utime(path, (now - age, now - age))
            with open(os.path.join(cache, "notes.txt"), "w") as f:
                f.write("not ours")
            with open(p.settings_path, "w") as f:
                f.write("[YouTube]\nCacheLimitMB=1\n")
            p.start()
            self.assertTrue(wait_until(lambda: sorted(os.listdir(cache)) == ["notes.txt", "yt-new.m4a"]),
                            os.listdir(cache))

            p.key("alt+h")
            time.sleep(0.4)
            xdotool("key", "c")
            title = "^Clear YouTube cache$"
            self.assertTrue(wait_until(lambda: xdotool("search", "--onlyvisible", "--name", title,
                                                       check=False).stdout.split()))
            time.sleep(0.3)
            xdotool("key", "Return")  # Yes
            self.assertTrue(wait_until(lambda: "Removed 1 cached files." in p.log_text()), p.log_text())
            self.assertEqual(os.listdir(cache), ["notes.txt"])
            xdotool("key", "Return")
            self.assertEqual(p.close(), 0)


if __name__ == "__main__":
    unittest.main()

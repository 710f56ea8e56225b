"""Online video: the extractor the player finds at start, written back to the settings, and the Help
menu's Test YouTube playback answered from a worker (stand-in yt-dlp scripts)."""

import os
import re
import time
import unittest

from lirevo_harness import Player, wait_until, xdotool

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

"""The Options dialog (Ctrl+comma): every page is reached with Ctrl+Tab and passes the accessibility
lint, OK writes the settings file at once, and Escape leaves it as it was."""

import configparser
import os
import time
import unittest

import pyatspi

from atspi_tree import application, lint, showing, top_window, walk
from lirevo_harness import Player, wait_until, xdotool

BINARY = os.environ["LIREVO_BINARY"]
TITLE = "Options"
PAGES = ["Playback", "Recording", "Downloads", "Speech", "Movement", "Global Hotkeys", "Effects", "Advanced",
         "YouTube", "SoundTouch", "Speedy", "Rubber Band", "MIDI"]
SPEECH_PAGE = PAGES.index("Speech")


def selected_page(window):
    for node in walk(window):
        try:
            if node.getRoleName() == "page tab" and node.getState().contains(pyatspi.STATE_SELECTED):
                return node.name
        except Exception:
            continue
    return None


def focused_name(pid):
    for node in walk(application(pid)):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED) and showing(node):
                return node.name
        except Exception:
            continue
    return None


def read_settings(path):
    ini = configparser.ConfigParser(strict=False, interpolation=None)
    ini.optionxform = str
    if os.path.exists(path):
        ini.read(path, encoding="utf-8")
    return ini


def open_options(p):
    p.key("ctrl+comma")
    window = wait_until(lambda: top_window(p.process.pid, TITLE), timeout=10)
    if window is None:
        raise AssertionError("Options did not open")
    time.sleep(0.5)
    return window


def next_page(times=1):
    for _ in range(times):
        xdotool("key", "ctrl+Tab")
        time.sleep(0.3)


class OptionsDialog(unittest.TestCase):
    def test_every_page_is_reached_and_passes_the_lint(self):
        with Player(BINARY) as p:
            p.start()
            window = open_options(p)
            self.assertEqual(window.getRoleName(), "dialog")
            seen = []
            for index, page in enumerate(PAGES):
                with self.subTest(page=page):
                    self.assertTrue(wait_until(lambda: selected_page(window) == page, timeout=5),
                                    "page %d shows %r" % (index, selected_page(window)))
                    seen.append(page)
                    self.assertEqual(lint(window), [])
                next_page()
            # Round the last page back to the first, and back again with Ctrl+Page Up.
            self.assertTrue(wait_until(lambda: selected_page(window) == PAGES[0], timeout=5))
            xdotool("key", "ctrl+Prior")
            self.assertTrue(wait_until(lambda: selected_page(window) == PAGES[-1], timeout=5))
            self.assertEqual(seen, PAGES)
            xdotool("key", "Escape")
            self.assertTrue(wait_until(lambda: top_window(p.process.pid, TITLE) is None, timeout=10))
            self.assertEqual(p.close(), 0)

    def test_ok_saves_at_once_and_escape_keeps_the_file(self):
        with Player(BINARY) as p:
            p.start()
            # The Speech page's first control: "Announce track changes", off by default.
            open_options(p)
            next_page(SPEECH_PAGE)
            self.assertTrue(wait_until(lambda: focused_name(p.process.pid) == "Announce track changes", timeout=5),
                            focused_name(p.process.pid))
            xdotool("key", "space")
            time.sleep(0.3)
            xdotool("key", "Escape")
            self.assertTrue(wait_until(lambda: top_window(p.process.pid, TITLE) is None, timeout=10))
            time.sleep(0.5)
            self.assertNotEqual(read_settings(p.settings_path).get("Speech", "TrackChange", fallback="0"), "1")

            open_options(p)
            next_page(SPEECH_PAGE)
            self.assertTrue(wait_until(lambda: focused_name(p.process.pid) == "Announce track changes", timeout=5))
            xdotool("key", "space")
            time.sleep(0.3)
            xdotool("key", "Return")
            self.assertTrue(wait_until(lambda: top_window(p.process.pid, TITLE) is None, timeout=10))
            # Written when OK closes the dialog, not at exit.
            self.assertTrue(wait_until(
                lambda: read_settings(p.settings_path).get("Speech", "TrackChange", fallback="") == "1", timeout=5))
            self.assertEqual(p.close(), 0)


if __name__ == "__main__":
    unittest.main()

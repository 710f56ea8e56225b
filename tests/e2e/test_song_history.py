"""The song history: a station that changes its title is played through Open URL, each title it sent
is kept, and the Song History dialog (Ctrl+Shift+H) lists them newest first with their times, copies
the selected title to the clipboard and clears the history after asking."""

import os
import re
import sqlite3
import subprocess
import sys
import time
import unittest

import pyatspi

from atspi_tree import application, showing, top_window, walk
from lirevo_harness import Player, make_tone, wait_until, xdotool

BINARY = os.environ["LIREVO_BINARY"]
HERE = os.path.dirname(os.path.abspath(__file__))
ICY_SERVER = os.path.join(HERE, "..", "audio", "icy_server.py")
# Letters beyond ASCII must reach the list and the clipboard whole.
FIRST = "Alpha Band - Fïrst Song"
SECOND = "Beta Band - Säcond Song"
TITLE = "Song History"
TIME = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")


def clipboard_text():
    """The clipboard's text as another program pastes it (GTK in a process of its own)."""
    script = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk, Gdk; "
              "t = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text(); "
              "print('' if t is None else t, end='')")
    return subprocess.run(["/usr/bin/python3", "-c", script], capture_output=True, text=True, timeout=20,
                          check=True).stdout


def song_table(dialog):
    for node in walk(dialog):
        try:
            if node.getRoleName() == "table":
                return node
        except Exception:
            continue
    return None


def rows_of(table):
    """The rows of the table as the screen reader reads them: (title, time) pairs."""
    t = table.queryTable()
    return [tuple(t.getAccessibleAt(r, c).name for c in range(t.nColumns)) for r in range(t.nRows)]


def has_focus_within(node):
    for n in walk(node, limit=4):
        try:
            if n.getState().contains(pyatspi.STATE_FOCUSED):
                return True
        except Exception:
            continue
    return False


def question_box(pid):
    """The program's shown message box (GTK names it after its kind, "Question"), or None."""
    app = application(pid)
    for i in range(app.childCount if app else 0):
        try:
            child = app.getChildAtIndex(i)
            if child.getRoleName() == "alert" and showing(child):
                return child
        except Exception:  # a window closing while it is read
            continue
    return None


def windows_titled(title):
    return xdotool("search", "--onlyvisible", "--name", "^%s$" % re.escape(title), check=False).stdout.split()


def history_rows(p):
    with sqlite3.connect(os.path.join(p.program_dir, "Lirevo.db")) as db:
        return db.execute("SELECT title FROM song_history ORDER BY id DESC").fetchall()


class SongHistory(unittest.TestCase):
    def test_titles_are_kept_listed_copied_and_cleared(self):
        with Player(BINARY) as p:
            with open(p.settings_path, "w", encoding="utf-8") as f:
                f.write("[Speech]\nTrackChange=1\n")
            mp3 = os.path.join(p.root, "station.mp3")
            make_tone(mp3, seconds=20, freq=660, codec_args=("-c:a", "libmp3lame", "-b:a", "128k"))
            server = subprocess.Popen([sys.executable, ICY_SERVER, "--port", "0", "--file", mp3, "--time-limit", "120",
                                       "--title", FIRST, "--title", SECOND, "--title-seconds", "3"],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            try:
                port = int(re.search(r"(\d+)", server.stdout.readline()).group(1))
                p.start()
                p.key("ctrl+u")
                time.sleep(0.8)
                xdotool("type", "--delay", "10", "http://127.0.0.1:%d/stream" % port)
                xdotool("key", "Return")
                # Both titles were on the air: both are kept, whether or not the second was said yet.
                self.assertTrue(wait_until(lambda: len(history_rows(p)) >= 2, timeout=30), history_rows(p))
                p.key("v")  # Stop: no new row comes while the list is read
                time.sleep(1.0)
                stored = [r[0] for r in history_rows(p)]
                self.assertEqual(stored[-2:], [SECOND, FIRST])  # the first title heard is kept too

                p.key("ctrl+shift+h")
                dialog = wait_until(lambda: top_window(p.process.pid, TITLE), timeout=10)
                self.assertIsNotNone(dialog, "the Song History dialog did not open")
                time.sleep(0.5)
                table = song_table(dialog)
                self.assertIsNotNone(table)
                self.assertEqual(table.name, TITLE)
                rows = rows_of(table)
                self.assertEqual([r[0] for r in rows], stored)
                for _, when in rows:
                    self.assertRegex(when, TIME)
                self.assertTrue(table.queryTable().isRowSelected(0))
                self.assertTrue(has_focus_within(table), "the list does not have the focus")

                # Ctrl+C copies the selected title alone.
                before = len(p.spoken())
                xdotool("key", "--clearmodifiers", "ctrl+c")
                self.assertTrue(wait_until(lambda: "Song copied" in p.spoken()[before:], timeout=10), p.spoken())
                self.assertEqual(clipboard_text(), stored[0])

                # Clear asks first: No keeps everything; Yes empties the list and the database.
                for answer, left in (("No", len(stored)), ("Yes", 0)):
                    with self.subTest(answer=answer):
                        xdotool("key", "--clearmodifiers", "alt+l")
                        question = wait_until(lambda: question_box(p.process.pid), timeout=10)
                        self.assertIsNotNone(question, "no question before clearing")
                        self.assertEqual(len(windows_titled(TITLE)), 2, "the question's caption")
                        self.assertIn("Clear all song history?",
                                      [n.name for n in walk(question) if n.getRoleName() == "label"])
                        buttons = [n.name for n in walk(question) if n.getRoleName() == "push button"]
                        self.assertEqual(sorted(buttons), ["No", "Yes"])
                        time.sleep(0.3)
                        if answer == "No":
                            xdotool("key", "Escape")
                        else:
                            xdotool("key", "Return")
                        self.assertTrue(wait_until(lambda: question_box(p.process.pid) is None, timeout=10))
                        time.sleep(0.5)
                        self.assertEqual(len(rows_of(table)), left)
                        self.assertEqual(len(history_rows(p)), left)
                        self.assertTrue(wait_until(lambda: has_focus_within(table), timeout=5))

                # With the list empty Ctrl+C does nothing.
                before = len(p.spoken())
                xdotool("key", "--clearmodifiers", "ctrl+c")
                time.sleep(0.8)
                self.assertNotIn("Song copied", p.spoken()[before:])
                xdotool("key", "Escape")
                self.assertTrue(wait_until(lambda: top_window(p.process.pid, TITLE) is None, timeout=10))
                self.assertEqual(p.close(), 0)
            finally:
                server.kill()
                server.wait()
                server.stdout.close()


if __name__ == "__main__":
    unittest.main()

"""The playlist as the user meets it: several files on the command line, folders handed over by a
second start, resume positions of long files, bookmarks and pasting from the clipboard. Checked by
what the player says, logs and stores."""

import os
import sqlite3
import subprocess
import sys
import time
import unittest

import pyatspi

from atspi_tree import find_all
from lirevo_harness import Player, jump_to, make_tone, wait_until, xdotool

BINARY = os.environ["LIREVO_BINARY"]

# Holds text on the X clipboard for as long as it runs, through the GTK library the player itself uses
# (reached with ctypes, so no clipboard tool or Python binding needs installing); prints "ready" once it
# owns the clipboard.
CLIPBOARD_HOLDER = r"""
import ctypes, sys, time
gtk = ctypes.CDLL("libgtk-3.so.0")
gdk = ctypes.CDLL("libgdk-3.so.0")
gdk.gdk_atom_intern.restype = ctypes.c_void_p
gdk.gdk_atom_intern.argtypes = [ctypes.c_char_p, ctypes.c_int]
gtk.gtk_clipboard_get.restype = ctypes.c_void_p
gtk.gtk_clipboard_get.argtypes = [ctypes.c_void_p]
gtk.gtk_clipboard_set_text.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
if not gtk.gtk_init_check(None, None):
    sys.exit("no display")
clipboard = gtk.gtk_clipboard_get(gdk.gdk_atom_intern(b"CLIPBOARD", 0))
gtk.gtk_clipboard_set_text(clipboard, sys.argv[1].encode("utf-8"), -1)
print("ready", flush=True)
deadline = time.monotonic() + float(sys.argv[2])
while time.monotonic() < deadline:
    while gtk.gtk_events_pending():
        gtk.gtk_main_iteration()
    time.sleep(0.01)
"""


def player(settings):
    """A player with silent audio and the given Lirevo.ini text."""
    p = Player(BINARY)
    with open(p.settings_path, "w", encoding="utf-8") as f:
        f.write(settings)
    return p


def count_said(p, text):
    return p.spoken().count(text)


def wait_said_again(p, text, before, timeout=10):
    if not wait_until(lambda: count_said(p, text) > before, timeout=timeout):
        raise AssertionError("%r was not spoken again; spoken: %r" % (text, p.spoken()))


def elapsed(p):
    """Asks for the elapsed time (Ctrl+Shift+E) and returns what was said."""
    before = len(p.spoken())
    p.key("ctrl+shift+e")
    if not wait_until(lambda: len(p.spoken()) > before, timeout=5):
        raise AssertionError("no elapsed time was spoken")
    return p.spoken()[-1]


class NamesFromOutside(unittest.TestCase):
    def test_a_file_name_that_is_not_utf8_plays_is_spoken_and_the_menus_still_open(self):
        with player("[Speech]\nTrackChange=1\n") as p:
            tone = os.path.join(p.root, "tone.ogg")
            make_tone(tone, seconds=5)
            odd = os.path.join(os.fsencode(p.root), b"\xff\xfe tone.ogg")
            os.rename(tone, odd)
            p.start(odd)
            # The stray bytes are read one by one as letters, not dropped or replaced.
            p.wait_for_speech("\u00ff\u00fe tone.ogg")
            self.assertNotIn("converted to Unicode", p._output() if p.process.poll() is not None else "")
            # Alt+F opens the File menu, whose Recent Files entry now names that file.
            p.key("alt+f")
            items = wait_until(lambda: [i.name for i in find_all(p.process.pid, "menu item")
                                        if i.getState().contains(pyatspi.STATE_SHOWING)] or None, timeout=10)
            self.assertIn("Open...", [n.split("\t")[0] for n in items], items)
            xdotool("key", "Escape")
            # Only the main window is on screen: no box about the name came up.
            time.sleep(0.5)
            windows = xdotool("search", "--onlyvisible", "--pid", str(p.process.pid), check=False).stdout.split()
            names = [xdotool("getwindowname", w, check=False).stdout.strip() for w in windows]
            self.assertEqual(windows, [p.window], names)
            self.assertEqual(p.close(), 0)


class NotFiles(unittest.TestCase):
    def test_a_fifo_a_device_and_a_folder_without_media_cannot_play_and_never_hold_the_keys(self):
        with player("[Speech]\nTrackChange=1\n") as p:
            tone = os.path.join(p.root, "tone.ogg")
            make_tone(tone, seconds=5)
            fifo = os.path.join(p.root, "pipe.ogg")
            os.mkfifo(fifo)  # nothing ever writes to it: opening it for reading would wait for ever
            empty = os.path.join(p.root, "empty")
            os.mkdir(empty)
            # In a list each is skipped and named once, and the file after them plays. (Said in one line
            # when the opens are quick; an open that outlasts the program's short wait is said apart.)
            p.start(fifo, empty, "/dev/zero", tone)
            said = ["Cannot play pipe.ogg, skipped.", "Cannot play empty, skipped.", "Cannot play zero, skipped.",
                    "tone.ogg"]
            self.assertTrue(wait_until(lambda: all(" ".join(p.spoken()).count(s) == 1 for s in said), timeout=15),
                            p.spoken())
            self.assertRegex(elapsed(p), r"^\d")
            self.assertEqual(p.close(), 0)
        # Alone, the FIFO gets the box any file that cannot play gets, and the window stays usable.
        with player("") as p:
            fifo = os.path.join(p.root, "pipe.ogg")
            os.mkfifo(fifo)
            p.start(fifo)
            self.assertTrue(wait_until(lambda: "[BOX] Cannot play file: pipe.ogg  Could not open the file." in p.log_text(),
                                       timeout=15), p.log_text())
            xdotool("key", "Return")
            self.assertEqual(p.close(), 0)


class HungMount(unittest.TestCase):
    """A file on a mount whose server is gone: its open never returns. A preloaded library stands in
    for the mount (hung_open_shim.c): opening any path through a "hung-mount" folder waits for ever."""

    def shim(self, root):
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hung_open_shim.c")
        library = os.path.join(root, "hung_open_shim.so")
        subprocess.run(["cc", "-shared", "-fPIC", "-o", library, source, "-ldl"], check=True)
        return library

    def test_the_keys_answer_and_closing_does_not_wait_for_the_open(self):
        with player("") as p:
            # The sanitizer's runtime must be the first library loaded.
            runtime = subprocess.run(["cc", "-print-file-name=libasan.so"], capture_output=True, text=True,
                                     check=True).stdout.strip()
            preload = [self.shim(p.root)]
            if "libasan" in subprocess.run(["ldd", BINARY], capture_output=True, text=True).stdout:
                preload.insert(0, runtime)
            p.env["LD_PRELOAD"] = ":".join(preload)
            folder = os.path.join(p.root, "hung-mount")
            os.mkdir(folder)
            stuck = os.path.join(folder, "song.ogg")
            make_tone(stuck, seconds=5)
            p.start(stuck)
            p.key("e")
            p.wait_for_speech("Repeat track")
            began = time.monotonic()
            self.assertEqual(p.close(timeout=20), 0, p._output())
            took = time.monotonic() - began
            print("closed %.2f s after Alt+F4 with the open still hung" % took, file=sys.stderr)
            self.assertLess(took, 5.0)


class HandOver(unittest.TestCase):
    def test_a_file_handed_over_while_a_box_is_open_plays_once_it_is_closed(self):
        with player("[Speech]\nTrackChange=1\n") as p:
            tone = os.path.join(p.root, "later.ogg")
            make_tone(tone, seconds=5)
            p.start()
            p.key("alt+h")
            time.sleep(0.5)
            xdotool("key", "a")  # "&Audio formats...": a box, with nothing in the list
            self.assertTrue(wait_until(lambda: "[BOX] " in p.log_text(), timeout=10), p.log_text())
            # The box is still open: the second start is answered at once and its file waits.
            result = p.run(tone, timeout=15)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            time.sleep(0.5)
            xdotool("key", "Return")
            p.wait_for_speech("later.ogg", timeout=15)
            self.assertEqual(p.close(), 0)


class Navigation(unittest.TestCase):
    def test_next_and_previous_move_between_the_command_line_files(self):
        with player("[Speech]\nTrackChange=1\n") as p:
            a, b = os.path.join(p.root, "a.ogg"), os.path.join(p.root, "b.ogg")
            make_tone(a, freq=440)
            make_tone(b, freq=660)
            p.start(a, b)
            p.wait_for_speech("a.ogg")
            p.key("b")
            p.wait_for_speech("b.ogg")
            # Previous goes back only from the first 3 seconds: pause at the start so that holds.
            p.key("c", "Home")
            before = count_said(p, "a.ogg")
            p.key("z")
            wait_said_again(p, "a.ogg", before)
            # At the first item, Previous reopens it.
            p.key("c", "Home")
            before = count_said(p, "a.ogg")
            p.key("z")
            wait_said_again(p, "a.ogg", before)
            # Shuffle is checked and saved at once.
            p.key("h")
            p.wait_for_speech("Shuffle on")
            with open(p.settings_path, encoding="utf-8") as f:
                self.assertRegex(f.read(), r"(?m)^Shuffle=1$")
            p.key("h")
            p.wait_for_speech("Shuffle off")
            self.assertEqual(p.close(), 0)

    def test_the_end_of_the_last_file_stops_and_the_list_comes_back_next_time(self):
        settings = "[Speech]\nTrackChange=1\n[Playback]\nRememberState=1\n"
        with player(settings) as p:
            a, b = os.path.join(p.root, "one.ogg"), os.path.join(p.root, "two.ogg")
            make_tone(a, seconds=1)
            make_tone(b, seconds=1)
            p.start(a, b)
            # Auto-advance carries the first file into the second.
            p.wait_for_speech("one.ogg")
            p.wait_for_speech("two.ogg")
            self.assertEqual(p.close(), 0)
            with open(p.settings_path, encoding="utf-8") as f:
                ini = f.read()
            self.assertIn("Track0=" + a, ini)
            self.assertIn("Track1=" + b, ini)
            self.assertRegex(ini, r"(?m)^CurrentTrack=1$")
            # The next start without files restores the list at its current item (without announcing
            # it): Previous from there reaches the first file.
            p.process.stdout.close()
            p.start()
            before = count_said(p, "one.ogg")
            for _ in range(5):
                p.key("z")
                if wait_until(lambda: count_said(p, "one.ogg") > before, timeout=2):
                    break
            self.assertGreater(count_said(p, "one.ogg"), before, p.spoken())
            self.assertEqual(p.close(), 0)


class SecondStart(unittest.TestCase):
    def test_a_handed_over_folder_plays_its_files(self):
        with player("[Speech]\nTrackChange=1\n") as p:
            folder = os.path.join(p.root, "album")
            os.makedirs(os.path.join(folder, "cd2"))
            make_tone(os.path.join(folder, "B.ogg"), freq=440)
            make_tone(os.path.join(folder, "a.ogg"), freq=550)
            make_tone(os.path.join(folder, "cd2", "c.ogg"), freq=660)
            with open(os.path.join(folder, "notes.txt"), "w") as f:
                f.write("not audio\n")
            p.start()
            result = p.run(folder)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertTrue(wait_until(lambda: "[IPC] open request: " + folder in p.log_text(), timeout=5))
            # Sorted by full path in byte order: upper case first, a subfolder's files where its name sorts.
            p.wait_for_speech("B.ogg")
            p.key("b")
            p.wait_for_speech("a.ogg")
            p.key("b")
            p.wait_for_speech("c.ogg")
            spoken = [t for t in p.spoken() if t.endswith(".ogg")]
            self.assertEqual(spoken, ["B.ogg", "a.ogg", "c.ogg"])
            self.assertEqual(p.close(), 0)


class ResumeAndBookmarks(unittest.TestCase):
    def test_a_long_file_resumes_where_it_was_left(self):
        with player("[Speech]\nTrackChange=1\n[Playback]\nRememberPosMinutes=1\n") as p:
            long_file, other = os.path.join(p.root, "book.ogg"), os.path.join(p.root, "song.ogg")
            make_tone(long_file, seconds=120)
            make_tone(other, seconds=20, freq=660)
            p.start(long_file)
            p.wait_for_speech("book.ogg")
            p.key("c")  # paused, so the position left behind is exactly the one jumped to
            jump_to(p, "1:10")
            self.assertEqual(elapsed(p), "1:10")

            self.assertEqual(p.run(other).returncode, 0)
            p.wait_for_speech("song.ogg")
            with sqlite3.connect(os.path.join(p.program_dir, "Lirevo.db")) as db:
                rows = db.execute("SELECT position FROM file_positions WHERE path = ?", (long_file,)).fetchall()
            self.assertEqual(len(rows), 1)
            self.assertAlmostEqual(rows[0][0], 70.0, delta=0.5)
            # The short file is below the threshold: nothing is stored for it when it is left.
            before = count_said(p, "book.ogg")
            self.assertEqual(p.run(long_file).returncode, 0)
            wait_said_again(p, "book.ogg", before)
            p.key("c")
            self.assertEqual(elapsed(p), "1:10")
            with sqlite3.connect(os.path.join(p.program_dir, "Lirevo.db")) as db:
                self.assertEqual(db.execute("SELECT COUNT(*) FROM file_positions WHERE path = ?",
                                            (other,)).fetchone()[0], 0)
            self.assertEqual(p.close(), 0)

    def test_jump_to_time_says_invalid_time_and_stays_open(self):
        with player("[Speech]\nTrackChange=1\n") as p:
            book = os.path.join(p.root, "novel.ogg")
            make_tone(book, seconds=90)
            p.start(book)
            p.wait_for_speech("novel.ogg")
            p.key("c")
            p.key("j")
            window = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^Jump to Time$", check=False).stdout.split())
            self.assertTrue(window, "the Jump to Time dialog did not open")
            time.sleep(0.3)
            for wrong in ("0x10", "0:0:0:0:0", "1:75"):
                before = count_said(p, "Invalid time")
                xdotool("key", "ctrl+a")
                xdotool("type", "--delay", "30", wrong)
                xdotool("key", "Return")
                self.assertTrue(wait_until(lambda: count_said(p, "Invalid time") > before), wrong)
                self.assertTrue(xdotool("search", "--onlyvisible", "--name", "^Jump to Time$", check=False).stdout.split(),
                                "the dialog closed on " + wrong)
            # The wrong entry is selected, so typing replaces it.
            xdotool("type", "--delay", "30", "0:30")
            xdotool("key", "Return")
            self.assertTrue(wait_until(
                lambda: not xdotool("search", "--onlyvisible", "--name", "^Jump to Time$", check=False).stdout.split()))
            self.assertEqual(elapsed(p), "0:30")
            self.assertEqual(p.close(), 0)

    def open_bookmarks(self, p):
        p.key("ctrl+m")
        window = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^Bookmarks$", check=False).stdout.split())
        self.assertTrue(window, "the Bookmarks dialog did not open")
        xdotool("windowactivate", "--sync", window[0], check=False)
        time.sleep(0.4)
        return window[0]

    def wait_closed(self):
        self.assertTrue(wait_until(
            lambda: not xdotool("search", "--onlyvisible", "--name", "^Bookmarks$", check=False).stdout.split()))

    def test_a_bookmark_is_added_listed_jumped_to_and_removed(self):
        with player("[Speech]\nTrackChange=1\n") as p:
            book = os.path.join(p.root, "novel.ogg")
            make_tone(book, seconds=90)
            p.start(book)
            p.wait_for_speech("novel.ogg")
            p.key("c")
            jump_to(p, "0:42")
            p.key("m")
            p.wait_for_speech("Bookmark added")
            p.key("Home")
            self.assertEqual(elapsed(p), "0:00")

            # Enter on the first (selected) line jumps to it and closes the dialog.
            self.open_bookmarks(p)
            xdotool("key", "Return")
            self.wait_closed()
            self.assertEqual(elapsed(p), "0:42")

            # Delete removes the line and says so; with the list empty Delete says nothing more.
            self.open_bookmarks(p)
            xdotool("key", "Delete")
            p.wait_for_speech("Bookmark removed")
            xdotool("key", "Delete")
            time.sleep(0.5)
            self.assertEqual(count_said(p, "Bookmark removed"), 1)
            xdotool("key", "Escape")
            self.wait_closed()
            with sqlite3.connect(os.path.join(p.program_dir, "Lirevo.db")) as db:
                self.assertEqual(db.execute("SELECT COUNT(*) FROM bookmarks").fetchone()[0], 0)
            self.assertEqual(p.close(), 0)


class Clipboard(unittest.TestCase):
    def hold_clipboard(self, text):
        holder = subprocess.Popen([sys.executable, "-c", CLIPBOARD_HOLDER, text, "60"], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (holder.kill(), holder.wait(), holder.stdout.close(), holder.stderr.close()))
        self.assertEqual(holder.stdout.readline().strip(), "ready", holder.stderr.read() if holder.poll() else "")

    def test_a_pasted_url_replaces_the_playlist(self):
        with Player(BINARY) as p:
            p.start()
            url = "http://127.0.0.1:9/paste-test"
            self.hold_clipboard("  \t%s\t \n" % url)
            p.key("ctrl+v")
            # Nothing listens there: the engine reports it, then the paste is confirmed.
            self.assertTrue(wait_until(lambda: "[BOX] Cannot play URL: " + url in p.log_text(), timeout=40),
                            p.log_text())
            time.sleep(0.3)
            xdotool("key", "Return")
            p.wait_for_speech("Pasted 1 item")
            self.assertEqual(p.close(), 0)

    def test_text_without_media_is_reported(self):
        with Player(BINARY) as p:
            p.start()
            self.hold_clipboard("just words\n/no/such/file.mp3\n")
            p.key("ctrl+v")
            p.wait_for_speech("No media in clipboard")
            self.assertEqual(p.close(), 0)


if __name__ == "__main__":
    unittest.main()


class Manager(unittest.TestCase):
    def open_manager(self, p):
        p.key("ctrl+p")
        window = wait_until(
            lambda: xdotool("search", "--onlyvisible", "--name", "^Playlist Manager$", check=False).stdout.split())
        self.assertTrue(window, "the Playlist Manager did not open")
        xdotool("windowactivate", "--sync", window[0], check=False)
        time.sleep(0.4)

    def test_removed_and_moved_lines_decide_what_next_plays(self):
        with player("[Speech]\nTrackChange=1\n") as p:
            files = [os.path.join(p.root, name + ".ogg") for name in "abcde"]
            for f in files:
                make_tone(f, seconds=60)
            p.start(*files)
            p.wait_for_speech("a.ogg")
            # The caret opens on the playing line (a); b and c are selected and removed, the caret
            # lands on d, which Alt+Down moves below e: the list is a, e, d with a still current.
            self.open_manager(p)
            xdotool("key", "Down")
            xdotool("key", "shift+Down")
            xdotool("key", "Delete")
            p.wait_for_speech("2 removed")
            xdotool("key", "alt+Down")
            time.sleep(0.3)
            xdotool("key", "Escape")
            self.assertTrue(wait_until(
                lambda: not xdotool("search", "--onlyvisible", "--name", "^Playlist Manager$", check=False).stdout.split()))
            # a went on playing; Next plays the line after it.
            p.key("b")
            p.wait_for_speech("e.ogg")
            self.assertNotIn("b.ogg", p.spoken())
            self.assertNotIn("d.ogg", p.spoken())
            self.assertEqual(p.close(), 0)

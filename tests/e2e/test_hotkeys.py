"""Global hotkeys: combinations from the settings file and the media keys reach the player while another
program has the keyboard focus, and a disabled list keeps the media keys."""

import os
import subprocess
import tempfile
import time
import unittest

from atspi_tree import lint, top_window, walk
from lirevo_harness import Player, ensure_window_manager, make_tone, wait_until, xdotool

BINARY = os.environ["LIREVO_BINARY"]
PROBE = os.environ.get("LIREVO_HOTKEYS_PAGE_PROBE") or os.path.join(os.path.dirname(BINARY), "tests", "app",
                                                                    "hotkeys_page_probe")
MPRIS = "org.mpris.MediaPlayer2.lirevo"


def write_settings(p, hotkeys):
    os.makedirs(os.path.dirname(p.settings_path), exist_ok=True)
    with open(p.settings_path, "w", encoding="utf-8") as f:
        f.write("[Hotkeys]\n" + hotkeys)


class OtherWindow:
    """Another X client holding the keyboard focus (xev, which shows every key it gets)."""

    def __init__(self, name):
        self.name = name

    def __enter__(self):
        self.process = subprocess.Popen(["xev", "-name", self.name, "-event", "keyboard"], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.window = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^%s$" % self.name,
                                                 check=False).stdout.split(), timeout=10)
        if not self.window:
            raise AssertionError("the other window did not appear")
        self.window = self.window[0]
        self.focus()
        return self

    def focus(self):
        xdotool("windowactivate", "--sync", self.window, check=False)
        xdotool("windowfocus", "--sync", self.window)
        time.sleep(0.2)
        focused = xdotool("getwindowfocus").stdout.strip()
        if focused != self.window:
            raise AssertionError("the other window did not take the focus")

    def __exit__(self, *exc):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        return False


def playback_status():
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=" + MPRIS, "/org/mpris/MediaPlayer2",
                          "org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
                          "string:PlaybackStatus"], capture_output=True, text=True, timeout=15).stdout
    for status in ("Playing", "Paused", "Stopped"):
        if '"%s"' % status in out:
            return status
    return None


class GlobalHotkeys(unittest.TestCase):
    def test_a_stored_hotkey_and_a_media_key_work_from_another_window(self):
        with Player(BINARY) as p:
            write_settings(p, "Enabled=1\nCount=2\nHotkey0=6,80,36\nHotkey1=abc\n")
            tone = os.path.join(p.root, "tone.ogg")
            make_tone(tone, seconds=60)
            p.start(tone)
            with OtherWindow("lirevo-hotkeys-other") as other:
                xdotool("key", "ctrl+shift+p")
                p.wait_for_speech("Shuffle on")
                other.focus()  # still there: the grab took the key, the focus did not move
                xdotool("key", "ctrl+shift+p")
                p.wait_for_speech("Shuffle off")

                if os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
                    self.assertTrue(wait_until(lambda: playback_status() == "Playing", timeout=15), p.log_text())
                    xdotool("key", "XF86AudioPlay")
                    self.assertTrue(wait_until(lambda: playback_status() == "Paused", timeout=5),
                                    "the media key did not pause")
                    xdotool("key", "XF86AudioPlay")
                    self.assertTrue(wait_until(lambda: playback_status() == "Playing", timeout=5),
                                    "the media key did not resume")
            self.assertEqual(p.close(), 0)
            # The settings save leaves the list as it was, the unreadable entry included.
            with open(p.settings_path, encoding="utf-8") as f:
                text = f.read()
            self.assertIn("Hotkey0=6,80,36", text)
            self.assertIn("Hotkey1=abc", text)

    @unittest.skipUnless(os.environ.get("DBUS_SESSION_BUS_ADDRESS"), "needs a session bus to read the status")
    def test_a_disabled_list_keeps_the_media_keys(self):
        with Player(BINARY) as p:
            write_settings(p, "Enabled=0\nCount=1\nHotkey0=6,80,36\n")
            tone = os.path.join(p.root, "tone.ogg")
            make_tone(tone, seconds=60)
            p.start(tone)
            self.assertTrue(wait_until(lambda: playback_status() == "Playing", timeout=15), p.log_text())
            with OtherWindow("lirevo-hotkeys-other") as other:
                xdotool("key", "ctrl+shift+p")
                xdotool("key", "XF86AudioPlay")
                self.assertTrue(wait_until(lambda: playback_status() == "Paused", timeout=5),
                                "the media key did not pause")
                time.sleep(0.5)
                self.assertNotIn("Shuffle on", p.spoken())
            self.assertEqual(p.close(), 0)

    def test_combinations_another_program_holds_are_left_to_it(self):
        # The second player's grabs of the same combinations and media keys are refused (BadAccess):
        # it runs on without them, and the first keeps them.
        with Player(BINARY) as first, Player(BINARY) as second:
            for p in (first, second):
                write_settings(p, "Enabled=1\nCount=1\nHotkey0=6,80,36\n")
            first.start()
            second.start()
            # The harness finds a window by pid or title; the second's own window is the one with both.
            self.assertTrue(wait_until(lambda: xdotool("search", "--all", "--onlyvisible", "--pid",
                                                       str(second.process.pid), "--name", "^Lirevo",
                                                       check=False).stdout.split(), timeout=30))
            time.sleep(1.0)
            self.assertIsNone(second.process.poll(), second.log_text())
            with OtherWindow("lirevo-hotkeys-other"):
                xdotool("key", "ctrl+shift+p")
                first.wait_for_speech("Shuffle on")
            self.assertNotIn("Shuffle on", second.spoken())
            # Both windows are titled alike: the second is closed by the signal that closes it as Exit does.
            second.process.terminate()
            self.assertEqual(second.process.wait(timeout=30), 0, second.log_text())
            self.assertEqual(first.close(), 0)


class PageProbe:
    """The Global Hotkeys page in a window of its own over a settings file; what it grabs and releases is
    read from its output."""

    TITLE = "Hotkeys page probe"

    def __init__(self, root, hotkeys, language=None):
        self.path = os.path.join(root, "Lirevo.ini")
        with open(self.path, "w", encoding="utf-8") as f:
            f.write("[Other]\nKept=1\n[Hotkeys]\n" + hotkeys)
        self.out_path = os.path.join(root, "probe.out")
        self.args = [PROBE, self.path] + ([language] if language else [])

    def __enter__(self):
        ensure_window_manager()
        self.out = open(self.out_path, "w")
        self.process = subprocess.Popen(self.args, stdout=self.out, stderr=subprocess.STDOUT,
                                        env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        self.window = wait_until(lambda: self.find(self.TITLE), timeout=20)
        if not self.window:
            raise AssertionError("the probe window did not appear")
        time.sleep(0.5)
        return self

    def find(self, title):
        ids = xdotool("search", "--all", "--onlyvisible", "--pid", str(self.process.pid), "--name", "^%s$" % title,
                      check=False).stdout.split()
        return ids[0] if ids else None

    def lines(self):
        with open(self.out_path) as f:
            return [line for line in f.read().splitlines() if line.split(" ")[0] in ("grab", "release", "saved")]

    def stored(self):
        with open(self.path, encoding="utf-8") as f:
            return f.read()

    def keys(self, *keys):
        for key in keys:
            xdotool("key", key)
            time.sleep(0.25)

    def wait_dialog(self, title):
        window = wait_until(lambda: self.find(title), timeout=10)
        if not window:
            raise AssertionError("%r did not open; output: %r" % (title, self.lines()))
        time.sleep(0.5)
        return window

    def wait_closed(self, title):
        if not wait_until(lambda: self.find(title) is None, timeout=10):
            raise AssertionError("%r stayed open" % title)
        time.sleep(0.3)

    def __exit__(self, *exc):
        self.process.kill()
        self.process.wait()
        self.out.close()
        return False


@unittest.skipUnless(os.path.exists(PROBE), "the page probe is not built")
class HotkeysPage(unittest.TestCase):
    def test_the_page_acts_at_once_and_the_dialog_captures_combinations(self):
        with tempfile.TemporaryDirectory(dir=os.environ.get("LIREVO_E2E_TMP")) as root, \
                PageProbe(root, "Enabled=1\nCount=4\nHotkey0=3,65,0\nHotkey1=3,66,1\nHotkey2=3,67,2\n"
                                "Hotkey3=3,68,3\n") as page:
            xdotool("windowactivate", "--sync", page.window, check=False)
            self.assertEqual(lint(top_window(page.process.pid, PageProbe.TITLE)), [])
            lists = [n for n in walk(top_window(page.process.pid, PageProbe.TITLE)) if n.getRoleName() in
                     ("list", "list box", "table", "tree table")]
            self.assertIn("Global Hotkeys", [n.name for n in lists])
            # Remove the second line: its grab goes, the line that moved up is selected.
            page.keys("Tab", "Down", "alt+r")
            self.assertTrue(wait_until(lambda: "saved" in page.lines()), page.lines())
            self.assertEqual(page.lines()[0], "release 2")
            self.assertIn("Count=3", page.stored())
            self.assertIn("Hotkey1=3,67,2", page.stored())
            self.assertIn("Kept=1", page.stored())

            # Off: the user's entries are released (the media keys are not the page's to release).
            page.keys("alt+g")
            self.assertTrue(wait_until(lambda: page.lines().count("saved") == 2), page.lines())
            self.assertEqual(page.lines()[2:5], ["release 1", "release 3", "release 4"])
            self.assertIn("Enabled=0", page.stored())

            # Add while off: Shift alone with a letter is refused, Ctrl+Shift+P is taken, nothing grabbed.
            page.keys("alt+a")
            page.wait_dialog("Add Global Hotkey")
            page.keys("Tab", "shift+p", "Return")
            page.wait_dialog("Error")
            page.keys("Return")
            page.wait_closed("Error")
            self.assertIsNotNone(page.find("Add Global Hotkey"))
            page.keys("ctrl+shift+p")
            dialog = top_window(page.process.pid, "Add Global Hotkey")
            self.assertEqual(lint(dialog), [])
            field = [n for n in walk(dialog) if n.getRoleName() == "text"][0]
            self.assertEqual(field.name, "Hotkey:")
            self.assertEqual(field.queryText().getText(0, -1), "Ctrl+Shift+P")
            page.keys("Return")
            page.wait_closed("Add Global Hotkey")
            self.assertTrue(wait_until(lambda: page.lines().count("saved") == 3), page.lines())
            self.assertFalse([line for line in page.lines() if line.startswith("grab")], page.lines())
            self.assertIn("Count=4", page.stored())
            self.assertIn("Hotkey3=6,80,0", page.stored())

            # Escape in the hotkey field cancels the dialog without a change.
            page.keys("alt+a")
            page.wait_dialog("Add Global Hotkey")
            page.keys("Tab", "ctrl+alt+x", "Escape")
            page.wait_closed("Add Global Hotkey")
            time.sleep(0.3)
            self.assertEqual(page.lines().count("saved"), 3)

            # On again: every entry is grabbed, the new one included.
            page.keys("alt+g")
            self.assertTrue(wait_until(lambda: page.lines().count("saved") == 4), page.lines())
            self.assertEqual([line for line in page.lines() if line.startswith("grab")],
                             ["grab 1 3 65", "grab 3 3 67", "grab 4 3 68", "grab 5 6 80"])

            # Edit the selected (new) line while on: its old combination goes, the new one is taken.
            page.keys("alt+e")
            page.wait_dialog("Edit Global Hotkey")
            page.keys("Tab", "ctrl+alt+z", "Return")
            page.wait_closed("Edit Global Hotkey")
            self.assertTrue(wait_until(lambda: page.lines().count("saved") == 5), page.lines())
            self.assertEqual(page.lines()[-3:], ["release 5", "grab 5 3 90", "saved"])
            self.assertIn("Hotkey3=3,90,0", page.stored())


if __name__ == "__main__":
    unittest.main()

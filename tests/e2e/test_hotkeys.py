"""Global hotkeys: combinations from the settings file and the media keys reach the player while another
program has the keyboard focus, and a disabled list keeps the media keys."""

import os
import subprocess
import time
import unittest

from lirevo_harness import Player, make_tone, wait_until, xdotool

BINARY = os.environ["LIREVO_BINARY"]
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


if __name__ == "__main__":
    unittest.main()

"""The window's displays and the output device: the status bar read through the accessibility tree
(idle, a paused long file), the window title, hiding to the tray on a desktop without one, the device
menu (key A) switching to SDL's device and keeping the name, and the formats report."""

import configparser
import os
import re
import subprocess
import sys
import threading
import time
import unittest

import pyatspi

from atspi_tree import find_all, status_texts
from lirevo_harness import Player, disk_audio_player, jump_to, make_tone, wait_until, xdotool

BINARY = os.environ["LIREVO_BINARY"]
TRAY_MANAGER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tray_manager.py")
RATE = 44100


def audio_player(**kw):
    return disk_audio_player(BINARY, **kw)


def window_state(window):
    """The ICCCM state of a top-level window: "Normal", "Iconic" or "Withdrawn"."""
    out = subprocess.run(["xprop", "-id", window, "WM_STATE"], capture_output=True, text=True).stdout
    m = re.search(r"window state: (\w+)", out)
    return m.group(1) if m else "Withdrawn"


def make_long_wav(path, seconds):
    """A quiet 8 kHz mono WAV of the given length, written at once (no encoder run for an hour)."""
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=300:sample_rate=8000:duration=%d" % seconds, "-ac", "1", "-c:a", "pcm_u8", path],
                   check=True)


class StatusBar(unittest.TestCase):
    def test_idle_then_a_paused_long_file_with_its_title(self):
        with audio_player() as p:
            p.start()
            self.assertEqual(wait_until(lambda: status_texts(p.process.pid) == ["--:-- / --:--", "Vol: 100%", "Stopped"],
                                        timeout=10), True, status_texts(p.process.pid))
            self.assertEqual(p.title(), "Lirevo")

            # 1 h 2 min 5 s: the length is written with hours.
            long_file = os.path.join(p.root, "long piece.wav")
            make_long_wav(long_file, 3725)
            p.close()

            p.start(long_file)
            self.assertTrue(wait_until(lambda: os.path.exists(p.disk_audio) and os.path.getsize(p.disk_audio) > RATE * 8,
                                       timeout=15))
            p.key("c")
            jump_to(p, "0:59")
            expected = ["0:59 / 1:02:05", "Vol: 100%", "Paused | 64 kbps"]
            self.assertTrue(wait_until(lambda: status_texts(p.process.pid) == expected, timeout=10),
                            status_texts(p.process.pid))
            # No title tag: the window title shows the file name.
            self.assertEqual(p.title(), "Lirevo - long piece.wav")
            p.key("ctrl+Down")  # volume down: the status bar follows at once
            self.assertTrue(wait_until(lambda: re.match(r"^Vol: 9\d%$", status_texts(p.process.pid)[1]), timeout=5),
                            status_texts(p.process.pid))
            self.assertEqual(p.close(), 0)


class TrayAndWindow(unittest.TestCase):
    def test_hiding_without_a_notification_area_minimises_and_a_second_start_restores(self):
        with Player(BINARY) as p:
            p.start()
            p.key("ctrl+h")
            self.assertTrue(wait_until(lambda: window_state(p.window) == "Iconic", timeout=10), window_state(p.window))
            # The second start hands over "bring the window forward".
            second = subprocess.run([p.program], env=p.env, capture_output=True, text=True, timeout=30)
            self.assertEqual(second.returncode, 0, second.stderr)
            self.assertTrue(wait_until(lambda: window_state(p.window) == "Normal", timeout=10), window_state(p.window))
            self.assertEqual(p.close(), 0)


    def test_with_a_notification_area_the_window_hides_and_the_icon_is_added_once(self):
        tray = subprocess.Popen([sys.executable, TRAY_MANAGER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        docks = []
        try:
            self.assertEqual(tray.stdout.readline().strip(), "READY")
            reader = threading.Thread(target=lambda: docks.extend(line for line in tray.stdout if line.startswith("DOCK")),
                                      daemon=True)
            reader.start()
            with Player(BINARY) as p:
                p.start()
                for round in range(2):
                    with self.subTest(round=round):
                        p.key("ctrl+h")
                        self.assertTrue(wait_until(lambda: window_state(p.window) == "Withdrawn", timeout=10),
                                        window_state(p.window))
                        self.assertTrue(wait_until(lambda: len(docks) >= 1, timeout=10), "no icon docked")
                        second = subprocess.run([p.program], env=p.env, capture_output=True, text=True, timeout=30)
                        self.assertEqual(second.returncode, 0, second.stderr)
                        self.assertTrue(wait_until(lambda: window_state(p.window) == "Normal", timeout=10))
                time.sleep(0.5)
                self.assertEqual(len(docks), 1, "hiding again must not add a second icon")
                self.assertEqual(p.close(), 0)
        finally:
            tray.stdin.close()
            try:
                tray.wait(timeout=5)
            except subprocess.TimeoutExpired:
                tray.kill()
            tray.stdout.close()


class Devices(unittest.TestCase):
    def test_key_a_lists_sdl_devices_and_a_switch_keeps_playing_and_the_name(self):
        with audio_player() as p:
            tone = os.path.join(p.root, "tone.ogg")
            make_tone(tone, seconds=30)
            p.start(tone)
            self.assertTrue(wait_until(lambda: os.path.exists(p.disk_audio) and os.path.getsize(p.disk_audio) > RATE * 8,
                                       timeout=15))
            p.key("a")
            items = wait_until(lambda: [i.name for i in find_all(p.process.pid, "check menu item")
                                        if i.getState().contains(pyatspi.STATE_SHOWING)] or None, timeout=10)
            self.assertEqual(items, ["System audio output device"])
            xdotool("key", "Down")
            time.sleep(0.3)
            xdotool("key", "Return")
            p.wait_for_speech("Switched to System audio output device", timeout=15)
            settings = configparser.ConfigParser(interpolation=None, strict=False)
            settings.optionxform = str
            self.assertTrue(wait_until(lambda: settings.read(p.settings_path) and
                                       settings.get("Playback", "DeviceName", fallback="") == "System audio output device",
                                       timeout=10))
            # Still playing after the switch, from about where it was.
            ok = wait_until(lambda: (status_texts(p.process.pid) or ["", "", ""])[2].startswith("Playing"), timeout=10)
            self.assertTrue(ok, status_texts(p.process.pid))
            position = status_texts(p.process.pid)[0]
            self.assertRegex(position, r"^0:0[1-9] / 0:30$")
            self.assertEqual(p.close(), 0)

    def test_the_device_popup_is_named_opens_on_the_current_device_and_shows_no_shortcut(self):
        with audio_player() as p:
            p.start()
            p.key("a")
            # The menu bar's menus are there too; the popup is the one named for what it offers.
            names = wait_until(lambda: [m.name for m in find_all(p.process.pid, "menu")
                                        if m.getState().contains(pyatspi.STATE_SHOWING)
                                        and m.getRoleName() == "menu" and m.childCount and
                                        m.getChildAtIndex(0).getRoleName() == "check menu item"] or None, timeout=10)
            self.assertEqual(names, ["Audio devices"])
            item = find_all(p.process.pid, "check menu item")[0]
            self.assertTrue(wait_until(lambda: item.getState().contains(pyatspi.STATE_SELECTED) or
                                       item.getState().contains(pyatspi.STATE_FOCUSED), timeout=5),
                            "the current device is selected when the popup opens")
            # The toolkit's stock shortcut for the item's id must not show up (it read "Ctrl+W").
            action = item.queryAction()
            self.assertEqual([action.getKeyBinding(i) for i in range(action.nActions)
                              if "<" in action.getKeyBinding(i)], [])
            xdotool("key", "Escape")
            self.assertEqual(p.close(), 0)

    def test_the_formats_report_lists_what_this_build_decodes(self):
        with Player(BINARY) as p:
            p.start()
            p.key("alt+h")
            time.sleep(0.5)
            xdotool("key", "a")
            # The box is written to the diagnostic log as it is shown.
            self.assertTrue(wait_until(lambda: "Audio format support:" in p.log_text(), timeout=10), p.log_text())
            box = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^Audio formats$", check=False).stdout.split(),
                             timeout=10)
            self.assertTrue(box, "the report box did not open")
            xdotool("key", "Return")
            self.assertEqual(p.close(), 0)
            log = p.log_text()
        for name in ("FLAC", "Opus", "Windows Media Audio", "AAC / M4A", "MIDI", "HLS streams"):
            self.assertIn("\u2713 " + name, log)
        self.assertNotIn("CD audio", log)
        self.assertNotIn("reinstall", log)


if __name__ == "__main__":
    unittest.main()

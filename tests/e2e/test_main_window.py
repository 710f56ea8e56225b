"""The real program on a virtual display, driven by key presses: keyboard help, the second-start
hand-over and the settings written at exit."""

import os
import re
import signal
import time
import unittest

from lirevo_harness import Player, make_tone, wait_until, xdotool

BINARY = os.environ["LIREVO_BINARY"]


class KeyboardHelp(unittest.TestCase):
    def test_keys_are_described_instead_of_carried_out(self):
        with Player(BINARY) as p:
            p.start()
            p.key("F12")
            p.wait_for_speech("Keyboard help on")
            p.key("b")
            p.wait_for_speech("B : Next track")
            p.key("ctrl+shift+q")
            p.wait_for_speech("Ctrl+Shift+Q : no action assigned")
            before = p.speech()
            p.key("shift")
            time.sleep(0.5)
            self.assertEqual(p.speech(), before, "a modifier alone says nothing")
            # F1 is described, and the toolkit's own menu shortcut must not open the manual behind it.
            p.key("F1")
            p.wait_for_speech("F1 : Open manual")
            time.sleep(0.5)
            self.assertEqual(xdotool("search", "--onlyvisible", "--name", "^Manual$", check=False).stdout.strip(), "")
            p.key("F12")
            p.wait_for_speech("Keyboard help off")
            self.assertEqual(p.spoken(), ["Keyboard help on", "B : Next track",
                                          "Ctrl+Shift+Q : no action assigned", "F1 : Open manual",
                                          "Keyboard help off"])
            # Every utterance interrupts: the queue stops what is being said, then speaks.
            self.assertTrue(all(c[1] for c in p.speech() if c[0] == "say"))
            self.assertEqual(p.close(), 0)


class CtrlSilences(unittest.TestCase):
    def test_a_bare_ctrl_stops_the_speech_and_ctrl_shortcuts_do_not(self):
        with Player(BINARY) as p:
            p.start()
            p.key("ctrl+Down")
            p.wait_for_speech("Volume 98%")
            before = len(p.speech())
            p.key("ctrl")
            self.assertTrue(wait_until(lambda: p.speech()[before:] == [("stop",)], timeout=5), p.speech()[before:])
            # A shortcut with Ctrl speaks as before: the only stop is the interrupt of its own utterance.
            before = len(p.speech())
            p.key("ctrl+Down")
            p.wait_for_speech("Volume 96%")
            time.sleep(0.5)
            self.assertEqual(p.speech()[before:], [("stop",), ("say", True, "Volume 96%")])
            self.assertEqual(p.close(), 0)


class SecondStart(unittest.TestCase):
    def test_files_are_handed_to_the_running_player(self):
        with Player(BINARY) as p:
            music = os.path.join(p.root, "music")
            os.makedirs(music)
            first, second = os.path.join(music, "a.wav"), os.path.join(music, "b b.flac")
            make_tone(first, seconds=2, codec_args=())
            make_tone(second, seconds=2, codec_args=())
            p.start()
            result = p.run(first, os.path.join(music, "missing.wav"), second)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            requests = wait_until(lambda: re.findall(r"\[IPC\] open request: (.*)", p.log_text()), timeout=5)
            self.assertEqual(requests, [first, second])
            # One window, whatever it shows in its title by now (the handed-over files start playing).
            self.assertEqual(len(xdotool("search", "--onlyvisible", "--name", "^Lirevo( - .*)?$", check=False).stdout.split()), 1)
            self.assertEqual(p.close(), 0)

    def test_a_start_without_files_brings_the_player_forward(self):
        with Player(BINARY) as p:
            p.start()
            xdotool("windowminimize", "--sync", p.window, check=False)
            result = p.run()
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertTrue(wait_until(lambda: "[IPC] activate request" in p.log_text(), timeout=5))
            # One window, whatever it shows in its title by now (the handed-over files start playing).
            self.assertEqual(len(xdotool("search", "--onlyvisible", "--name", "^Lirevo( - .*)?$", check=False).stdout.split()), 1)
            self.assertEqual(p.close(), 0)

    def test_relative_paths_are_handed_over_as_absolute_paths(self):
        with Player(BINARY) as p:
            make_tone(os.path.join(p.root, "song.ogg"), seconds=2)
            p.start()
            result = __import__("subprocess").run([p.program, "song.ogg"], cwd=p.root, env=p.env,
                                                  capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 0)
            requests = wait_until(lambda: re.findall(r"\[IPC\] open request: (.*)", p.log_text()), timeout=5)
            self.assertEqual(requests, [os.path.join(p.root, "song.ogg")])
            self.assertEqual(p.close(), 0)


class Settings(unittest.TestCase):
    def test_closing_the_window_writes_the_settings_file(self):
        for installed in (False, True):
            with self.subTest(installed=installed), Player(BINARY, installed=installed) as p:
                p.start()
                self.assertEqual(p.close(), 0)
                self.assertTrue(os.path.exists(p.settings_path), p.settings_path)
                with open(p.settings_path, encoding="utf-8") as f:
                    text = f.read()
                self.assertIn("[Playback]", text)
                self.assertRegex(text, r"(?m)^Volume=100$")
                self.assertIn("[General]", text)
                self.assertRegex(text, r"(?m)^Language=en$")
                log = p.log_text()
                self.assertIn("[INIT] Lirevo logger started", log)
                self.assertIn("[EXIT] Lirevo logger stopped", log)

    def test_a_termination_signal_closes_the_player_as_exit_does(self):
        with Player(BINARY) as p:
            p.start()
            p.key("ctrl+Down")
            p.wait_for_speech("Volume 98%")
            p.process.send_signal(signal.SIGTERM)
            self.assertEqual(p.process.wait(timeout=30), 0)
            with open(p.settings_path, encoding="utf-8") as f:
                self.assertRegex(f.read(), r"(?m)^Volume=98$")
            self.assertIn("[EXIT] Lirevo logger stopped", p.log_text())

    def test_settings_survive_a_restart_in_a_french_numeric_locale(self):
        with Player(BINARY, extra_env={"LC_NUMERIC": "fr_FR.UTF-8"}) as p:
            os.makedirs(os.path.dirname(p.settings_path), exist_ok=True)
            with open(p.settings_path, "w", encoding="utf-8") as f:
                f.write("[Playback]\nRate=1.25\nPitch=-2.5\n")
            p.start()
            self.assertEqual(p.close(), 0)
            with open(p.settings_path, encoding="utf-8") as f:
                text = f.read()
            self.assertRegex(text, r"(?m)^Rate=1\.25$")
            self.assertRegex(text, r"(?m)^Pitch=-2\.5$")


if __name__ == "__main__":
    unittest.main()


class MenusByKeyboard(unittest.TestCase):
    def test_the_menu_bar_takes_the_arrows_while_it_is_open(self):
        with Player(BINARY) as p:
            p.start()
            p.key("F10")
            time.sleep(0.5)
            # Down goes to the menu's items, not to the volume; the second item is Add Folder. The keys
            # go to whatever has the focus now (the menu, then the dialog), not to the main window.
            for k in ("Down", "Down", "Return"):
                xdotool("key", k)
                time.sleep(0.2)
            title = "^Select folder to add to playlist$"
            wait_until(lambda: xdotool("search", "--onlyvisible", "--name", title, check=False).stdout.strip())
            time.sleep(0.5)
            xdotool("key", "Escape")
            wait_until(lambda: not xdotool("search", "--onlyvisible", "--name", title, check=False).stdout.strip())
            self.assertFalse([s for s in p.spoken() if s.startswith("Volume")], p.spoken())
            # Once the menu is closed the player's keys work again.
            p.key("ctrl+Down")
            p.wait_for_speech("Volume 98%")
            self.assertEqual(p.close(), 0)


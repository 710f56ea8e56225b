"""What the player says about what plays and how the effect keys change it: the info keys and the Tag
window on a tagged file, the tempo of a playing tone heard through SDL's disk driver, effect presets
saved and loaded through the popup and the save dialog, and a radio station's changing song title."""

import os
import re
import subprocess
import sys
import time
import unittest

import pyatspi

from atspi_tree import status_texts
from audio_check import dominant_frequency, loudest_window, read_disk_audio
from lirevo_harness import disk_audio_player, make_tone, wait_until, xdotool

BINARY = os.environ["LIREVO_BINARY"]
HERE = os.path.dirname(os.path.abspath(__file__))
ICY_SERVER = os.path.join(HERE, "..", "audio", "icy_server.py")
RATE = 44100


def audio_player(**kw):
    return disk_audio_player(BINARY, **kw)


def write_settings(p, text):
    """Settings the player reads at start (portable mode: beside the program)."""
    with open(p.settings_path, "w", encoding="utf-8") as f:
        f.write(text)


def speak_after(p, before, text, timeout=10):
    """Waits until text is spoken as one of the calls after the first `before` ones."""
    if not wait_until(lambda: text in p.spoken()[before:], timeout=timeout):
        raise AssertionError("%r was not spoken; spoken since: %r" % (text, p.spoken()[before:]))


def window_named(name):
    return xdotool("search", "--onlyvisible", "--name", "^%s$" % re.escape(name), check=False).stdout.split()


def heard_seconds(samples, threshold=0.02, block=RATE // 100):
    """Seconds of the output louder than threshold (RMS over 10 ms blocks)."""
    loud = 0
    for start in range(0, len(samples) - block, block):
        chunk = samples[start:start + block:4]
        if sum(x * x for x in chunk) / len(chunk) > threshold * threshold:
            loud += 1
    return loud * block / RATE


def focused_text(pid):
    """The text of the focused text field of the program, through the accessibility tree."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        stack = [app]
        while stack:
            node = stack.pop()
            try:
                if node.getRoleName() == "text" and node.getState().contains(pyatspi.STATE_FOCUSED):
                    text = node.queryText()
                    return text.getText(0, -1)
                stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
            except Exception:
                continue
    return None


class TagsAndInfo(unittest.TestCase):
    def test_the_info_keys_speak_the_tags_and_shift_1_shows_the_title(self):
        with audio_player() as p:
            tagged = os.path.join(p.root, "tagged.ogg")
            make_tone(tagged, seconds=10, codec_args=(
                "-c:a", "libvorbis", "-metadata", "title=Morning Light", "-metadata", "artist=The Testers",
                "-metadata", "album=Fixtures", "-metadata", "date=2021", "-metadata", "track=7",
                "-metadata", "genre=Ambient", "-metadata", "comment=made by ffmpeg"))
            p.start(tagged)
            self.assertTrue(wait_until(lambda: os.path.exists(p.disk_audio) and os.path.getsize(p.disk_audio) > RATE * 8,
                                       timeout=10))
            p.key("c")  # paused: the keys below read a loaded item, whatever time they take
            expected = [
                ("1", "The Testers - Morning Light"),
                ("2", "Artist: The Testers"),
                ("3", "Album: Fixtures"),
                ("4", "Year: 2021"),
                ("5", "Track: 7"),
                ("6", "Genre: Ambient"),
                ("7", "Comment: made by ffmpeg"),
                ("9", "Duration: 10 seconds"),
                ("0", "Filename: tagged.ogg"),
            ]
            for key, text in expected:
                with self.subTest(key=key):
                    p.key(key)
                    p.wait_for_speech(text)
            before = len(p.spoken())
            p.key("8")
            self.assertTrue(wait_until(lambda: len(p.spoken()) > before, timeout=5))
            self.assertRegex(p.spoken()[-1], r"^(\d+ kbps|\d+-bit), 44100 Hz, (mono|stereo)$")

            p.key("shift+1")
            dialog = wait_until(lambda: window_named("Title"), timeout=10)
            self.assertTrue(dialog, "the Tag window did not open")
            self.assertEqual(wait_until(lambda: focused_text(p.process.pid), timeout=10), "The Testers - Morning Light")
            xdotool("key", "Escape")
            self.assertTrue(wait_until(lambda: not window_named("Title"), timeout=10), "Escape left the Tag window open")
            self.assertEqual(p.close(), 0)


class EffectKeys(unittest.TestCase):
    def test_tempo_up_shortens_a_playing_tone_and_is_spoken(self):
        with audio_player() as p:
            tone = os.path.join(p.root, "tone.ogg")
            make_tone(tone, seconds=10)
            p.start(tone)
            started = wait_until(lambda: os.path.exists(p.disk_audio) and os.path.getsize(p.disk_audio) > RATE * 8,
                                 timeout=10)
            self.assertTrue(started)
            p.key("ctrl+3")
            p.wait_for_speech("Tempo enabled")
            p.key("bracketright")
            p.wait_for_speech("Tempo 0%")
            p.key(*["Up"] * 10, delay=0.05)
            p.wait_for_speech("Tempo 50%")
            self.assertNotIn("Tempo 55%", p.spoken())

            # The tone ends, then the output stays silent: wait until no more sound arrives.
            def finished():
                samples = read_disk_audio(p.disk_audio)
                return len(samples) > 14 * RATE and heard_seconds(samples[-RATE:]) == 0
            self.assertTrue(wait_until(finished, timeout=30, interval=0.5), "the tone did not end")
            samples = read_disk_audio(p.disk_audio)
            heard = heard_seconds(samples)
            # 10 s at normal speed; a few seconds pass before +50 % applies, the rest plays 1.5x as fast.
            self.assertLess(heard, 9.0)
            self.assertGreater(heard, 5.5)
            # Tempo, not rate: the pitch stays where it was.
            self.assertAlmostEqual(dominant_frequency(loudest_window(samples)), 440, delta=5)
            self.assertEqual(p.close(), 0)
            with open(p.settings_path, encoding="utf-8") as f:
                self.assertRegex(f.read(), r"(?m)^Tempo=50(\.0+)?$")

    def test_a_saved_preset_restores_the_tempo(self):
        with audio_player() as p:
            p.start()
            p.key("ctrl+3")
            p.wait_for_speech("Tempo enabled")
            p.key("bracketright")
            p.wait_for_speech("Tempo 0%")
            p.key(*["Up"] * 5, delay=0.05)
            p.wait_for_speech("Tempo 25%")

            p.key("p")
            # The only preset line is a greyed placeholder the arrows skip: it is said instead.
            p.wait_for_speech("No presets saved")
            time.sleep(0.5)
            xdotool("key", "s")  # "&Save current as new preset..."
            dialog = wait_until(lambda: window_named("Save Effect Preset"), timeout=10)
            self.assertTrue(dialog, "the save dialog did not open")
            time.sleep(0.3)
            xdotool("type", "--delay", "30", "Slow")
            xdotool("key", "Return")
            p.wait_for_speech("Saved preset Slow")
            with open(p.settings_path, encoding="utf-8") as f:
                ini = f.read()
            self.assertRegex(ini, r"(?m)^Name0=Slow$")
            self.assertRegex(ini, r"(?ms)^\[Preset_Slow\]$.*?^Tempo=25\.0+$")

            before = len(p.spoken())
            p.key("BackSpace")
            speak_after(p, before, "Tempo 0%")

            before = len(p.spoken())
            p.key("p")
            time.sleep(0.8)
            # The popup opens on the first preset.
            xdotool("key", "Return")
            speak_after(p, before, "Loaded preset Slow")
            # The current parameter, read back by stepping away and back to it.
            before = len(p.spoken())
            p.key("bracketleft")
            speak_after(p, before, "Volume 100%")
            p.key("bracketright")
            speak_after(p, before, "Tempo 25%")
            self.assertEqual(p.close(), 0)


class StationTitles(unittest.TestCase):
    def test_a_new_stream_title_is_spoken_with_track_changes_on(self):
        with audio_player() as p:
            write_settings(p, "[Speech]\nTrackChange=1\n")
            mp3 = os.path.join(p.root, "station.mp3")
            make_tone(mp3, seconds=20, freq=660, codec_args=("-c:a", "libmp3lame", "-b:a", "128k"))
            server = subprocess.Popen([sys.executable, ICY_SERVER, "--port", "0", "--file", mp3, "--time-limit", "120",
                                       "--title", "Alpha Band - First Song", "--title", "Beta Band - Second Song",
                                       "--title-seconds", "3"],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            try:
                port = int(re.search(r"(\d+)", server.stdout.readline()).group(1))
                p.start()
                p.key("ctrl+u")
                time.sleep(0.8)
                xdotool("type", "--delay", "10", "http://127.0.0.1:%d/stream" % port)
                xdotool("key", "Return")
                p.wait_for_speech("Alpha Band - First Song", timeout=30)
                first = p.spoken().index("Alpha Band - First Song")
                speak_after(p, first + 1, "Beta Band - Second Song", timeout=30)
                # The song title also answers the title key.
                before = len(p.spoken())
                p.key("1")
                self.assertTrue(wait_until(lambda: len(p.spoken()) > before, timeout=5))
                self.assertIn(p.spoken()[-1], ("Alpha Band - First Song", "Beta Band - Second Song"))
                # The window title and the status bar show the song and the station's bitrate.
                self.assertTrue(wait_until(lambda: p.title() in ("Lirevo - Alpha Band - First Song",
                                                                  "Lirevo - Beta Band - Second Song"), timeout=10), p.title())
                self.assertTrue(wait_until(lambda: (status_texts(p.process.pid) or [""] * 3)[2] == "Playing | 128 kbps",
                                           timeout=10), status_texts(p.process.pid))
                self.assertEqual(p.close(), 0)
            finally:
                server.kill()
                server.wait()
                server.stdout.close()


if __name__ == "__main__":
    unittest.main()

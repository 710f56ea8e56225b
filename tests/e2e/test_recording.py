"""Recording (R): with nothing loaded there is nothing to record; while a tone plays, R starts an MP3
file named by the settings' template in the settings' folder, "REC" shows in the status bar, and R again
ends the file, which decodes to about the time it was recording."""

import json
import os
import subprocess
import time
import unittest

from atspi_tree import application, showing, status_texts, walk
from lirevo_harness import disk_audio_player, make_tone, wait_until, xdotool

BINARY = os.environ["LIREVO_BINARY"]
RATE = 44100


def write_settings(p, text):
    with open(p.settings_path, "w", encoding="utf-8") as f:
        f.write(text)


def duration_of(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "json", path],
                         capture_output=True, text=True, check=True).stdout
    return float(json.loads(out)["format"]["duration"])


def shown_alert_texts(pid):
    """The texts of the program's shown message box, or None when none is shown."""
    app = application(pid)
    for i in range(app.childCount if app else 0):
        try:
            child = app.getChildAtIndex(i)
            if child.getRoleName() == "alert" and showing(child):
                return [n.name for n in walk(child) if n.getRoleName() == "label"]
        except Exception:  # a window closing while it is read
            continue
    return None


def shows_rec(p):
    texts = status_texts(p.process.pid) or []
    return any("REC" in t for t in texts)


class Recording(unittest.TestCase):
    def test_nothing_loaded_then_one_file_from_start_to_stop(self):
        with disk_audio_player(BINARY) as p:
            folder = os.path.join(p.root, "recordings")
            write_settings(p, "[Recording]\nPath=%s\nTemplate=take_{year}\nFormat=1\nBitrate=128\n" % folder)
            p.start()
            p.key("r")
            p.wait_for_speech("Nothing to record")
            self.assertFalse(os.path.exists(folder))
            self.assertEqual(p.close(), 0)

            tone = os.path.join(p.root, "tone.ogg")
            make_tone(tone, seconds=30)
            p.start(tone)
            self.assertTrue(wait_until(lambda: os.path.exists(p.disk_audio) and os.path.getsize(p.disk_audio) > RATE * 8,
                                       timeout=15))
            p.key("r")
            p.wait_for_speech("Recording started")
            started = time.monotonic()
            self.assertTrue(wait_until(lambda: shows_rec(p), timeout=5), status_texts(p.process.pid))
            time.sleep(3)
            p.key("r")
            p.wait_for_speech("Recording stopped")
            recorded = time.monotonic() - started
            self.assertTrue(wait_until(lambda: not shows_rec(p), timeout=5), status_texts(p.process.pid))
            self.assertEqual(p.close(), 0)

            files = os.listdir(folder) if os.path.isdir(folder) else []
            self.assertEqual(len(files), 1, files)
            name = files[0]
            self.assertTrue(name.startswith("take_20") and name.endswith(".mp3"), name)
            self.assertAlmostEqual(duration_of(os.path.join(folder, name)), recorded, delta=1.0)
            self.assertIn("started: " + os.path.join(folder, name), p.log_text())

    def test_an_encoder_that_cannot_start_falls_back_to_wav_before_its_box(self):
        """Vorbis cannot make 500 kbps of 8 kHz mono: the recording starts as WAV, named .wav, and only
        then does the warning box say so (a recording nobody watches does not wait for it)."""
        with disk_audio_player(BINARY) as p:
            folder = os.path.join(p.root, "recordings")
            write_settings(p, "[Recording]\nPath=%s\nTemplate=fallback\nFormat=2\nBitrate=500\n" % folder)
            tone = os.path.join(p.root, "low.wav")
            subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=8000:duration=30", "-ac", "1", tone], check=True)
            p.start(tone)
            self.assertTrue(wait_until(lambda: os.path.exists(p.disk_audio) and os.path.getsize(p.disk_audio) > RATE * 8,
                                       timeout=15))
            p.key("r")
            texts = wait_until(lambda: shown_alert_texts(p.process.pid), timeout=10)
            self.assertTrue(texts, "no warning box")
            self.assertTrue(any("OGG encoding failed." in t for t in texts), texts)
            self.assertEqual(os.listdir(folder), ["fallback.wav"])
            time.sleep(1.5)  # the recording goes on while the box waits
            self.assertGreater(os.path.getsize(os.path.join(folder, "fallback.wav")), 8000)
            xdotool("key", "Return")
            self.assertTrue(wait_until(lambda: shown_alert_texts(p.process.pid) is None, timeout=5))
            p.wait_for_speech("Recording started")  # queued while the box held the window
            self.assertTrue(shows_rec(p), status_texts(p.process.pid))
            p.key("r")
            p.wait_for_speech("Recording stopped")
            self.assertEqual(p.close(), 0)
            self.assertGreater(duration_of(os.path.join(folder, "fallback.wav")), 1.0)
            self.assertIn("trying WAV", p.log_text())


if __name__ == "__main__":
    unittest.main()

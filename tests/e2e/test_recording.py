"""Recording (R): with nothing loaded there is nothing to record; while a tone plays, R starts an MP3
file named by the settings' template in the settings' folder, "REC" shows in the status bar, and R again
ends the file, which decodes to about the time it was recording."""

import json
import os
import subprocess
import time
import unittest

from atspi_tree import status_texts
from lirevo_harness import disk_audio_player, make_tone, wait_until

BINARY = os.environ["LIREVO_BINARY"]
RATE = 44100


def write_settings(p, text):
    with open(p.settings_path, "w", encoding="utf-8") as f:
        f.write(text)


def duration_of(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "json", path],
                         capture_output=True, text=True, check=True).stdout
    return float(json.loads(out)["format"]["duration"])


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


if __name__ == "__main__":
    unittest.main()

"""Video through the video engine: a generated Matroska file with two titled audio tracks and
subtitles plays in the window; the audio track, aspect ratio, screenshot and full-screen commands
speak what they did; a damaged file is said to have failed; the end of a short video plays the next
item of the list once."""

import os
import subprocess
import time
import unittest

from lirevo_harness import Player, wait_until

BINARY = os.environ["LIREVO_BINARY"]


def make_video(path, seconds, subtitles=None):
    """Test pattern picture, two sine audio tracks titled "Main" and "Commentary", and optional
    subtitles from an SRT file."""
    inputs = ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=%d" % seconds,
              "-f", "lavfi", "-i", "sine=frequency=440:duration=%d" % seconds,
              "-f", "lavfi", "-i", "sine=frequency=880:duration=%d" % seconds]
    maps = ["-map", "0", "-map", "1", "-map", "2"]
    if subtitles:
        inputs += ["-i", subtitles]
        maps += ["-map", "3", "-c:s", "srt", "-metadata:s:s:0", "title=English"]
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", *inputs, *maps, "-c:v", "mpeg4",
                    "-c:a", "libvorbis", "-metadata:s:a:0", "title=Main", "-metadata:s:a:0", "language=eng",
                    "-metadata:s:a:1", "title=Commentary", "-metadata:s:a:1", "language=fra", path],
                   check=True, timeout=60)


def speak_track_changes(p):
    with open(p.settings_path, "w", encoding="utf-8") as f:
        f.write("[Speech]\nTrackChange=1\n")


class Video(unittest.TestCase):
    def test_commands_on_a_playing_video(self):
        with Player(BINARY) as p:
            srt = os.path.join(p.root, "film.srt")
            with open(srt, "w", encoding="utf-8") as f:
                f.write("1\n00:00:00,000 --> 00:00:20,000\nHello\n")
            film = os.path.join(p.root, "film.mkv")
            make_video(film, 20, srt)
            p.start(film)
            self.assertTrue(wait_until(lambda: p.title() == "Lirevo - film.mkv", timeout=20), p.title())
            # The spoken total comes from the video once it is open.
            self.assertTrue(wait_until(lambda: p.key("ctrl+shift+t") or "0:20" in p.spoken(), timeout=20,
                                       interval=0.5), p.spoken())

            # The first press moves to another track (or back from none, where the output could not
            # be opened) and names it.
            p.key("ctrl+shift+a")
            self.assertTrue(wait_until(lambda: any(t in ("Audio: Main", "Audio: Commentary") for t in p.spoken())),
                            p.spoken())

            # Five steps through the aspect ratios come back to the file's own.
            for _ in range(5):
                p.key("alt+v", "r", delay=0.4)
            self.assertTrue(wait_until(lambda: "Aspect: Auto" in p.spoken()), p.spoken())
            aspects = [t for t in p.spoken() if t.startswith("Aspect: ")]
            self.assertEqual(aspects, ["Aspect: 4:3", "Aspect: 16:9", "Aspect: 16:10", "Aspect: 2.35:1",
                                       "Aspect: Auto"])

            p.key("ctrl+shift+s")
            p.wait_for_speech("Screenshot saved")
            shots = os.path.join(p.env["HOME"], "Pictures", "Lirevo")
            files = os.listdir(shots)
            self.assertEqual(len(files), 1, files)
            self.assertGreater(os.path.getsize(os.path.join(shots, files[0])), 0)

            p.key("F11")
            p.wait_for_speech("Fullscreen")
            p.key("Escape")
            p.wait_for_speech("Windowed")

            self.assertEqual(p.close(), 0)

    def test_under_a_french_locale(self):
        # The engine starts under a locale that writes "5,0" and still reads the seek amounts.
        with Player(BINARY, extra_env={"LANG": "fr_FR.UTF-8"}) as p:
            film = os.path.join(p.root, "film.mkv")
            make_video(film, 20)
            p.start(film)
            self.assertTrue(wait_until(lambda: p.key("ctrl+shift+t") or "0:20" in p.spoken(), timeout=20,
                                       interval=0.5), p.spoken())
            p.key("space")  # paused, so only the seeks move it
            p.key("Right", "Right", delay=0.4)
            time.sleep(0.5)
            p.key("ctrl+shift+e")
            times = wait_until(lambda: [t for t in p.spoken() if t.startswith("0:") and t != "0:20"])
            minutes, seconds = times[-1].split(":")
            self.assertGreaterEqual(int(seconds), 10, times)
            self.assertLess(int(seconds), 20, times)
            self.assertEqual(p.close(), 0)

    def test_a_damaged_video_fails(self):
        with Player(BINARY) as p:
            bad = os.path.join(p.root, "broken.mkv")
            with open(bad, "wb") as f:
                f.write(b"x" * 4000)
            p.start(bad)
            p.wait_for_speech("Failed to load video", timeout=20)
            self.assertIn("video load failed", p.log_text())
            self.assertEqual(p.close(), 0)

    def test_the_end_of_a_short_video_plays_the_next_item_once(self):
        with Player(BINARY) as p:
            speak_track_changes(p)
            first = os.path.join(p.root, "first.mkv")
            second = os.path.join(p.root, "second.mkv")
            third = os.path.join(p.root, "third.mkv")
            make_video(first, 2)
            make_video(second, 20)
            make_video(third, 20)
            p.start(first, second, third)
            self.assertTrue(wait_until(lambda: p.title() == "Lirevo - second.mkv", timeout=30), p.title())
            time.sleep(2)
            self.assertEqual(p.title(), "Lirevo - second.mkv")
            said = p.spoken()
            self.assertEqual(sum("second" in t for t in said), 1, said)
            self.assertFalse(any("third" in t for t in said), said)
            self.assertEqual(p.close(), 0)


if __name__ == "__main__":
    unittest.main()

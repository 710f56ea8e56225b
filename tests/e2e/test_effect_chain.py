"""The effect chain heard through SDL's disk driver: the equaliser's bass band raising a low tone, and
3D audio spreading a left-only tone into both ears."""

import array
import math
import os
import subprocess
import unittest

from lirevo_harness import disk_audio_player, wait_until

BINARY = os.environ["LIREVO_BINARY"]
RATE = 44100


def audio_player(**kw):
    return disk_audio_player(BINARY, **kw)


def make_wav(path, seconds, freq, volume, pan):
    """A 16-bit stereo WAV of a sine tone (ffmpeg makes it at 1/8 of full scale, times volume); pan is
    the ffmpeg pan filter's layout."""
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=%d:sample_rate=44100:duration=%d" % (freq, seconds),
                    "-af", "volume=%s,%s" % (volume, pan), "-c:a", "pcm_s16le", path], check=True, timeout=60)


def frames(path):
    data = array.array("f")
    with open(path, "rb") as f:
        raw = f.read()
    data.frombytes(raw[: len(raw) - len(raw) % 8])
    return data


def rms(values):
    return math.sqrt(sum(x * x for x in values) / len(values)) if values else 0.0


def recent(p, seconds=0.5):
    """The left and right channels of the last `seconds` the player wrote."""
    data = frames(p.disk_audio)
    tail = data[-int(RATE * seconds) * 2:]
    return tail[0::2], tail[1::2]


def written(p):
    return os.path.getsize(p.disk_audio) if os.path.exists(p.disk_audio) else 0


def wait_written(p, extra_seconds):
    """Waits until the player has written extra_seconds more audio than now."""
    target = written(p) + int(RATE * 8 * extra_seconds)
    return wait_until(lambda: written(p) >= target, timeout=extra_seconds * 4 + 10)


class EffectChain(unittest.TestCase):
    def test_the_bass_band_raises_a_low_tone(self):
        with audio_player() as p:
            tone = os.path.join(p.root, "low.wav")
            make_wav(tone, 40, 50, 0.8, "pan=stereo|c0=c0|c1=c0")
            p.start(tone)
            self.assertTrue(wait_until(lambda: written(p) > RATE * 8, timeout=15))
            self.assertTrue(wait_written(p, 1.0))
            before = rms(recent(p)[0])
            self.assertGreater(before, 0.03)

            p.key("ctrl+7")
            p.wait_for_speech("EQ enabled")
            p.key("bracketright", "bracketright")
            p.wait_for_speech("EQ Bass +0dB")
            p.key(*["Up"] * 12, delay=0.05)
            p.wait_for_speech("EQ Bass +12dB")
            # The output is buffered ahead: let the change come through.
            self.assertTrue(wait_written(p, 1.5))
            after = rms(recent(p)[0])
            gain_db = 20 * math.log10(after / before)
            self.assertAlmostEqual(gain_db, 12.0, delta=1.5)
            self.assertEqual(p.close(), 0)

    def test_3d_audio_puts_a_left_only_tone_in_both_ears(self):
        with audio_player() as p:
            tone = os.path.join(p.root, "left.wav")
            make_wav(tone, 40, 440, 2.0, "pan=stereo|c0=c0|c1=0*c0")
            p.start(tone)
            self.assertTrue(wait_until(lambda: written(p) > RATE * 8, timeout=15))
            self.assertTrue(wait_written(p, 1.0))
            left, right = recent(p)
            self.assertGreater(rms(left), 0.1)
            self.assertLess(rms(right), 0.001)

            p.key("ctrl+equal")
            p.wait_for_speech("3D Audio enabled")
            self.assertTrue(wait_written(p, 1.5))
            left, right = recent(p)
            self.assertGreater(rms(right), 0.01, "the right ear hears the virtual left speaker too")
            self.assertNotEqual(list(left[:64]), list(right[:64]))
            self.assertEqual(p.close(), 0)


if __name__ == "__main__":
    unittest.main()

"""The whole player speaking through a real speech-dispatcher (no speech log): what a key press
announces reaches the speech server's output module."""

import os
import tempfile
import unittest

from lirevo_harness import Player
from speechd_fixture import PrivateSpeechDispatcher

BINARY = os.environ["LIREVO_BINARY"]


class SpeechDispatcher(unittest.TestCase):
    def test_the_player_speaks_through_speech_dispatcher(self):
        tmp = tempfile.mkdtemp(prefix="lsd-", dir="/tmp")
        try:
            with PrivateSpeechDispatcher(tmp) as sd, Player(BINARY, speech_log=False, extra_env=sd.env) as p:
                p.start()
                p.key("F12")
                self.assertTrue(sd.wait_said("Keyboard help on", timeout=10), sd.spoken())
                p.key("b")
                self.assertTrue(sd.wait_said("B : Next track", timeout=10), sd.spoken())
                self.assertFalse(os.path.exists(p.speech_log))
                self.assertEqual(p.close(), 0)
        finally:
            import shutil
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()

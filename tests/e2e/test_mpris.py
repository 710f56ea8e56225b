"""The player on the session bus (MPRIS), as desktops and playerctl drive it: its name, what it says is
playing, the transport, seeking, opening a URI and quitting. The test command runs every end-to-end
suite under dbus-run-session, so the bus is the test's own."""

import os
import subprocess
import time
import unittest

from lirevo_harness import Player, make_tone, wait_until

BINARY = os.environ["LIREVO_BINARY"]
NAME = "org.mpris.MediaPlayer2.lirevo"
PLAYER = "org.mpris.MediaPlayer2.Player"


def dbus(*args, check=True):
    return subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=" + NAME, "/org/mpris/MediaPlayer2",
                           *args], capture_output=True, text=True, timeout=15, check=check)


def prop(name, interface=PLAYER):
    out = dbus("org.freedesktop.DBus.Properties.Get", "string:" + interface, "string:" + name).stdout
    return out


def playerctl(*args):
    return subprocess.run(["playerctl", "--player=lirevo", *args], capture_output=True, text=True, timeout=15)


@unittest.skipUnless(os.environ.get("DBUS_SESSION_BUS_ADDRESS"), "needs a session bus")
class Mpris(unittest.TestCase):
    def test_a_media_tool_sees_and_drives_the_player(self):
        with Player(BINARY) as p:
            first = os.path.join(p.root, "first tone.ogg")
            second = os.path.join(p.root, "second.ogg")
            make_tone(first, seconds=30)
            make_tone(second, seconds=20, freq=660)
            p.start(first)

            self.assertTrue(wait_until(lambda: '"Playing"' in prop("PlaybackStatus"), timeout=15), p.log_text())
            self.assertIn('"Lirevo"', prop("Identity", "org.mpris.MediaPlayer2"))
            metadata = prop("Metadata")
            self.assertIn("first tone.ogg", metadata)  # an untagged file is named after itself
            self.assertIn("file://" + first.replace(" ", "%20"), metadata)
            self.assertAlmostEqual(length_us(metadata) / 1e6, 30, delta=0.5)
            self.assertIn("/org/lirevo/track/0", metadata)

            # The transport goes through the player's own commands.
            playerctl("pause")
            self.assertTrue(wait_until(lambda: '"Paused"' in prop("PlaybackStatus")))
            self.assertEqual(playerctl("status").stdout.strip(), "Paused")
            playerctl("play")
            self.assertTrue(wait_until(lambda: '"Playing"' in prop("PlaybackStatus")))

            # SetPosition on the current track moves there; Seek is relative.
            dbus(PLAYER + ".SetPosition", "objpath:/org/lirevo/track/0", "int64:12000000")
            self.assertTrue(wait_until(lambda: 11.5 <= position_seconds() <= 14.5), position_seconds())
            dbus(PLAYER + ".Seek", "int64:-10000000")
            self.assertTrue(wait_until(lambda: position_seconds() <= 5), position_seconds())

            # A file URI is opened as a second start hands one over; other schemes are refused.
            refused = dbus(PLAYER + ".OpenUri", "string:ftp://example.invalid/a.mp3", check=False)
            self.assertNotEqual(refused.returncode, 0)
            dbus(PLAYER + ".OpenUri", "string:file://" + second)
            self.assertTrue(wait_until(lambda: "second.ogg" in prop("Metadata"), timeout=15), prop("Metadata"))

            dbus("org.mpris.MediaPlayer2.Quit")
            self.assertTrue(wait_until(lambda: p.process.poll() is not None, timeout=30), "Quit did not close it")
            self.assertEqual(p.process.returncode, 0)


def length_us(metadata):
    at = metadata.index('"mpris:length"')
    return int(metadata[metadata.index("int64", at):].split()[1])


def position_seconds():
    out = prop("Position")
    return int(out.split()[-1]) / 1e6


if __name__ == "__main__":
    unittest.main()

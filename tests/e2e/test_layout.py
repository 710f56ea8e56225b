"""Large text (GDK_DPI_SCALE=2, as a low-vision user sets it): every text field is tall enough for its
line, and the status bar's labels show their whole text, in the main window and in every dialog."""

import os
import time
import unittest

from atspi_tree import application, clipped_text, find_all, showing, top_window, walk
from dialog_table import close_dialog, dialog_runs, open_dialog
from lirevo_harness import Player, wait_until, xdotool

BINARY = os.environ["LIREVO_BINARY"]
TEXT_ROLES = ("text", "entry", "password text", "label")
SCALE = 2


def clipped(window):
    """(role, reason) for every shown text of the window that does not fit."""
    found = []
    for node in walk(window):
        try:
            if node.getRoleName() in TEXT_ROLES and showing(node):
                reason = clipped_text(node, SCALE)
                if reason:
                    found.append((node.getRoleName(), reason))
        except Exception:
            continue
    return found


class LargeText(unittest.TestCase):
    def test_nothing_is_clipped_at_twice_the_text_size(self):
        for run, dialogs in enumerate(dialog_runs()):
            with Player(BINARY, extra_env={"GDK_DPI_SCALE": str(SCALE)}) as p:
                p.start()
                pid = p.process.pid
                app = wait_until(lambda: application(pid), timeout=15)
                self.assertIsNotNone(app, "the player is not in the accessibility tree")
                if run == 0:
                    # The status bar shows its three parts; the volume part is the one that was cut short.
                    bars = wait_until(lambda: find_all(pid, "status bar"), timeout=10)
                    self.assertTrue(bars)
                    labels = [n for n in walk(bars[0]) if n.getRoleName() == "label" and n.name]
                    self.assertEqual(len(labels), 3, [n.name for n in labels])
                    main = top_window(pid, "Lirevo", roles=("frame",))
                    self.assertIsNotNone(main)
                    with self.subTest(window="main"):
                        self.assertEqual(clipped(main), [])
                for name, keys, title, empty in dialogs:
                    with self.subTest(dialog=name):
                        window = open_dialog(p, keys, title)
                        try:
                            if empty:
                                # An empty field has no line to measure: give it one with a capital and
                                # descenders.
                                xdotool("type", "--delay", "20", "Wyg")
                                time.sleep(0.3)
                            self.assertEqual(clipped(window), [])
                        finally:
                            close_dialog(p, title)
                self.assertEqual(p.close(), 0)


if __name__ == "__main__":
    unittest.main()

"""What Orca sees: the main window's menus and menu items in the accessibility tree, with their names."""

import os
import unittest

import pyatspi

from atspi_tree import application
from lirevo_harness import Player, wait_until

BINARY = os.environ["LIREVO_BINARY"]


def walk(node, depth=0, limit=12):
    if node is None or depth > limit:
        return
    yield node
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1, limit)


class AccessibilityTree(unittest.TestCase):
    def test_menus_and_items_have_their_names(self):
        with Player(BINARY) as p:
            p.start()
            app = wait_until(lambda: application(p.process.pid), timeout=15)
            self.assertIsNotNone(app, "the player is not in the accessibility tree")
            nodes = list(walk(app))
            menus = {n.name for n in nodes if n.getRoleName() == "menu"}
            items = {n.name for n in nodes if n.getRoleName() in ("menu item", "check menu item")}
            for name in ("File", "Playback", "Video", "Help", "Recent Files"):
                self.assertIn(name, menus)
            for name in ("Open...", "Open URL...", "Exit", "Play", "Next", "Shuffle", "Seek Backward",
                         "Volume Up", "Fullscreen", "Manual", "Readme", "Audio formats..."):
                self.assertIn(name, items)
            # Every object that can take the focus has a real role and a name.
            for n in nodes:
                states = n.getState()
                if not states.contains(pyatspi.STATE_FOCUSABLE) or not states.contains(pyatspi.STATE_SHOWING):
                    continue
                self.assertNotIn(n.getRoleName(), ("panel", "filler", "unknown"), n.name)
                self.assertTrue(n.name, "unnamed %s" % n.getRoleName())
            self.assertEqual(p.close(), 0)


if __name__ == "__main__":
    unittest.main()

"""What Orca sees: the main window's menus and menu items in the accessibility tree, with their names."""

import os
import unittest

import pyatspi

from atspi_tree import application, find_all
from lirevo_harness import Player, wait_until, xdotool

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

    def test_menu_items_report_the_keys_that_run_them(self):
        """Orca reads an item's key binding after its name: "access key;path from the menu bar;shortcut".
        A bare arrow is shown too, though GTK takes no arrow without a modifier as an accelerator."""
        with Player(BINARY) as p:
            p.start()
            p.key("alt+p")

            def bindings():
                found = {}
                for role in ("menu item", "check menu item"):
                    for item in find_all(p.process.pid, role):
                        try:
                            found[item.name] = item.queryAction().getKeyBinding(0)
                        except Exception:
                            continue
                return found if "Seek Backward" in found else None

            keys = wait_until(bindings, timeout=10)
            xdotool("key", "Escape")
            self.assertTrue(keys, "the menu items are not in the accessibility tree")
            for name, access, shortcut in (("Seek Backward", "b", "Left"), ("Seek Forward", "f", "Right"),
                                           ("Volume Up", "u", "<Primary>Up"), ("Beginning", "g", "Home"),
                                           ("Pause", "a", "c"), ("Podcasts...", "d", "<Primary><Shift>p")):
                with self.subTest(item=name):
                    parts = keys[name].split(";")
                    self.assertEqual((parts[0], parts[-1]), (access, shortcut), keys[name])
            # Shown, not bound: in keyboard help the keys are only described, and nothing else acts on them.
            p.key("F12")
            p.wait_for_speech("Keyboard help on")
            p.key("ctrl+Up")
            p.wait_for_speech("Ctrl+Up : Volume up")
            p.key("Left")
            p.wait_for_speech("Left : Seek backward")
            p.key("F12")
            p.wait_for_speech("Keyboard help off")
            self.assertEqual(p.spoken(), ["Keyboard help on", "Ctrl+Up : Volume up", "Left : Seek backward",
                                          "Keyboard help off"])
            self.assertEqual(p.close(), 0)


if __name__ == "__main__":
    unittest.main()

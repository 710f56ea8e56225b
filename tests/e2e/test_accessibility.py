"""What Orca sees: the main window's menus and menu items in the accessibility tree, with their names."""

import os
import time
import unittest

import pyatspi

from atspi_tree import application, find_all, lint, shown_menus, top_window
from atspi_tree import walk as walk_all
from dialog_table import POPUPS, close_dialog, close_popup, dialog_runs, open_dialog, open_popup
from lirevo_harness import Player, wait_until, xdotool

BINARY = os.environ["LIREVO_BINARY"]
GTK_CHOOSER_FINDINGS = ("focusable split pane has no name", "focusable scroll pane has no name")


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

    def test_the_player_says_what_it_is_and_add_folder_opens_in_the_music_folder(self):
        with Player(BINARY) as p:
            music = os.path.join(p.env["HOME"], "Music")
            os.makedirs(music)
            with open(os.path.join(p.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
                f.write('XDG_MUSIC_DIR="$HOME/Music"\n')
            p.start()
            pid = p.process.pid
            player = wait_until(lambda: focused(pid), timeout=15)
            self.assertIsNotNone(player, "nothing has the focus in the main window")
            self.assertEqual((player.getRoleName(), player.name, player.description),
                             ("embedded", "Player", "F1: manual, F12: keyboard help"))

            title = "Select folder to add to playlist"
            p.key("ctrl+shift+o")
            chooser = wait_until(lambda: top_window(pid, title), timeout=10)
            self.assertIsNotNone(chooser, "Add Folder did not open")
            time.sleep(1.0)
            # The path bar's button for the folder shown is the pressed one.
            shown = [n.name for n in walk_all(chooser) if n.getRoleName() == "toggle button"
                     and n.getState().contains(pyatspi.STATE_CHECKED)]
            self.assertEqual(shown, ["Music"])
            # The button that takes the folder is in the Tab order.
            reached = []
            for _ in range(8):
                xdotool("key", "Tab")
                time.sleep(0.2)
                node = focused(pid)
                reached.append((node.getRoleName(), node.name) if node else None)
                if reached[-1] == ("push button", "Open"):
                    break
            self.assertIn(("push button", "Open"), reached)
            xdotool("key", "Escape")
            self.assertTrue(wait_until(lambda: top_window(pid, title) is None, timeout=10))
            self.assertEqual(p.close(), 0)

    def test_the_bookmarks_hint_is_the_description_and_labels_nothing(self):
        with Player(BINARY) as p:
            p.start()
            dialog = open_dialog(p, ("ctrl+m",), "Bookmarks")
            self.assertEqual(dialog.getRoleName(), "dialog")
            self.assertEqual(dialog.description, "Enter = jump, Delete = remove, Escape = close")
            close = [n for n in walk_all(dialog) if n.getRoleName() == "push button"]
            self.assertEqual([n.name for n in close], ["Close"])
            self.assertEqual(lint(dialog), [])
            close_dialog(p, "Bookmarks")
            self.assertEqual(p.close(), 0)

    def test_every_dialog_and_popup_passes_the_lint(self):
        """0 focusable objects without a real role and a name, 0 dialogs shown as frames, 0 menus
        without a name: the main window, each popup and each dialog while it is open."""
        for run, dialogs in enumerate(dialog_runs()):
            with Player(BINARY) as p:
                p.start()
                pid = p.process.pid
                self.assertIsNotNone(wait_until(lambda: application(pid), timeout=15))
                if run == 0:
                    with self.subTest(window="main"):
                        main = top_window(pid, "Lirevo", roles=("frame",))
                        self.assertEqual(lint(main, main_window=True), [])
                    for name, key, menu_name in POPUPS:
                        with self.subTest(popup=name):
                            open_popup(p, key, menu_name)
                            try:
                                self.assertEqual([m.name for m in shown_menus(pid)], [menu_name])
                            finally:
                                close_popup(p)
                for name, keys, title, _ in dialogs:
                    with self.subTest(dialog=name):
                        window = open_dialog(p, keys, title)
                        try:
                            self.assertIn(window.getRoleName(), ("dialog", "file chooser"))
                            # GTK's own folder chooser has a focusable divider and file-list wrapper without
                            # names; they are its, not ours, and listed here so nothing else slips by.
                            allowed = GTK_CHOOSER_FINDINGS if window.getRoleName() == "file chooser" else []
                            self.assertEqual([f for f in lint(window) if f not in allowed], [])
                        finally:
                            close_dialog(p, title)
                self.assertEqual(p.close(), 0)


def focused(pid):
    """The object of the program that has the keyboard focus."""
    for n in walk_all(application(pid)):
        try:
            if n.getState().contains(pyatspi.STATE_FOCUSED) and n.getState().contains(pyatspi.STATE_SHOWING):
                return n
        except Exception:
            continue
    return None


if __name__ == "__main__":
    unittest.main()

"""Every dialog and popup of the main window, and how a user opens and closes each one by keyboard."""

import time

from atspi_tree import shown_menus, top_window
from lirevo_harness import wait_until, xdotool

# name, the keys that open it from the main window (the first pressed there, the rest where the focus
# then is), the window's title, whether its text field starts empty (the size check types into it).
DIALOGS = [
    ("Open URL", ("ctrl+u",), "Open URL", True),
    ("Jump to Time", ("j",), "Jump to Time", False),
    ("Tag", ("shift+1",), "Title", False),
    ("Save preset", ("p", "s"), "Save Effect Preset", True),
    ("Bookmarks", ("ctrl+m",), "Bookmarks", False),
    ("Song History", ("ctrl+shift+h",), "Song History", False),
    ("Playlist Manager", ("ctrl+p",), "Playlist Manager", False),
    ("Radio favorites", ("ctrl+r",), "Internet Radio", False),
    ("Radio search", ("ctrl+r", "ctrl+Tab"), "Internet Radio", True),
    ("Add station", ("ctrl+r", "alt+a"), "Add Radio Station", True),
    ("Scheduler", ("ctrl+s",), "Scheduler", False),
    ("Add scheduled event", ("ctrl+s", "alt+a"), "Add Scheduled Event", True),
    ("Podcasts", ("ctrl+shift+p",), "Podcasts", False),
    ("Podcasts search", ("ctrl+shift+p", "ctrl+Next"), "Podcasts", True),
    ("Add podcast", ("ctrl+shift+p", "ctrl+Next", "alt+a"), "Add Podcast", True),
    ("YouTube", ("ctrl+y",), "YouTube", True),
    ("Options", ("ctrl+comma",), "Options", False),
    ("Add global hotkey", ("ctrl+comma",) + ("ctrl+Tab",) * 5 + ("alt+a",), "Add Global Hotkey", False),
    ("Add Folder", ("ctrl+shift+o",), "Select folder to add to playlist", False),
]

# Dialogs that only a server's answer opens, each checked with the same lint and layout check by the
# test named here: name, test, the window's title.
SERVED_DIALOGS = [
    ("Update progress", "test_updates.Updates.test_the_progress_window_is_read_and_cancels",
     "Downloading Update"),
]

# A dialog opened from another one: Escape closes it, then its parent.
PARENTS = {"Add Radio Station": "Internet Radio", "Add Scheduled Event": "Scheduler", "Add Podcast": "Podcasts",
           "Add Global Hotkey": "Options"}

# name, key, the menu's accessible name.
POPUPS = [
    ("presets", "p", "Effect presets"),
    ("devices", "a", "Audio devices"),
]


def press(p, keys):
    p.key(keys[0])
    for key in keys[1:]:
        time.sleep(0.5)
        xdotool("key", key)


def open_dialog(p, keys, title):
    """Opens the dialog and returns its accessible window once it is shown and has the focus."""
    press(p, keys)
    window = wait_until(lambda: top_window(p.process.pid, title), timeout=10)
    if window is None:
        raise AssertionError("the %r window did not open" % title)
    time.sleep(0.5)  # its first layout and focus
    return window


def close_dialog(p, title):
    xdotool("key", "Escape")
    if not wait_until(lambda: top_window(p.process.pid, title) is None, timeout=10):
        raise AssertionError("Escape left %r open" % title)
    if title in PARENTS:
        time.sleep(0.3)
        close_dialog(p, PARENTS[title])


def open_popup(p, key, name):
    p.key(key)
    menus = wait_until(lambda: [m for m in shown_menus(p.process.pid) if m.name == name] or shown_menus(p.process.pid),
                       timeout=10)
    time.sleep(0.3)
    return menus


def close_popup(p):
    xdotool("key", "Escape")
    wait_until(lambda: not shown_menus(p.process.pid), timeout=10)


def dialog_runs():
    """The dialogs in groups, one program run per group. GTK's folder chooser creates so many GLib quarks
    that GLib replaces its first quark table, which it never frees by design (readers take no lock);
    after the other dialogs that block is left unreachable and the exit's leak check reports it. The
    chooser gets a run of its own."""
    return [[d for d in DIALOGS if d[0] != "Add Folder"], [d for d in DIALOGS if d[0] == "Add Folder"]]

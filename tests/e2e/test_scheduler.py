"""The scheduler: the Scheduler dialog (Ctrl+S) lists the stored events, Enter switches one off and on,
Delete removes it, Add and Edit go through the event dialog; and an event whose time passed while the
program was not running plays its file at the first check, a minute after start."""

import os
import sqlite3
import time
import unittest

from atspi_tree import status_texts, top_window, walk
from lirevo_harness import Player, make_tone, wait_until, xdotool

BINARY = os.environ["LIREVO_BINARY"]
TITLE = "Scheduler"
COLUMNS = ("name", "action", "source_type", "source_path", "radio_station_id", "scheduled_time", "repeat_type",
           "enabled", "last_run", "duration", "stop_action")


def db_path(p):
    return os.path.join(p.program_dir, "Lirevo.db")


def make_database(p):
    """A first run makes the database with its tables."""
    p.start()
    if p.close() != 0:
        raise AssertionError("the first run did not end cleanly")


def add_event(p, **fields):
    row = dict(name="Event", action=0, source_type=0, source_path="", radio_station_id=0, scheduled_time=0,
               repeat_type=0, enabled=1, last_run=0, duration=0, stop_action=0)
    row.update(fields)
    with sqlite3.connect(db_path(p)) as db:
        db.execute("INSERT INTO scheduled_events (%s) VALUES (%s)" % (", ".join(COLUMNS), ", ".join("?" * len(COLUMNS))),
                   [row[c] for c in COLUMNS])


def events(p):
    with sqlite3.connect(db_path(p)) as db:
        db.row_factory = sqlite3.Row
        return [dict(r) for r in db.execute("SELECT * FROM scheduled_events ORDER BY scheduled_time")]


def at_minute(seconds_from_now):
    """A time this far from now, on a whole minute."""
    return int(time.time() + seconds_from_now) // 60 * 60


def local_text(t):
    return time.strftime("%Y-%m-%d %H:%M", time.localtime(t))


def list_lines(dialog):
    """The event list's lines as the screen reader reads them."""
    for node in walk(dialog):
        try:
            if node.name == TITLE and node.getRoleName() in ("table", "tree table", "list"):
                return [c.name for c in walk(node, limit=3) if c.getRoleName() in ("table cell", "list item")]
        except Exception:
            continue
    return None


def windows_titled(title):
    return xdotool("search", "--onlyvisible", "--name", "^%s$" % title, check=False).stdout.split()


def said_after(p, before, text, timeout=10):
    if not wait_until(lambda: text in p.spoken()[before:], timeout=timeout):
        raise AssertionError("%r was not spoken; spoken since: %r" % (text, p.spoken()[before:]))


def dialog_key(p, key, expect):
    before = len(p.spoken())
    xdotool("key", key)
    said_after(p, before, expect)


def wait_window(p, title, shown=True):
    if not wait_until(lambda: (top_window(p.process.pid, title) is not None) == shown, timeout=10):
        raise AssertionError("%r %s" % (title, "did not open" if shown else "did not close"))
    time.sleep(0.5)


class Scheduler(unittest.TestCase):
    def test_dialogs_list_toggle_remove_add_and_edit(self):
        with Player(BINARY) as p:
            tone = os.path.join(p.root, "tone.ogg")
            make_tone(tone, seconds=5)
            make_database(p)
            news = at_minute(2 * 86400)
            show = at_minute(3 * 86400)
            add_event(p, name="Morning news", source_path=tone, scheduled_time=news, repeat_type=3, duration=30)
            add_event(p, name="Night show", action=2, source_type=1, source_path="http://127.0.0.1:9/s",
                      scheduled_time=show, repeat_type=0, enabled=0)
            expected = ["[On] Morning news - Play @ %s (Weekdays) [30 min]" % local_text(news),
                        "[Off] Night show - Play+Record @ %s (Once)" % local_text(show)]

            with sqlite3.connect(db_path(p)) as db:
                db.execute("INSERT INTO radio_favorites (name, url, created, sort_order) "
                           "VALUES ('Loop FM', 'http://127.0.0.1:9/loop', 0, 0)")
                station_id = db.execute("SELECT id FROM radio_favorites").fetchone()[0]

            p.start(tone)
            p.key("ctrl+s")
            wait_window(p, TITLE)
            dialog = top_window(p.process.pid, TITLE)
            self.assertEqual(list_lines(dialog), expected)

            # Enter switches the selected (first) event off, then on again.
            dialog_key(p, "Return", "Disabled")
            self.assertTrue(wait_until(lambda: list_lines(dialog)[0].startswith("[Off] Morning news")))
            self.assertEqual(events(p)[0]["enabled"], 0)
            dialog_key(p, "Return", "Enabled")
            self.assertTrue(wait_until(lambda: list_lines(dialog)[0] == expected[0]))
            self.assertEqual(events(p)[0]["enabled"], 1)

            # Delete removes it at once; the line below takes its place.
            dialog_key(p, "Delete", "Schedule removed")
            self.assertTrue(wait_until(lambda: list_lines(dialog) == expected[1:]))
            self.assertEqual([e["name"] for e in events(p)], ["Night show"])

            # Add: the current file is offered, the time is an hour from now; a name is all it needs.
            xdotool("key", "alt+a")
            wait_window(p, "Add Scheduled Event")
            opened = time.time()
            xdotool("key", "Return")  # no name yet: a warning, the dialog stays
            self.assertTrue(wait_until(lambda: windows_titled("Add Schedule"), timeout=10), "no warning box")
            time.sleep(0.3)
            xdotool("key", "Return")
            self.assertTrue(wait_until(lambda: not windows_titled("Add Schedule"), timeout=10))
            time.sleep(0.3)
            xdotool("type", "--delay", "20", "Added")
            dialog_key(p, "Return", "Schedule added")
            wait_window(p, "Add Scheduled Event", shown=False)
            added = [e for e in events(p) if e["name"] == "Added"]
            self.assertEqual(len(added), 1)
            self.assertEqual((added[0]["source_path"], added[0]["action"], added[0]["enabled"], added[0]["last_run"]),
                             (tone, 0, 1, 0))
            self.assertLessEqual(abs(added[0]["scheduled_time"] - (opened + 3600)), 90)
            self.assertEqual(added[0]["scheduled_time"] % 60, 0)
            self.assertIn("[On] Added - Play @ %s (Once)" % local_text(added[0]["scheduled_time"]), list_lines(dialog))

            # A station: its address is copied into the event, its id kept to preselect it.
            xdotool("key", "alt+a")
            wait_window(p, "Add Scheduled Event")
            xdotool("type", "--delay", "20", "Loop")
            xdotool("key", "Tab", "Tab", "Down")  # the source: Radio
            time.sleep(0.5)
            xdotool("key", "shift+Tab", "shift+Tab")  # back in the name field, where Enter means OK
            time.sleep(0.3)
            dialog_key(p, "Return", "Schedule added")
            wait_window(p, "Add Scheduled Event", shown=False)
            loop = [e for e in events(p) if e["name"] == "Loop"]
            self.assertEqual([(e["source_type"], e["source_path"], e["radio_station_id"]) for e in loop],
                             [(1, "http://127.0.0.1:9/loop", station_id)])

            # Edit keeps every field when nothing is changed.
            before_edit = events(p)
            xdotool("key", "alt+e")
            wait_window(p, "Edit Scheduled Event")
            dialog_key(p, "Return", "Schedule updated")
            wait_window(p, "Edit Scheduled Event", shown=False)
            self.assertEqual(events(p), before_edit)

            xdotool("key", "Escape")
            wait_window(p, TITLE, shown=False)
            self.assertEqual(p.close(), 0)

    def test_an_overdue_daily_file_plays_at_the_first_check(self):
        with Player(BINARY) as p:
            tone = os.path.join(p.root, "overdue.ogg")
            make_tone(tone, seconds=120)
            make_database(p)
            due = at_minute(-600)
            add_event(p, name="Overdue", source_path=tone, scheduled_time=due, repeat_type=1)
            started = time.monotonic()
            p.start()
            p.wait_for_speech("Scheduled event: Overdue", timeout=90)
            waited = time.monotonic() - started
            # The first check is a minute after start, not at once.
            self.assertGreater(waited, 55)
            # Its file is the playlist and plays.
            self.assertTrue(wait_until(lambda: "overdue" in p.title(), timeout=10), p.title())
            self.assertTrue(wait_until(lambda: (status_texts(p.process.pid) or [""] * 3)[2].startswith("Playing"),
                                       timeout=10), status_texts(p.process.pid))
            row = events(p)[0]
            self.assertGreater(row["last_run"], due)
            tomorrow = time.localtime(due)
            expected = time.mktime((tomorrow.tm_year, tomorrow.tm_mon, tomorrow.tm_mday + 1, tomorrow.tm_hour,
                                    tomorrow.tm_min, 0, 0, 0, -1))
            self.assertEqual(row["scheduled_time"], int(expected))
            self.assertEqual(row["enabled"], 1)
            self.assertEqual(p.close(), 0)


if __name__ == "__main__":
    unittest.main()

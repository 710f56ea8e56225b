"""The Playlist Manager on a 100,000-line playlist, against a plain GTK 3 tree view of the same lines.

Run by run.sh inside a private X display (Xvfb) and D-Bus session, with openbox. Each round starts
the program afresh on the playlist and measures, in order:
  - opening: Ctrl+P to the focus event of the list (AT-SPI, as a screen reader learns of it), and the
    same for reference_list, whose Ctrl+P builds and shows a GtkTreeView over the same lines;
  - editing, each from the key to the program's answer to a window-manager ping sent right behind the
    key on the same X connection (X delivers both in order and GTK answers the ping only once the key's
    handler has returned, so the time covers the whole handler, refresh included):
      Delete on one selected line (the edit is trivial: this is one refresh of the list),
      Alt+Down on one line (the same),
      Alt+Down on a block of 10,000 selected lines,
      Delete on 10,000 selected lines.
Lines are reached by type-to-find: the items are named t000000 .. t099999 after their first place.

Usage: bench.py LIREVO REFERENCE_LIST PLAYLIST.m3u TMPDIR RUNS
"""

import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

import pyatspi
from gi.repository import GLib
from Xlib import X, XK, display as xdisplay, protocol
from Xlib.ext import xtest

binary, reference, playlist, tmp, runs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
null = subprocess.DEVNULL

# ---- X: keys through XTEST and the ping that marks the end of a key's handling ---------------------
dpy = xdisplay.Display()
root = dpy.screen().root
root.change_attributes(event_mask=X.SubstructureNotifyMask)
WM_PROTOCOLS = dpy.intern_atom("WM_PROTOCOLS")
NET_WM_PING = dpy.intern_atom("_NET_WM_PING")
MODIFIERS = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L"}
ping_serial = [1000]


def keycode(name):
    code = dpy.keysym_to_keycode(XK.string_to_keysym(name))
    if not code:
        raise RuntimeError("no key for " + name)
    return code


def press(combo):
    """Presses and releases combo ("alt+Down", "t") without waiting for anything."""
    *mods, key = combo.split("+")
    codes = [keycode(MODIFIERS[m]) for m in mods] + [keycode(key)]
    for c in codes:
        xtest.fake_input(dpy, X.KeyPress, c)
    for c in reversed(codes):
        xtest.fake_input(dpy, X.KeyRelease, c)
    dpy.flush()


def ping(window_id, timeout=120.0):
    """Sends _NET_WM_PING to the window's client and waits for its answer; returns the time it came."""
    ping_serial[0] += 1
    serial = ping_serial[0]
    window = dpy.create_resource_object("window", window_id)
    event = protocol.event.ClientMessage(window=window, client_type=WM_PROTOCOLS,
                                         data=(32, [NET_WM_PING, serial, window_id, 0, 0]))
    window.send_event(event, event_mask=0)
    dpy.flush()
    deadline = time.perf_counter() + timeout
    while time.perf_counter() < deadline:
        while dpy.pending_events():
            e = dpy.next_event()
            if e.type == X.ClientMessage and e.client_type == WM_PROTOCOLS:
                _, values = e.data
                if values[0] == NET_WM_PING and values[1] == serial:
                    return time.perf_counter()
        time.sleep(0.0005)
    raise RuntimeError("no answer to the ping")


def timed_key(window_id, combo, said=None):
    """Milliseconds from pressing combo to the program having handled it; with said (a program and a
    text), also from the key to that text in its speech log, appended to results["speech"]."""
    start = time.perf_counter()
    press(combo)
    handled = (ping(window_id) - start) * 1000.0
    if said:
        ours, text = said
        deadline = time.perf_counter() + 60
        while not any(text in line.split(", ") for line in ours.spoken()):
            if time.perf_counter() > deadline:
                problems.append("%r was not said within 60 s" % text)
                return handled
            time.sleep(0.005)
        results["speech"].append((time.perf_counter() - start) * 1000.0)
    return handled


def type_text(text):
    for ch in text:
        press(ch)
        time.sleep(0.03)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout


def find_window(pid, title, timeout=60.0):
    deadline = time.perf_counter() + timeout
    while time.perf_counter() < deadline:
        ids = xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", title).split()
        if ids:
            return int(min(ids, key=int))
        time.sleep(0.02)
    raise RuntimeError("no window %r" % title)


# ---- AT-SPI: the focus event that tells a screen reader the list is there --------------------------
focus_events = []
focus_arrived = threading.Event()


def on_focus(event):
    if event.detail1 == 1:
        focus_events.append(time.perf_counter())
        focus_arrived.set()


pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")


def timed_open(main_window, combo="ctrl+p", timeout=120.0):
    xdotool("windowactivate", "--sync", str(main_window))
    time.sleep(0.3)
    focus_arrived.clear()
    focus_events.clear()
    start = time.perf_counter()
    press(combo)
    if not focus_arrived.wait(timeout):
        raise RuntimeError("no focus event within %.0f s" % timeout)
    return (focus_events[0] - start) * 1000.0


# ---- The two programs ---------------------------------------------------------------------------------
class Ours:
    def __init__(self):
        self.root = os.path.join(tmp, "run-%d" % random.randrange(1 << 30))
        program_dir = os.path.join(self.root, "program")
        os.makedirs(program_dir)
        program = os.path.join(program_dir, "lirevo")
        os.link(binary, program)
        env = dict(os.environ)
        for var in ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "HOME"):
            path = os.path.join(self.root, var.lower())
            os.makedirs(path, mode=0o700)
            env[var] = path
        for var in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
            env.pop(var, None)
        self.speech_log = os.path.join(self.root, "speech.log")
        env.update(SDL_AUDIODRIVER="dummy", LANG="C.UTF-8", LIREVO_SPEECH_LOG=self.speech_log)
        self.output = open(os.path.join(self.root, "output.txt"), "w+")
        self.process = subprocess.Popen([program, playlist], env=env, stdin=null, stdout=self.output,
                                        stderr=subprocess.STDOUT)
        self.window = find_window(self.process.pid, "^Lirevo")

    def spoken(self):
        try:
            with open(self.speech_log, encoding="utf-8") as log:
                return [line.rstrip("\n").split("\t", 2)[-1] for line in log if line.startswith("say\t")]
        except FileNotFoundError:
            return []

    def close(self):
        if self.process.poll() is None:
            xdotool("windowactivate", "--sync", str(self.window))
            press("alt+F4")
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass
        for sig in (signal.SIGTERM, signal.SIGKILL):
            if self.process.poll() is None:
                self.process.send_signal(sig)
                try:
                    self.process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    pass
        self.output.close()
        if not os.environ.get("KEEP"):
            shutil.rmtree(self.root, ignore_errors=True)


results = {k: [] for k in ("open", "ref_open", "delete1", "down1", "down10k", "delete10k", "speech")}
problems = []


def move_caret_to(window, name):
    """Type-to-find: the caret goes to the line whose name starts with name; then waits out the
    type-ahead pause so the next letters start a new search."""
    type_text(name)
    ping(window)
    time.sleep(1.2)


def ours_round():
    ours = Ours()
    try:
        time.sleep(1.5)  # the first item opens and plays
        results["open"].append(timed_open(ours.window))
        manager = find_window(ours.process.pid, "^Playlist Manager$")
        time.sleep(1.0)
        ping(manager)

        move_caret_to(manager, "t050000")
        results["delete1"].append(timed_key(manager, "Delete", (ours, "1 removed")))
        move_caret_to(manager, "t060000")
        results["down1"].append(timed_key(manager, "alt+Down"))

        move_caret_to(manager, "t009999")
        press("shift+Home")  # lines 0 .. 9,999 selected
        ping(manager)
        results["down10k"].append(timed_key(manager, "alt+Down"))

        move_caret_to(manager, "t090000")  # at 89,999 now that t050000 is gone: 10,000 lines to the end
        press("shift+End")
        ping(manager)
        results["delete10k"].append(timed_key(manager, "Delete", (ours, "10000 removed")))
        press("Escape")
    finally:
        ours.close()


def reference_round():
    process = subprocess.Popen([reference, playlist], stdin=null, stdout=null, stderr=null)
    try:
        window = find_window(process.pid, "^Reference$")
        results["ref_open"].append(timed_open(window))
        find_window(process.pid, "^Reference List$")
    finally:
        process.terminate()
        process.wait()


def drive():
    try:
        # One untimed round of each, so the first timed one does not pay alone for cold caches.
        reference_round()
        ours_round()
        for key in results:
            results[key].clear()
        problems.clear()
        for r in range(runs):
            cases = [ours_round, reference_round]
            random.shuffle(cases)
            for case in cases:
                case()
            print("  round %d/%d done" % (r + 1, runs), file=sys.stderr, flush=True)
    except Exception as e:  # reported below; the event loop must stop either way
        problems.append("stopped: %s" % e)
    finally:
        GLib.idle_add(pyatspi.Registry.stop)


wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=null, stderr=null) if shutil.which("openbox") else None
time.sleep(0.5)
load_start = os.getloadavg()
threading.Thread(target=drive, daemon=True).start()
pyatspi.Registry.start()
if wm:
    wm.terminate()
    wm.wait()

# ---- Table ------------------------------------------------------------------------------------------
if problems:
    print("PROBLEMS:\n  " + "\n  ".join(problems))
if any(not v for v in results.values()):
    sys.exit(1)
med = statistics.median
load = os.getloadavg()
print()
print("Playlist Manager on 100,000 lines, %d rounds, Xvfb + openbox, release build; load average (1 min) "
      "%.2f at the start, %.2f at the end, on %d cores" % (runs, load_start[0], load[0], os.cpu_count()))
print()
print("%-62s %9s %9s %9s" % ("(ms)", "median", "min", "max"))


def row(label, key):
    v = results[key]
    print("%-62s %9.0f %9.0f %9.0f" % (label, med(v), min(v), max(v)))


row("open: Ctrl+P to the list's focus event, ours", "open")
row("open: Ctrl+P to the list's focus event, plain GtkTreeView", "ref_open")
row("Delete on 1 line (one refresh of the list)", "delete1")
row("Alt+Down on 1 line (one refresh of the list)", "down1")
row("Alt+Down on a block of 10,000 lines", "down10k")
row("Delete on 10,000 selected lines", "delete10k")
row("Delete (either): key to \"N removed\" in the speech log", "speech")
print()
ok = True


def verdict(label, ratio, limit):
    global ok
    met = ratio <= limit
    ok &= met
    print("  %-60s %6.2f   (target <= %.2f) -> %s" % (label, ratio, limit, "met" if met else "NOT MET"))


refresh = med(results["delete1"])
verdict("opening, ours / plain GtkTreeView", med(results["open"]) / med(results["ref_open"]), 2.0)
verdict("Delete on 10,000 / one refresh (Delete on 1)", med(results["delete10k"]) / refresh, 2.0)
verdict("Alt+Down on 10,000 / one refresh (Delete on 1)", med(results["down10k"]) / refresh, 2.0)
print("  %-60s %6.2f" % ("(Alt+Down on 10,000 / Alt+Down on 1)", med(results["down10k"]) / med(results["down1"])))
sys.exit(0 if ok and not problems else 1)

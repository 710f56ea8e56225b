#!/usr/bin/env bash
# An MPRIS property read (Player.PlaybackStatus, answered by the player on its UI thread) against the
# bus answering a call itself (org.freedesktop.DBus.GetId), both as synchronous calls from one GDBus
# client, and both as a `dbus-send` process; medians of 5 runs, the player playing a tone meanwhile.
#   bench/mpris/run.sh                 (optimised build: scripts/setup release first)
#   LIREVO_BINARY=build/lirevo bench/mpris/run.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
binary="${LIREVO_BINARY:-$here/build-release/lirevo}"
[ -x "$binary" ] || { echo "no program at $binary (scripts/setup release builds it)" >&2; exit 1; }
export LIREVO_BINARY="$binary"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 - "$here" <<'PY'
import os, statistics, subprocess, sys, time
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "e2e"))
from lirevo_harness import Player, make_tone, wait_until
from gi.repository import Gio, GLib

CALLS, RUNS, PROCESSES = 300, 5, 30
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

def call(dest, path, iface, method, args):
    return bus.call_sync(dest, path, iface, method, args, None, Gio.DBusCallFlags.NONE, 5000, None)

def read_status():
    return call("org.mpris.MediaPlayer2.lirevo", "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
                "Get", GLib.Variant("(ss)", ("org.mpris.MediaPlayer2.Player", "PlaybackStatus")))

def bus_id():
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", None)

def per_call_us(fn, n):
    start = time.perf_counter()
    for _ in range(n):
        fn()
    return (time.perf_counter() - start) / n * 1e6

def dbus_send(*args):
    subprocess.run(["dbus-send", "--session", "--print-reply", *args], check=True, stdout=subprocess.DEVNULL)

with Player(os.environ["LIREVO_BINARY"], extra_env={"ASAN_OPTIONS": "detect_leaks=0"}) as p:
    tone = os.path.join(p.root, "tone.ogg")
    make_tone(tone, seconds=120)
    p.start(tone)
    if not wait_until(lambda: "Playing" in str(read_status().unpack()), timeout=20):
        sys.exit("the player did not come up on the bus")
    ours, ref, ours_p, ref_p = [], [], [], []
    for _ in range(RUNS):
        ours.append(per_call_us(read_status, CALLS))
        ref.append(per_call_us(bus_id, CALLS))
        ours_p.append(per_call_us(lambda: dbus_send("--dest=org.mpris.MediaPlayer2.lirevo", "/org/mpris/MediaPlayer2",
                                                    "org.freedesktop.DBus.Properties.Get",
                                                    "string:org.mpris.MediaPlayer2.Player",
                                                    "string:PlaybackStatus"), PROCESSES))
        ref_p.append(per_call_us(lambda: dbus_send("--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus.GetId"), PROCESSES))
    m = statistics.median
    print("GDBus client:  PlaybackStatus %7.1f us   GetId %7.1f us   ratio %.2f" % (m(ours), m(ref), m(ours) / m(ref)))
    print("dbus-send:     PlaybackStatus %7.1f us   GetId %7.1f us   ratio %.2f" % (m(ours_p), m(ref_p), m(ours_p) / m(ref_p)))
PY

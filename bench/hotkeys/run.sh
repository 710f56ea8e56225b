#!/usr/bin/env bash
# A global hotkey press to its speech: Ctrl+Shift+P, stored in [Hotkeys] as Toggle Shuffle, pressed
# while another X client (xev) holds the focus; the time from each key to the program's speech (its
# speech log growing) is taken. The reference is the same command by its own key (H) with the player's
# window focused, measured in the same run.
#   bench/hotkeys/run.sh                 (optimised build: scripts/setup release first)
#   LIREVO_BINARY=build/lirevo bench/hotkeys/run.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
binary="${LIREVO_BINARY:-$here/build-release/lirevo}"
[ -x "$binary" ] || { echo "no program at $binary (scripts/setup release builds it)" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "xdotool is missing" >&2; exit 1; }
command -v xev >/dev/null || { echo "xev (x11-utils) is missing" >&2; exit 1; }
export LIREVO_BINARY="$binary"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 - "$here" <<'PY'
import os, statistics, subprocess, sys, time
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "e2e"))
from lirevo_harness import Player, wait_until, xdotool

PRESSES = int(os.environ.get("PRESSES", "30"))

def log_size(p):
    try:
        return os.path.getsize(p.speech_log)
    except FileNotFoundError:
        return 0

def press_and_time(p, key):
    before = log_size(p)
    start = time.perf_counter()
    xdotool("key", key)
    while log_size(p) == before:
        if time.perf_counter() - start > 5:
            return None
        time.sleep(0.001)
    return (time.perf_counter() - start) * 1000.0

def focus(window):
    xdotool("windowactivate", "--sync", window, check=False)
    xdotool("windowfocus", "--sync", window)
    time.sleep(0.2)

def report(name, values):
    got = sorted(v for v in values if v is not None)
    print("%-34s median %6.1f ms  p90 %6.1f ms  max %6.1f ms  (%d keys, %d unanswered)" % (
        name, statistics.median(got), got[int(len(got) * 0.9) - 1], got[-1], len(got), len(values) - len(got)))
    return statistics.median(got), len(values) - len(got)

with Player(os.environ["LIREVO_BINARY"], extra_env={"ASAN_OPTIONS": "detect_leaks=0"}) as p:
    os.makedirs(os.path.dirname(p.settings_path), exist_ok=True)
    with open(p.settings_path, "w") as f:
        f.write("[Hotkeys]\nEnabled=1\nCount=1\nHotkey0=6,80,36\n")
    p.start()
    time.sleep(1.0)
    other = subprocess.Popen(["xev", "-name", "bench-other", "-event", "keyboard"], stdout=subprocess.DEVNULL)
    window = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^bench-other$",
                                        check=False).stdout.split(), timeout=10)[0]
    hotkey, reference = [], []
    for i in range(PRESSES):
        focus(window)
        hotkey.append(press_and_time(p, "ctrl+shift+p"))
        time.sleep(0.1)
        focus(p.window)
        reference.append(press_and_time(p, "h"))
        time.sleep(0.1)
    other.kill()
    other.wait()

print("Key to speech (Toggle Shuffle), %d presses each:" % PRESSES)
hot_median, hot_missing = report("global hotkey, other window focused", hotkey)
ref_median, _ = report("H in the player's window", reference)
print("ratio hotkey / in-window key: %.2f" % (hot_median / ref_median))
print("TARGET (median under 100 ms, every press answered): %s"
      % ("met" if hot_median < 100.0 and hot_missing == 0 else "NOT met"))
PY

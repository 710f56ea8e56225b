#!/usr/bin/env bash
# Key to speech while a station is connecting: the program is started on a playlist whose one entry is
# an address whose server accepts and never answers, keys are pressed during the open, and the time from each key to the
# program's speech (its speech log growing) is taken; the same keys with nothing opening are the
# reference, measured in the same run. Also the time the open takes to give up (its 20 s deadline), and
# key to speech through a private speech-dispatcher (its output module writes what it says into a file)
# against `spd-say` saying a line through the same server, in the same run.
#   bench/keys/run.sh                 (optimised build: scripts/setup release first)
#   LIREVO_BINARY=build/lirevo bench/keys/run.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
binary="${LIREVO_BINARY:-$here/build-release/lirevo}"
[ -x "$binary" ] || { echo "no program at $binary (scripts/setup release builds it)" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "xdotool is missing" >&2; exit 1; }
export LIREVO_BINARY="$binary"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 - "$here" <<'PY'
import os, socket, statistics, sys, threading, time
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "e2e"))
from lirevo_harness import Player, xdotool
from speechd_fixture import PrivateSpeechDispatcher
import subprocess, tempfile

PRESSES = int(os.environ.get("PRESSES", "20"))

# A server that takes connections and never says a word.
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(16)
held = []
def accept():
    while True:
        try:
            conn, _ = server.accept()
        except OSError:
            return
        held.append(conn)
threading.Thread(target=accept, daemon=True).start()
url = "http://127.0.0.1:%d/station" % server.getsockname()[1]

def log_size(p):
    try:
        return os.path.getsize(p.speech_log)
    except FileNotFoundError:
        return 0

def press_and_time(p, key):
    before = log_size(p)
    start = time.perf_counter()
    xdotool("key", "--clearmodifiers", key)
    while log_size(p) == before:
        if time.perf_counter() - start > 5:
            return None
        time.sleep(0.001)
    return (time.perf_counter() - start) * 1000.0

def series(p):
    xdotool("windowactivate", "--sync", p.window, check=False)
    xdotool("windowfocus", "--sync", p.window)
    out = []
    for i in range(PRESSES):
        out.append(press_and_time(p, "ctrl+Up" if i % 2 else "ctrl+Down"))
        time.sleep(0.15)
    return out

def report(name, values):
    got = [v for v in values if v is not None]
    missing = len(values) - len(got)
    print("%-28s median %6.1f ms  p90 %6.1f ms  max %6.1f ms  (%d keys, %d unanswered)" % (
        name, statistics.median(got), sorted(got)[int(len(got) * 0.9) - 1], max(got), len(got), missing))
    return statistics.median(got), missing

binary = os.environ["LIREVO_BINARY"]
with Player(binary, extra_env={"ASAN_OPTIONS": "detect_leaks=0"}) as p:
    p.start()
    time.sleep(1.0)
    idle = series(p)

with Player(binary, extra_env={"ASAN_OPTIONS": "detect_leaks=0"}) as p:
    station_list = os.path.join(p.root, "station.m3u")
    with open(station_list, "w") as f:
        f.write(url + "\n")
    began = time.perf_counter()
    p.start(station_list)
    time.sleep(1.5)  # past "Connecting..."
    busy = series(p)
    gave_up = None
    while time.perf_counter() - began < 40:
        if len(xdotool("search", "--onlyvisible", "--pid", str(p.process.pid), "--name", ".",
                       check=False).stdout.split()) > 1 or \
           any("connect" in s.lower() and s != "Connecting..." for s in p.spoken()):
            gave_up = time.perf_counter() - began
            break
        time.sleep(0.05)
    spoken = p.spoken()

# Through speech-dispatcher: the key to the line reaching the output module, and spd-say's line the
# same way, alternating.
def grows(path, before, start, limit=5.0):
    while os.path.getsize(path) == before:
        if time.perf_counter() - start > limit:
            return None
        time.sleep(0.001)
    return (time.perf_counter() - start) * 1000.0

sd_keys, sd_ref = [], []
with tempfile.TemporaryDirectory(prefix="lk", dir="/tmp") as tmp, PrivateSpeechDispatcher(tmp) as sd:
    with Player(binary, speech_log=False, extra_env=dict(sd.env, ASAN_OPTIONS="detect_leaks=0")) as p:
        p.start()
        time.sleep(1.5)
        xdotool("windowactivate", "--sync", p.window, check=False)
        xdotool("windowfocus", "--sync", p.window)
        env = dict(os.environ, **sd.env)
        for i in range(PRESSES):
            before = os.path.getsize(sd.spoken_path)
            start = time.perf_counter()
            xdotool("key", "--clearmodifiers", "ctrl+Up" if i % 2 else "ctrl+Down")
            sd_keys.append(grows(sd.spoken_path, before, start))
            time.sleep(0.3)
            before = os.path.getsize(sd.spoken_path)
            start = time.perf_counter()
            subprocess.Popen(["spd-say", "Volume %d" % i], env=env).wait()
            sd_ref.append(grows(sd.spoken_path, before, start))
            time.sleep(0.3)

print("Key to speech (Ctrl+Up/Down, the volume line), %d presses each:" % PRESSES)
idle_median, _ = report("nothing opening", idle)
busy_median, busy_missing = report("silent server connecting", busy)
print("ratio connecting / idle: %.2f" % (busy_median / idle_median))
sd_median, _ = report("key via speech-dispatcher", sd_keys)
ref_median, _ = report("spd-say via the same server", sd_ref)
print("ratio key / spd-say: %.2f" % (sd_median / ref_median))
print("open given up after: %s" % ("%.1f s (from launch)" % gave_up if gave_up else "not within 40 s"))
print("said during the run: %r" % [s for s in spoken if "Volume" not in s])
ok = busy_median < 100.0 and busy_missing == 0 and gave_up is not None and gave_up < 25
print("TARGET (median under 100 ms while connecting, every key answered, open gives up by its deadline): %s"
      % ("met" if ok else "NOT met"))
server.close()
PY

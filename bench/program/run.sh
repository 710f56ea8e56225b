#!/bin/sh
# Builds the optimised program (release, no sanitizers) in its own folder, generates a 60-second MP3
# with ffmpeg, and measures the whole program against mpv on one private X display (Xvfb) with a
# private D-Bus session, in rounds whose cases run in shuffled order:
#   - start-up: from launching the program with the MP3 as its argument to the later of its main
#     window being mapped and the track-change announcement (spoken once the file plays), against
#     `mpv --no-config --no-video --ao=null` to the line that reports its audio output open;
#   - peak RSS (VmHWM) after playing the file for 10 s, ours and mpv side by side;
#   - both again for ours with GDK_GL set to an empty string, which leaves GDK's GL probe on: once
#     with GDK's cache of that probe (the GDK_VISUALS property on the root window, kept while the X
#     server runs) cleared, as for the first GTK program of a session, and once with it in place.
#     Every other start runs with the property cleared.
# Every start of ours gets a fresh program folder (portable mode: the settings live beside the
# program: a fresh folder holds only the one setting that has track changes said) and its own XDG
# folders; sound goes to SDL's dummy driver.
# Usage: bench/program/run.sh [build folder]   (default /tmp/build-program-bench)
# Environment: RUNS (rounds, default 9), PLAY_SECONDS (default 10).
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-/tmp/build-program-bench}
for tool in ffmpeg mpv xdotool xprop xvfb-run dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (see scripts/setup)" >&2; exit 1; }
done

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIREVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target lirevo -j2 >/dev/null

# The same mix as the audio benchmark's (tone, two-voice melody, pink noise; 44.1 kHz stereo,
# 192 kb/s), 60 s long and without tags, so the announcement is the file name. Made once per folder.
mp3="$build/bench-program-60s.mp3"
if [ ! -s "$mp3" ]; then
    echo "Generating $mp3 ..." >&2
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "sine=f=440:d=60:r=44100" \
        -f lavfi -i "anoisesrc=d=60:c=pink:a=0.05:r=44100" \
        -f lavfi -i "aevalsrc='0.2*sin(2*PI*(220+110*floor(mod(t,4)))*t)|0.2*sin(2*PI*(330+55*floor(mod(t,3)))*t)':d=60:s=44100" \
        -filter_complex "[0][1][2]amix=inputs=3:normalize=0,aformat=sample_fmts=fltp:channel_layouts=stereo,volume=0.6" \
        -map_metadata -1 -ar 44100 -ac 2 -c:a libmp3lame -b:a 192k "$mp3.tmp.mp3"
    mv "$mp3.tmp.mp3" "$mp3"
fi

tmp=$(mktemp -d /tmp/lirevo-program-bench.XXXXXX)
trap 'rm -rf "$tmp"' EXIT INT TERM
cat >"$tmp/bench.py" <<'PY'
import os, random, shutil, signal, statistics, subprocess, sys, tempfile, time

binary, mp3, tmp = sys.argv[1], sys.argv[2], sys.argv[3]
runs = max(1, int(os.environ.get("RUNS", "9")))
play_seconds = float(os.environ.get("PLAY_SECONDS", "10"))
name = os.path.basename(mp3)
null = subprocess.DEVNULL
MPV = ["mpv", "--no-config", "--no-video", "--ao=null", mp3]

# A window manager, as on a desktop (and as the end-to-end tests run): it gives windows the focus.
wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=null, stderr=null) if shutil.which("openbox") else None
time.sleep(0.5)

def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=15).stdout

def xprop(*args):
    return subprocess.run(["xprop", "-root", *args], capture_output=True, text=True, timeout=15).stdout

class Ours:
    """One start of the program in a fresh program folder with its own XDG folders."""
    def __init__(self, gdk_gl=None, gl_cached=False):
        self.root = tempfile.mkdtemp(prefix="run-", dir=tmp)
        program_dir = os.path.join(self.root, "program")
        os.makedirs(program_dir)
        self.program = os.path.join(program_dir, "lirevo")
        os.link(binary, self.program)
        # Portable mode reads its settings beside the program. Track changes are not said by default;
        # the announcement marks the file playing, so it is turned on, as the end-to-end tests do.
        with open(os.path.join(program_dir, "Lirevo.ini"), "w", encoding="utf-8") as ini:
            ini.write("[Speech]\nTrackChange=1\n")
        docs = os.path.join(os.path.dirname(binary), "docs")
        if os.path.isdir(docs):
            os.symlink(docs, os.path.join(program_dir, "docs"))
        env = dict(os.environ)
        for var in ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "HOME"):
            path = os.path.join(self.root, var.lower())
            os.makedirs(path, mode=0o700)
            env[var] = path
        for var in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "GDK_GL"):
            env.pop(var, None)
        if gdk_gl is not None:
            env["GDK_GL"] = gdk_gl
        self.speech_log = os.path.join(self.root, "speech.log")
        env.update(SDL_AUDIODRIVER="dummy", LANG="C.UTF-8", LIREVO_SPEECH_LOG=self.speech_log)
        self.output = open(os.path.join(self.root, "output.txt"), "w+")
        if gl_cached:
            if "=" not in xprop("GDK_VISUALS"):
                prime = Ours(gdk_gl="")  # a probing start leaves its result on the root window
                try:
                    prime.wait_ready()
                finally:
                    prime.close()
        else:
            xprop("-remove", "GDK_VISUALS")
        self.window = None
        self.start = time.perf_counter()
        self.process = subprocess.Popen([self.program, mp3], env=env, stdin=null, stdout=self.output,
                                        stderr=subprocess.STDOUT)

    def wait_ready(self, timeout=60.0):
        """Seconds from launch to (main window mapped, file announced)."""
        window_s = speech_s = None
        next_search = 0.0
        while window_s is None or speech_s is None:
            now = time.perf_counter()
            if now - self.start > timeout or self.process.poll() is not None:
                self.output.seek(0)
                raise RuntimeError(f"the program did not get ready (window {window_s}, speech {speech_s}): "
                                   + self.output.read()[-2000:])
            if speech_s is None:
                try:
                    with open(self.speech_log, encoding="utf-8") as log:
                        if any(line.startswith("say\t") and name in line for line in log):
                            speech_s = now - self.start
                except FileNotFoundError:
                    pass
            if window_s is None and now >= next_search:
                ids = xdotool("search", "--onlyvisible", "--pid", str(self.process.pid), "--name", "^Lirevo").split()
                if ids:
                    self.window = min(ids, key=int)  # a message box is titled Lirevo too; the main window is first
                    window_s = time.perf_counter() - self.start
                next_search = time.perf_counter() + 0.02
            time.sleep(0.005)
        return window_s, speech_s

    def close(self):
        """Alt+F4 on the main window, as the end-to-end tests close it; SIGTERM, then SIGKILL, if it stays
        (SIGTERM alone does not end the program today: SDL's audio start installs a quit handler that
        turns it into an event nobody reads)."""
        graceful = False
        if self.process.poll() is None and self.window:
            xdotool("windowactivate", "--sync", self.window)
            xdotool("key", "--clearmodifiers", "alt+F4")
            try:
                self.process.wait(timeout=15)
                graceful = True
            except subprocess.TimeoutExpired:
                pass
        for sig in (signal.SIGTERM, signal.SIGKILL):
            if self.process.poll() is None:
                self.process.send_signal(sig)
                try:
                    self.process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    pass
        self.output.close()
        shutil.rmtree(self.root, ignore_errors=True)
        return graceful

def mpv_startup():
    start = time.perf_counter()
    proc = subprocess.Popen(MPV, stdin=null, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    seconds = None
    try:
        for line in proc.stdout:
            if line.startswith("AO: ["):
                seconds = time.perf_counter() - start
                break
    finally:
        proc.terminate()
        proc.wait()
        proc.stdout.close()
    if seconds is None:
        raise RuntimeError("mpv never reported its audio output")
    return seconds

def vmhwm_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0

def smaps_by_file(pid):
    """Resident KiB per mapping source (file path, or the kernel's name for anonymous mappings)."""
    groups, current = {}, None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            fields = line.split()
            if not fields[0].endswith(":") or "-" in fields[0]:
                current = " ".join(fields[5:]) if len(fields) > 5 else "[anonymous]"
                if current.startswith(tmp):
                    current = "<program> " + os.path.basename(current)  # each start has its own folder
            elif fields[0] == "Rss:":
                groups[current] = groups.get(current, 0) + int(fields[1])
    return groups

graceful = {"yes": 0, "no": 0}
def finish(ours):
    graceful["yes" if ours.close() else "no"] += 1

# ---- Cases ------------------------------------------------------------------------------------------
# Our variants: (label, GDK_GL value or None for unset, GDK's GL visual cache in place).
VARIANTS = {
    "ours": ("ours", None, False),
    "gl_cold": ("ours, GDK_GL= (GL probe on, no cache)", "", False),
    "gl_cached": ("ours, GDK_GL= (GL probe cached)", "", True),
}
startup = {key: [] for key in [*VARIANTS, "mpv"]}
rss = {key: [] for key in [*VARIANTS, "mpv"]}
window_times, speech_times = [], []
last_maps = {}

def ours_startup(key):
    ours = Ours(*VARIANTS[key][1:])
    try:
        window_s, speech_s = ours.wait_ready()
    finally:
        finish(ours)
    startup[key].append(max(window_s, speech_s))
    if key == "ours":
        window_times.append(window_s)
        speech_times.append(speech_s)

def rss_pair(key):
    ours = Ours(*VARIANTS[key][1:])
    ref = subprocess.Popen(MPV, stdin=null, stdout=null, stderr=null)
    try:
        ours.wait_ready()
        time.sleep(play_seconds)
        rss[key].append(vmhwm_kib(ours.process.pid))
        if ref.poll() is None:
            rss["mpv"].append(vmhwm_kib(ref.pid))
            last_maps["mpv"] = smaps_by_file(ref.pid)
        last_maps[key] = smaps_by_file(ours.process.pid)
    finally:
        ref.terminate()
        ref.wait()
        finish(ours)

cases = {"startup mpv": lambda: startup["mpv"].append(mpv_startup())}
for key in VARIANTS:
    cases["startup " + key] = lambda key=key: ours_startup(key)
    cases["rss " + key] = lambda key=key: rss_pair(key)

load_start = os.getloadavg()
try:
    # One untimed start of each, so the first round does not pay alone for a cold file cache.
    for gdk_gl in (None, ""):
        warm = Ours(gdk_gl)
        try:
            warm.wait_ready()
        finally:
            warm.close()
    mpv_startup()
    for r in range(runs):
        order = list(cases)
        random.shuffle(order)
        for case in order:
            cases[case]()
        print(f"  round {r + 1}/{runs} done", file=sys.stderr, flush=True)
finally:
    if wm:
        wm.terminate()
        wm.wait()

# ---- Table ------------------------------------------------------------------------------------------
med = statistics.median
ok = True
def verdict(passed):
    global ok
    ok &= passed
    return "met" if passed else "NOT MET"

load = os.getloadavg()
print()
print(f"Whole program against mpv {subprocess.run(['mpv', '--version'], capture_output=True, text=True).stdout.split()[1]},"
      f" 60-second MP3 (44.1 kHz stereo, 192 kb/s), {runs} rounds, Xvfb + openbox, SDL dummy driver;"
      f" load average (1/5/15 min) at the start {load_start[0]:.2f} {load_start[1]:.2f} {load_start[2]:.2f},"
      f" at the end {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}, on {os.cpu_count()} cores")
print()
print("Start-up, launch to ready (ms)                          median       min       max")
def row(label, values, scale=1000.0, unit=""):
    print(f"  {label:50s} {med(values) * scale:8.0f}{unit}  {min(values) * scale:8.0f}{unit}  {max(values) * scale:8.0f}{unit}")
row("ours: main window mapped", window_times)
row("ours: file announced (track change spoken)", speech_times)
row("ours: ready = later of the two", startup["ours"])
for key, (label, _, _) in VARIANTS.items():
    if key != "ours":
        row(label + ": ready", startup[key])
row("mpv --no-video --ao=null: audio output open", startup["mpv"])
ratio = med(startup["ours"]) / med(startup["mpv"])
print(f"  {'ours / mpv (medians)':50s} {ratio:8.2f}   (target <= 1.50) -> {verdict(ratio <= 1.5)}")
for key, (label, _, _) in VARIANTS.items():
    if key != "ours":
        print(f"  {label + ' / mpv':50s} {med(startup[key]) / med(startup['mpv']):8.2f}")

print()
print(f"Peak RSS (VmHWM) after {play_seconds:.0f} s of playing (MiB)                median       min       max")
row("ours (GDK_GL unset: the program disables GL)", rss["ours"], 1 / 1024)
for key, (label, _, _) in VARIANTS.items():
    if key != "ours":
        row(label, rss[key], 1 / 1024)
row("mpv --no-video --ao=null, alongside each of ours", rss["mpv"], 1 / 1024)
ratio_rss = med(rss["ours"]) / med(rss["mpv"])
print(f"  {'ours / mpv (medians)':50s} {ratio_rss:8.2f}   (target <= 1.00) -> {verdict(ratio_rss <= 1.0)}")
for key, (label, _, _) in VARIANTS.items():
    if key != "ours":
        print(f"  {label + ' / mpv':50s} {med(rss[key]) / med(rss['mpv']):8.2f}")
print(f"  (our program closed by Alt+F4: {graceful['yes']} times; needed a signal: {graceful['no']})")

# Where the resident memory sits, from the last round's /proc/<pid>/smaps at the end of the playing.
def top(label, maps, n=10):
    total = sum(maps.values())
    anon = sum(v for k, v in maps.items() if not k.startswith("/"))
    print(f"  {label}: resident {total / 1024:.1f} MiB, of it anonymous/heap/stack {anon / 1024:.1f} MiB; largest:")
    for path, kib in sorted(maps.items(), key=lambda kv: -kv[1])[:n]:
        print(f"    {kib / 1024:7.1f} MiB  {path}")
if ratio_rss > 1.0 or os.environ.get("SHOW_MAPS"):
    print()
    print("Resident memory by mapping (smaps Rss grouped by file, last round)")
    top("ours", last_maps["ours"])
    top("mpv", last_maps["mpv"], 5)
    for key in ("gl_cold", "gl_cached"):
        gl_only = {k: v for k, v in last_maps[key].items() if k not in last_maps["ours"]}
        print(f"  mapped only in {VARIANTS[key][0]}: {sum(gl_only.values()) / 1024:.1f} MiB resident, largest:",
              ", ".join(f"{os.path.basename(k)} {v / 1024:.1f}" for k, v in sorted(gl_only.items(), key=lambda kv: -kv[1])[:5]))
sys.exit(0 if ok else 1)
PY

# One private X display and D-Bus session around the whole measurement; nothing leaves the machine.
status=0
RUNS=${RUNS:-9} PLAY_SECONDS=${PLAY_SECONDS:-10} \
    dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" \
    /usr/bin/python3 "$tmp/bench.py" "$build/lirevo" "$mp3" "$tmp" || status=$?
exit $status

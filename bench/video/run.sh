#!/bin/sh
# Builds the optimised program (release, no sanitizers) in its own folder, generates a 60-second 720p
# H.264 + AAC file with ffmpeg, and on one private X display (Xvfb) with a private D-Bus session plays
# it for PLAY_SECONDS in our program and in `mpv --no-config --vo=x11 --ao=sdl`, in rounds whose order
# is shuffled. Printed, as medians:
#   - CPU seconds per second of playing (user + system, from /proc/<pid>/stat, counted from one second
#     after the picture's window is up to PLAY_SECONDS later), ours against mpv's;
#   - peak RSS (VmHWM) at the end, ours against mpv's plus our idle peak RSS (the program started with
#     nothing to play, after the same time).
# Sound goes to SDL's dummy driver. In our process SDL's audio is the program's own, so the video
# engine's SDL output cannot open and its silent output keeps the clock: mpv decodes the AAC track,
# ours does not (its audio decoding is the audio benchmark's business).
# Usage: bench/video/run.sh [build folder]   (default /tmp/build-video-bench)
# Environment: RUNS (rounds, default 3), PLAY_SECONDS (default 20).
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-/tmp/build-video-bench}
for tool in ffmpeg mpv xdotool xvfb-run dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (see scripts/setup)" >&2; exit 1; }
done

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIREVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target lirevo -j2 >/dev/null

video="$build/bench-video-60s-720p.mkv"
if [ ! -s "$video" ]; then
    echo "Generating $video ..." >&2
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=60" \
        -f lavfi -i "sine=f=440:d=60:r=48000" \
        -c:v libx264 -preset veryfast -pix_fmt yuv420p -b:v 3M -c:a aac -b:a 160k "$video.tmp.mkv"
    mv "$video.tmp.mkv" "$video"
fi

tmp=$(mktemp -d /tmp/video-bench-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/bench.py" <<'PY'
import os, random, statistics, subprocess, sys, tempfile, time

binary, video, tmp = sys.argv[1], sys.argv[2], sys.argv[3]
runs = max(1, int(os.environ["RUNS"]))
play = float(os.environ["PLAY_SECONDS"])
null = subprocess.DEVNULL
tick = os.sysconf("SC_CLK_TCK")

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick

def vmhwm_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0

def window_of(pid, name):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", name],
                         capture_output=True, text=True, timeout=15).stdout.split()
    return min(out, key=int) if out else None

def measure(cmd, env, name, seconds):
    """(CPU s per s over the window, VmHWM KiB at its end) of one process."""
    proc = subprocess.Popen(cmd, env=env, stdin=null, stdout=null, stderr=null)
    try:
        deadline = time.monotonic() + 60
        while window_of(proc.pid, name) is None:
            if proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"{cmd[0]} showed no window")
            time.sleep(0.05)
        time.sleep(1.0)
        start_cpu, start = cpu_seconds(proc.pid), time.monotonic()
        time.sleep(seconds)
        cpu = (cpu_seconds(proc.pid) - start_cpu) / (time.monotonic() - start)
        return cpu, vmhwm_kib(proc.pid)
    finally:
        proc.kill()
        proc.wait()

def ours_env():
    root = tempfile.mkdtemp(prefix="run-", dir=tmp)
    program_dir = os.path.join(root, "program")
    os.makedirs(program_dir)
    program = os.path.join(program_dir, "lirevo")
    os.link(binary, program)
    env = dict(os.environ)
    for var in ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "HOME"):
        path = os.path.join(root, var.lower())
        os.makedirs(path, mode=0o700)
        env[var] = path
    env.update(SDL_AUDIODRIVER="dummy", LANG="C.UTF-8")
    return program, env

cases = {
    "ours": lambda: (lambda p, e: measure([p, video], e, "^Lirevo", play))(*ours_env()),
    "mpv": lambda: measure(["mpv", "--no-config", "--vo=x11", "--ao=sdl", "--force-window=yes", "--title=mpv-bench",
                            video], dict(os.environ, SDL_AUDIODRIVER="dummy"), "^mpv-bench", play),
    "idle": lambda: (lambda p, e: measure([p], e, "^Lirevo", play))(*ours_env()),
}
results = {k: [] for k in cases}
for _ in range(runs):
    order = list(cases)
    random.shuffle(order)
    for key in order:
        results[key].append(cases[key]())

def med(key, i):
    return statistics.median(r[i] for r in results[key])

print(f"Video played {play:.0f} s under Xvfb, medians of {runs} rounds")
print(f"  {'':32s} {'CPU s/s':>8s} {'peak RSS MiB':>13s}")
for key, label in (("ours", "ours (libmpv in Lirevo)"), ("mpv", "mpv --vo=x11 --ao=sdl"), ("idle", "ours idle (nothing open)")):
    print(f"  {label:32s} {med(key, 0):8.3f} {med(key, 1) / 1024:13.1f}")
cpu_ratio = med("ours", 0) / med("mpv", 0)
rss_ratio = med("ours", 1) / (med("mpv", 1) + med("idle", 1))
print(f"  CPU ours / mpv: {cpu_ratio:.2f} (target at most 1.15)")
print(f"  peak RSS ours / (mpv + ours idle): {rss_ratio:.2f} (target at most 1.00)")
sys.exit(0 if cpu_ratio <= 1.15 and rss_ratio <= 1.0 else 1)
PY

status=0
RUNS=${RUNS:-3} PLAY_SECONDS=${PLAY_SECONDS:-20} \
    dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \
    /usr/bin/python3 "$tmp/bench.py" "$build/lirevo" "$video" "$tmp" || status=$?
exit $status

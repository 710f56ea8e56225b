#!/bin/sh
# Builds the audio benchmark (release, no sanitizers) in its own folder, generates a 10-minute MP3 with
# ffmpeg, and prints in one table, with medians over several rounds:
#   - offline render speed (x real time) of the layer: decode only, decode -> SoundTouch at tempo 0,
#     and at tempo +50 %, each with one DSP procedure and a null sink, against `ffmpeg -f null` (the
#     decode floor) and mpv with a null audio output (plain and --speed=1.5);
#   - AudioEngine::openFile to the first audio callback (SDL's dummy driver);
#   - peak RSS while playing for 10 s, ours against mpv on the same file.
# Usage: bench/audio/run.sh [build folder]   (default /tmp/build-audio-bench)
# Environment: RUNS (rounds, default 5), PLAY_SECONDS (default 10).
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-/tmp/build-audio-bench}
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing: apt-get install ffmpeg" >&2; exit 1; }
command -v mpv >/dev/null || echo "mpv is missing (apt-get install mpv): its reference rows are left out" >&2

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIREVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target audio_bench -j2 >/dev/null

# A 440 Hz tone, a slow two-voice melody and pink noise, 44.1 kHz stereo, 192 kb/s: enough content that
# the encoder and decoder do real work. Made once per build folder.
mp3="$build/bench-audio-10min.mp3"
if [ ! -s "$mp3" ]; then
    echo "Generating $mp3 ..." >&2
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "sine=f=440:d=600:r=44100" \
        -f lavfi -i "anoisesrc=d=600:c=pink:a=0.05:r=44100" \
        -f lavfi -i "aevalsrc='0.2*sin(2*PI*(220+110*floor(mod(t,4)))*t)|0.2*sin(2*PI*(330+55*floor(mod(t,3)))*t)':d=600:s=44100" \
        -filter_complex "[0][1][2]amix=inputs=3:normalize=0,aformat=sample_fmts=fltp:channel_layouts=stereo,volume=0.6" \
        -ar 44100 -ac 2 -c:a libmp3lame -b:a 192k "$mp3.tmp.mp3"
    mv "$mp3.tmp.mp3" "$mp3"
fi

SDL_AUDIODRIVER=dummy RUNS=${RUNS:-5} PLAY_SECONDS=${PLAY_SECONDS:-10} \
    /usr/bin/python3 - "$build/bench/audio/audio_bench" "$mp3" <<'PY'
import json, os, random, shutil, statistics, subprocess, sys, time

bench, mp3 = sys.argv[1], sys.argv[2]
runs = max(1, int(os.environ["RUNS"]))
play_seconds = float(os.environ["PLAY_SECONDS"])
mpv = shutil.which("mpv")
null = subprocess.DEVNULL

def run_ours(*args):
    """Our benchmark process: (whole-process seconds, its JSON lines)."""
    start = time.perf_counter()
    out = subprocess.run([bench, *args], stdout=subprocess.PIPE, stdin=null, check=True, text=True).stdout
    return time.perf_counter() - start, [json.loads(line) for line in out.splitlines() if line.startswith("{")]

def run_ref(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=null, stderr=null, stdin=null, check=True)
    return time.perf_counter() - start

# mpv's --untimed concerns video only; with --ao=null the audio output keeps real time unless
# --ao-null-untimed is given as well.
MPV = [mpv, "--no-config", "--no-video", "--ao=null", "--untimed", "--ao-null-untimed"] if mpv else None
cases = {
    "ffmpeg": lambda: (run_ref(["ffmpeg", "-nostdin", "-i", mp3, "-f", "null", "-"]), None),
    "decode": lambda: run_ours("render", mp3, "decode", "0"),
    "tempo0": lambda: run_ours("render", mp3, "tempo", "0"),
    "tempo50": lambda: run_ours("render", mp3, "tempo", "50"),
}
if mpv:
    cases["mpv"] = lambda: (run_ref(MPV + [mp3]), None)
    cases["mpv15"] = lambda: (run_ref(MPV + ["--speed=1.5", mp3]), None)

# Rounds in shuffled order, so a busy moment of the shared machine does not fall on one case only.
wall = {name: [] for name in cases}
inner = {name: [] for name in cases}
frames = {}
audio_seconds = None
for r in range(runs):
    order = list(cases)
    random.shuffle(order)
    for name in order:
        seconds, lines = cases[name]()
        wall[name].append(seconds)
        if lines:
            line = lines[0]
            inner[name].append(line["seconds"])
            frames.setdefault(name, set()).add(line["sink_frames"])
            audio_seconds = line["audio_seconds"]
    print(f"  round {r + 1}/{runs} done", file=sys.stderr)

# Open to first callback: one process per round (its first open is cold), four warm opens after it.
cold, warm, open_cold, open_warm = [], [], [], []
for r in range(runs):
    _, lines = run_ours("first-callback", mp3, "5")
    for line in lines:
        (cold if line["cold"] else warm).append(line["callback_ms"])
        (open_cold if line["cold"] else open_warm).append(line["open_ms"])
period_ms = lines[0]["period_ms"]
period_frames = 64
while period_frames * 2 <= 44100 * period_ms // 1000 and period_frames < 16384:
    period_frames *= 2

# Peak RSS while playing: ours and mpv side by side for the same time, each round.
def vmhwm_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0
ours_rss, mpv_rss, played = [], [], []
for r in range(runs):
    proc = subprocess.Popen([mpv, "--no-config", "--no-video", "--ao=null", mp3],
                            stdout=null, stderr=null, stdin=null) if mpv else None
    try:
        _, lines = run_ours("rss", mp3, str(play_seconds))
        ours_rss.append(lines[0]["vmhwm_kib"])
        played.append(lines[0]["played_seconds"])
        if proc and proc.poll() is None:
            mpv_rss.append(vmhwm_kib(proc.pid))
    finally:
        if proc:
            proc.terminate()
            proc.wait()

# ---- Table -------------------------------------------------------------------------------------
med = statistics.median
def xrt(seconds):
    return audio_seconds / seconds
ok = True
def verdict(passed):
    global ok
    ok &= passed
    return "met" if passed else "NOT MET"

print()
print(f"Offline render of a {audio_seconds / 60:.0f}-minute MP3 (44.1 kHz stereo, 192 kb/s), {runs} rounds,"
      " x real time = source seconds / wall seconds")
print(f"  {'':48s} {'whole process':>22s}   {'render only':>22s}")
print(f"  {'':48s} {'median':>10s} {'best':>10s}   {'median':>10s} {'best':>10s}")
labels = {
    "ffmpeg": "ffmpeg -i x.mp3 -f null - (decode floor)",
    "decode": "ours: decode -> DSP -> null sink",
    "tempo0": "ours: decode -> SoundTouch 0 % -> DSP -> sink",
    "tempo50": "ours: decode -> SoundTouch +50 % -> DSP -> sink",
    "mpv": "mpv --ao=null, untimed",
    "mpv15": "mpv --ao=null, untimed, --speed=1.5",
}
for name in cases:
    row = f"  {labels[name]:48s} {xrt(med(wall[name])):9.0f}x {xrt(min(wall[name])):9.0f}x"
    if inner[name]:
        row += f"   {xrt(med(inner[name])):9.0f}x {xrt(min(inner[name])):9.0f}x"
    print(row)
expected = {"decode": round(audio_seconds * 44100), "tempo0": round(audio_seconds * 44100),
            "tempo50": round(audio_seconds * 44100 / 1.5)}
for name, want in expected.items():
    got = sorted(frames.get(name, []))
    if any(abs(g - want) > 44100 for g in got):
        ok = False
        print(f"  output length of {name}: {got} frames, expected about {want}: WRONG")

print()
print("Targets (whole-process medians, measured in this run)")
plain = med(wall["ffmpeg"]) / med(wall["tempo0"])
print(f"  plain render (SoundTouch at 0 %) / ffmpeg decode floor   {plain:5.2f}  (target >= 0.80) -> {verdict(plain >= 0.8)}")
print(f"  (decode only, no SoundTouch)     / ffmpeg decode floor   {med(wall['ffmpeg']) / med(wall['decode']):5.2f}")
if mpv:
    fast = med(wall["mpv15"]) / med(wall["tempo50"])
    print(f"  tempo +50 % / mpv --speed=1.5                            {fast:5.2f}  (target >= 2.00) -> {verdict(fast >= 2.0)}")
    print(f"  plain render / mpv plain                                 {med(wall['mpv']) / med(wall['tempo0']):5.2f}  (no target)")
else:
    print("  tempo +50 % / mpv --speed=1.5: mpv not installed, not measured")

print()
print(f"AudioEngine::openFile to the first audio callback (SDL dummy driver, period {period_frames} frames ="
      f" {period_frames * 1000 / 44100:.1f} ms)")
print(f"  cold (first open in the process)  median {med(cold):7.1f} ms  best {min(cold):7.1f} ms  ({len(cold)} opens),"
      f" openFile itself {med(open_cold):5.1f} ms")
print(f"  warm                              median {med(warm):7.1f} ms  best {min(warm):7.1f} ms  ({len(warm)} opens),"
      f" openFile itself {med(open_warm):5.1f} ms")
print("  (the rest is the wait for the device's next period; a random pause before each open spreads the phase)")

print()
print(f"Peak RSS (VmHWM) after playing the file for {play_seconds:.0f} s, {runs} rounds")
print(f"  ours (engine, SDL dummy device)   median {med(ours_rss) / 1024:7.1f} MiB   (played {med(played):.1f} s)")
if mpv_rss:
    print(f"  mpv --ao=null                     median {med(mpv_rss) / 1024:7.1f} MiB")
    ratio = med(ours_rss) / med(mpv_rss)
    print(f"  ours / mpv                               {ratio:7.2f}   (target <= 1.00) -> {verdict(ratio <= 1.0)}")
else:
    print("  mpv not installed: no reference")
sys.exit(0 if ok else 1)
PY

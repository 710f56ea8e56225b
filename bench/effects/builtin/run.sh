#!/bin/sh
# Builds the built-in effects benchmark (release, no sanitizers) in its own folder, makes a 60 s stereo
# 44.1 kHz recording with ffmpeg (two tones and noise), runs every case RUNS times and prints the
# medians and, per effect, our x real time against its reference's (target: ratio >= 1):
#   Freeverb, room reverb, environmental reverb / sox reverb
#   echo / ffmpeg aecho;  preamp + three peaking bands / ffmpeg equalizer x 3
#   compressor / ffmpeg acompressor
# The references run as whole processes (start-up and reading the file included); ffmpeg and sox
# reading the file without an effect are shown for scale (sox_copy, `sox in.wav -n`, reads nothing:
# sox stops at once with a null output and no effect). Like with like, in the same run: each
# reference's null run on the same file (ffmpeg -af anull to the same null output; sox in.wav -n vol 1,
# which drops the effect and passes every sample) is taken off it (reference net = reference - null run), and our side adds its own
# preparation (constructing the effect, preparing it for the rate, setting its parameters), timed
# apart; the table shows the raw ratio (our in-process CPU time against the tool's wall time, as
# before) and this net ratio. A 60 s file leaves a cheap filter's own time inside the spread of the
# tool's start-up, so the references and their null runs also run over the file read ten times in
# one run (Long/); that net is given in wall time and in CPU time (the tools' own user + system time)
# and carries the target.
# Usage: bench/effects/builtin/run.sh [build folder]   (default /tmp/build-effects-builtin-bench); RUNS (default 5).
set -eu
src=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-/tmp/build-effects-builtin-bench}
for tool in ffmpeg sox; do
    command -v $tool >/dev/null || { echo "$tool is missing (apt-get install ffmpeg sox)" >&2; exit 1; }
done

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIREVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target effects_builtin_bench -j2 >"$build/build.log" 2>&1 || { cat "$build/build.log" >&2; exit 1; }

wav="$build/bench-effects-60s.wav"
if [ ! -s "$wav" ]; then
    echo "Generating $wav ..." >&2
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
        -i "aevalsrc=0.3*sin(2*PI*440*t)+0.2*(random(0)-0.5)|0.3*sin(2*PI*554*t)+0.2*(random(1)-0.5):s=44100:d=60" \
        -ac 2 -ar 44100 -c:a pcm_s16le -map_metadata -1 -fflags +bitexact "$wav.tmp.wav"
    mv "$wav.tmp.wav" "$wav"
fi

runs=${RUNS:-5}
LIREVO_BENCH_WAV="$wav" "$build/bench/effects/builtin/effects_builtin_bench" --benchmark_repetitions="$runs" \
    --benchmark_format=json --benchmark_out="$build/effects_builtin_bench.json" --benchmark_out_format=json >/dev/null

/usr/bin/python3 - "$build/effects_builtin_bench.json" "$runs" <<'PY'
import json, statistics, sys
data = json.load(open(sys.argv[1]))
rows, real, cpu = {}, {}, {}
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
for b in data["benchmarks"]:
    if b.get("run_type") != "iteration" or b.get("error_occurred"):
        continue
    name = "/".join(b["run_name"].split("/")[:2])
    # Seconds per iteration (a preparation, or the whole recording): wall, and CPU (the tools' own,
    # from the child's resource usage).
    real.setdefault(name, []).append(b["real_time"] * unit[b["time_unit"]])
    cpu.setdefault(name, []).append(b["child_cpu_s"] if "child_cpu_s" in b else b["cpu_time"] * unit[b["time_unit"]])
    if not name.startswith("Prep/"):
        rows.setdefault(name, []).append(b["items_per_second"] / 44100.0)
med = {name: statistics.median(v) for name, v in rows.items()}
print(f"Built-in effects on {data['context'].get('num_cpus')} CPUs, {sys.argv[2]} runs each, 60 s stereo 44.1 kHz;"
      " x real time = audio seconds / wall second (median, best)")
for name, v in rows.items():
    print(f"  {name:26s} {med[name]:9.1f}x {max(v):9.1f}x")
ok = True
print(f"{'Effect':26s} {'ours':>9s} {'reference':>22s} {'ratio':>7s}  (target >= 1)")
for label, ours, ref in [
        ("Freeverb", "Ours/freeverb", "Ref/sox_reverb"),
        ("room reverb", "Ours/dx_reverb", "Ref/sox_reverb"),
        ("environmental reverb", "Ours/i3dl2_reverb", "Ref/sox_reverb"),
        ("echo", "Ours/echo", "Ref/ffmpeg_aecho"),
        ("preamp + 3 EQ bands", "Ours/eq", "Ref/ffmpeg_equalizer"),
        ("compressor", "Ours/compressor", "Ref/ffmpeg_acompressor")]:
    if ours not in med or ref not in med:
        print(f"{label:26s} not measured"); ok = False; continue
    r = med[ours] / med[ref]
    ok &= r >= 1.0
    print(f"{label:26s} {med[ours]:8.1f}x {med[ref]:8.1f}x {ref:>13s} {r:7.2f}  -> {'met' if r >= 1.0 else 'NOT MET'}")

# Like with like: seconds for the whole 60 s recording, ours with its preparation added, each
# reference less its tool's null run on the same file. Net of the single runs, and net of the Long/
# runs (the file read ten times in one run, per 60 s), where the filter's own time stands clear of the
# start-up's spread; in wall time, and in CPU time (ours in-process, the tools' own user + system
# time), which a busy shared machine disturbs less.
seconds = 60.0
wall = {name: statistics.median(v) for name, v in real.items()}
cpus = {name: statistics.median(v) for name, v in cpu.items()}
loops = {"/".join(b["run_name"].split("/")[:2]): int(b["loops"]) for b in data["benchmarks"]
         if "loops" in b and b.get("run_type") == "iteration"}
null_of = {"sox_reverb": "sox_null", "ffmpeg_aecho": "ffmpeg_anull",
           "ffmpeg_equalizer": "ffmpeg_anull", "ffmpeg_acompressor": "ffmpeg_anull"}
print("Like with like: ours + its preparation / (reference - its null run on the same file), medians")
for name in ("ffmpeg_anull", "sox_null"):
    for kind in ("Ref/", "Long/"):
        if kind + name in wall:
            print(f"  null run {kind + name:22s} x{loops.get(kind + name, 1):<3d} {wall[kind + name]:7.3f} s wall"
                  f" {cpus[kind + name]:7.3f} s CPU")
print("  (x real time in wall time; raw = the ratio above; net = single runs less the null run;"
      " net x10 = the Long/ runs less theirs, in wall and in CPU time)")
print(f"{'Effect':22s} {'prep':>9s} {'ours+prep':>10s} {'ref net':>9s} {'raw':>6s} {'net':>6s} {'net x10':>8s}"
      f" {'CPU x10':>8s}  (target >= 1, on net x10)")
def per60(kind, ref, basis):
    """Seconds of the reference's own work per 60 s of audio, or None when not above its null run."""
    name, null = kind + ref, kind + null_of[ref]
    if name not in basis or null not in basis:
        return None
    net = (basis[name] - basis[null]) / loops.get(name, 1)
    return net if net > 0 else None
for label, ours, ref in [
        ("Freeverb", "Ours/freeverb", "sox_reverb"),
        ("room reverb", "Ours/dx_reverb", "sox_reverb"),
        ("environmental reverb", "Ours/i3dl2_reverb", "sox_reverb"),
        ("echo", "Ours/echo", "ffmpeg_aecho"),
        ("preamp + 3 EQ bands", "Ours/eq", "ffmpeg_equalizer"),
        ("compressor", "Ours/compressor", "ffmpeg_acompressor")]:
    pname = "Prep/" + ours.split("/")[1]
    if any(n not in wall for n in (ours, pname, "Ref/" + ref)):
        print(f"{label:22s} not measured"); ok = False; continue
    ours_s = wall[ours] + wall[pname]
    ours_cpu = cpus[ours] + cpus[pname]
    net1, net10, cpu10 = per60("Ref/", ref, wall), per60("Long/", ref, wall), per60("Long/", ref, cpus)
    fmt = lambda v: f"{v:6.2f}" if v is not None else f"{'n/a':>6s}"
    raw = med[ours] / med["Ref/" + ref]
    line = (f"{label:22s} {wall[pname] * 1e6:6.1f} us {seconds / ours_s:9.1f}x"
            f" {(f'{seconds / net1:8.1f}x') if net1 else '(none)':>9s} {raw:6.2f} {fmt(net1 and net1 / ours_s)}"
            f" {fmt(net10 and net10 / ours_s):>8s} {fmt(cpu10 and cpu10 / ours_cpu):>8s}")
    if net10 is None:
        ok = False
        print(line + "  -> not measured (the reference is no slower than its null run)")
        continue
    r = net10 / ours_s
    ok &= r >= 1.0
    print(line + f"  -> {'met' if r >= 1.0 else 'NOT MET'}")
sys.exit(0 if ok else 1)
PY

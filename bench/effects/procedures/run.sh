#!/bin/sh
# Builds the procedures benchmark (release, no sanitizers) in its own folder, makes a 60-second stereo
# 44.1 kHz fixture (tones in the centre and on each side plus noise) and a 2-second stereo impulse
# response (exponentially decaying noise) with ffmpeg, runs every case RUNS times on one core and
# prints the medians and ratios:
#   - our convolution / ffmpeg afir with the same uniform 1024-frame partitions (target >= 1), and
#     against afir's default 8192-frame partitions for information;
#   - our centre cancel / ffmpeg dialoguenhance (spectral centre extraction), for information;
#   - our stereo width / ffmpeg extrastereo (the same mid/side scaling), for information;
#   - our three procedures in a row (target >= 20x real time).
# The ffmpeg cases are whole processes (wall time, decoding the WAV included); the anull case shows
# what that overhead alone costs. Like with like, in the same run: each ffmpeg case less its null run
# on the same input (anull; for afir, anull with the impulse response read and dropped), against our
# time with our preparation added (reading and partitioning the impulse response, planning the centre
# canceller's FFTs), timed apart; the raw ratio (our in-process CPU time against ffmpeg's wall time,
# as before) and the net ratio. A 60 s file leaves a cheap filter's own time inside the spread of
# ffmpeg's start-up, so every ffmpeg case also runs over the recording read ten times in one run
# (long_); that net is given in wall time and in CPU time (ffmpeg's own user + system time) and
# carries the target.
# Usage: bench/effects/procedures/run.sh [build folder]   (default /tmp/build-procedures-bench); RUNS (default 5).
set -eu
src=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-/tmp/build-procedures-bench}
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing (apt-get install ffmpeg)" >&2; exit 1; }

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIREVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target effects_procedures_bench -j2 >/dev/null

dir="$build/bench-procedures-fixture"
mkdir -p "$dir"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
if [ ! -s "$dir/in.f32" ]; then
    echo "Generating $dir/in.wav ..." >&2
    ff -f lavfi -i "aevalsrc=exprs='0.3*sin(2*PI*220*t)+0.2*sin(2*PI*1234*t)+0.1*(2*random(0)-1)|0.3*sin(2*PI*220*t)+0.2*sin(2*PI*777*t)+0.1*(2*random(1)-1)':s=44100:d=60" \
        -c:a pcm_f32le "$dir/in.wav"
    ff -i "$dir/in.wav" -f f32le "$dir/in.f32.tmp"
    mv "$dir/in.f32.tmp" "$dir/in.f32"
fi
if [ ! -s "$dir/ir.f32" ]; then
    echo "Generating $dir/ir.wav ..." >&2
    ff -f lavfi -i "aevalsrc=exprs='0.1*(2*random(0)-1)*exp(-3*t)|0.1*(2*random(1)-1)*exp(-3*t)':s=44100:d=2" \
        -c:a pcm_f32le "$dir/ir.wav"
    ff -i "$dir/ir.wav" -f f32le "$dir/ir.f32.tmp"
    mv "$dir/ir.f32.tmp" "$dir/ir.f32"
fi

runs=${RUNS:-5}
LIREVO_BENCH_DIR="$dir" taskset -c 0 "$build/bench/effects/procedures/effects_procedures_bench" \
    --benchmark_repetitions="$runs" --benchmark_format=json \
    --benchmark_out="$build/procedures_bench.json" --benchmark_out_format=json >/dev/null

/usr/bin/python3 - "$build/procedures_bench.json" "$runs" <<'PY'
import json, statistics, sys
data = json.load(open(sys.argv[1]))
rows, real, cpu = {}, {}, {}
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
for b in data["benchmarks"]:
    if b.get("run_type") != "iteration" or b.get("error_occurred"):
        continue
    # Seconds per iteration (a preparation, or the whole recording): wall, and CPU (ffmpeg's own,
    # from the child's resource usage).
    key = b["run_name"].split("/real_time")[0]
    real.setdefault(key, []).append(b["real_time"] * unit[b["time_unit"]])
    cpu.setdefault(key, []).append(b["child_cpu_s"] if "child_cpu_s" in b else b["cpu_time"] * unit[b["time_unit"]])
    if not key.startswith("Prep/"):
        rows.setdefault(b["run_name"], []).append(b["items_per_second"] / 44100.0)
med = {name: statistics.median(v) for name, v in rows.items()}
print(f"Sample procedures, one core, {sys.argv[2]} runs each; x real time = audio seconds / wall second"
      " (median, best)")
for name, v in rows.items():
    print(f"  {name:40s} {med[name]:8.1f}x {max(v):8.1f}x")
ok = True
def ratio(label, num, den, want=None):
    global ok
    if num not in med or den not in med:
        print(f"  {label}: not measured"); ok = ok and want is None; return
    r = med[num] / med[den]
    if want is None:
        print(f"  {label:58s} {r:6.2f}")
    else:
        met = r >= want
        ok &= met
        print(f"  {label:58s} {r:6.2f}  (target >= {want:.2f}) -> {'met' if met else 'NOT MET'}")
print("Ratios (medians of this run)")
ratio("convolution 2 s IR / afir 1024 partitions", "Ours/convolution_2s", "Ffmpeg/afir_1024/manual_time", 1.0)
ratio("convolution 2 s IR / afir default partitions", "Ours/convolution_2s", "Ffmpeg/afir_default/manual_time")
ratio("centre cancel +100 % / dialoguenhance", "Ours/centre_cancel_100", "Ffmpeg/dialoguenhance/manual_time")
ratio("stereo width 150 % / extrastereo", "Ours/stereo_width_150", "Ffmpeg/extrastereo/manual_time")
if "Ours/chain" in med:
    met = med["Ours/chain"] >= 20.0
    ok &= met
    print(f"  {'width + centre cancel + convolution, x real time':58s} {med['Ours/chain']:6.1f}  (target >= 20) -> {'met' if met else 'NOT MET'}")

# Like with like: seconds for the whole 60 s recording, ours with its preparation added, each ffmpeg
# case less its null run on the same inputs. Net of the single runs, and net of the long_ runs (the
# recording read ten times in one run, per 60 s), where the filter's own time stands clear of the
# start-up's spread; in wall time, and in CPU time (ours in-process, ffmpeg's own user + system time),
# which a busy shared machine disturbs less.
seconds = 60.0
wall = {name: statistics.median(v) for name, v in real.items()}
cpus = {name: statistics.median(v) for name, v in cpu.items()}
loops = {b["run_name"]: int(b["loops"]) for b in data["benchmarks"] if "loops" in b and b.get("run_type") == "iteration"}
print("Preparation (median wall time, counted below): " +
      ", ".join(f"{n[5:]} {t * 1e3:.2f} ms" for n, t in wall.items() if n.startswith("Prep/")) +
      ", stereo width none")
print("Null runs: " + ", ".join(f"{n.split('/')[1]} {wall[n]:.3f} s wall {cpus[n]:.3f} s CPU" for n in
      ("Ffmpeg/anull/manual_time", "Ffmpeg/anull_ir/manual_time", "Ffmpeg/long_anull/manual_time",
       "Ffmpeg/long_anull_ir/manual_time") if n in wall))
print("  (x real time in wall time; raw = the ratio above; net = single runs less the null run;"
      " net x10 = the long_ runs less theirs, in wall and in CPU time)")
print(f"{'Like with like: ours + preparation / (ffmpeg - its null run)':60s} {'ours+prep':>10s} {'ffmpeg net':>10s}"
      f" {'raw':>6s} {'net':>6s} {'net x10':>8s} {'CPU x10':>8s}")
def per60(case, null, basis):
    """Seconds of ffmpeg's own filter work per 60 s of audio, or None when not above its null run."""
    name, base = f"Ffmpeg/{case}/manual_time", f"Ffmpeg/{null}/manual_time"
    if name not in basis or base not in basis:
        return None
    net = (basis[name] - basis[base]) / loops.get(name, 1)
    return net if net > 0 else None
def net_ratio(label, ours, case, null, prep_name, want=None):
    global ok
    if any(n not in wall for n in (ours, f"Ffmpeg/{case}/manual_time")) or (prep_name and prep_name not in wall):
        print(f"  {label}: not measured"); ok = ok and want is None; return
    ours_s = wall[ours] + (wall[prep_name] if prep_name else 0.0)
    ours_cpu = cpus[ours] + (cpus[prep_name] if prep_name else 0.0)
    net1 = per60(case, null, wall)
    net10, cpu10 = per60("long_" + case, "long_" + null, wall), per60("long_" + case, "long_" + null, cpus)
    fmt = lambda v, w: f"{v:{w}.2f}" if v is not None else f"{'n/a':>{w}s}"
    raw = med[ours] / med[f"Ffmpeg/{case}/manual_time"]
    line = (f"  {label:58s} {seconds / ours_s:9.1f}x {(f'{seconds / net1:9.1f}x') if net1 else '(none)':>10s}"
            f" {raw:6.2f} {fmt(net1 and net1 / ours_s, 6)} {fmt(net10 and net10 / ours_s, 8)}"
            f" {fmt(cpu10 and cpu10 / ours_cpu, 8)}")
    if want is not None:
        met = net10 is not None and net10 / ours_s >= want
        ok &= met
        line += f"  (target >= {want:.2f} on net x10) -> {'met' if met else 'NOT MET'}"
    print(line)
net_ratio("convolution 2 s IR / afir 1024 partitions", "Ours/convolution_2s", "afir_1024", "anull_ir",
          "Prep/convolution_2s", 1.0)
net_ratio("convolution 2 s IR / afir default partitions", "Ours/convolution_2s", "afir_default", "anull_ir",
          "Prep/convolution_2s")
net_ratio("centre cancel +100 % / dialoguenhance", "Ours/centre_cancel_100", "dialoguenhance", "anull",
          "Prep/centre_cancel_100")
net_ratio("stereo width 150 % / extrastereo", "Ours/stereo_width_150", "extrastereo", "anull", None)
if "Ours/chain" in wall and "Prep/chain" in wall:
    chain = seconds / (wall["Ours/chain"] + wall["Prep/chain"])
    met = chain >= 20.0
    ok &= met
    print(f"  {'the three in a row with their preparation, x real time':58s} {chain:9.1f}x  (target >= 20) -> {'met' if met else 'NOT MET'}")
sys.exit(0 if ok else 1)
PY

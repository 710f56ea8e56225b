#!/bin/sh
# Builds the 3D audio benchmark (release, no sanitizers) in its own folder, makes a 60-second stereo
# 44.1 kHz fixture with ffmpeg (pink noise under a drifting tone), runs every case RUNS times on one
# core and, in the same run, ffmpeg's sofalizer on the same file with the same HRTF set, then prints
# medians and ratios:
#   - our binaural mode / `sofalizer` on the stereo file (two virtual speakers), type=freq and time;
#   - our surround mode / `pan` up-mix to 5.1 followed by `sofalizer` type=freq (six speakers).
# ffmpeg runs with -threads 1; its time is taken with and without the cost of decoding the file and
# the filter graph (a run with `anull` or the `pan` up-mix alone), and the targets use the filter's
# own time (the stricter comparison). Target: not slower than sofalizer. Like with like, our side also
# counts its preparation (a new renderer, loading the SOFA file, the first buffer's speaker filters),
# timed apart in the same run, and the ratios are printed raw (whole ffmpeg run) and net (less the
# `anull` null run; for surround also less the `pan` up-mix, as before), and the net ratio again in
# CPU time (ours in-process, ffmpeg's own user + system time), which a busy shared machine disturbs less.
# Usage: bench/effects/spatial/run.sh [build folder]   (default /tmp/build-spatial-bench); RUNS (default 5).
set -eu
src=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-/tmp/build-spatial-bench}
sofa=/usr/share/libmysofa/default.sofa
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing (apt-get install ffmpeg)" >&2; exit 1; }
[ -r "$sofa" ] || { echo "$sofa is missing (apt-get install libmysofa-utils or libmysofa-dev)" >&2; exit 1; }

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIREVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target effects_spatial_bench -j2 >/dev/null

wav="$build/bench-spatial-60s.wav"
f32="$build/bench-spatial-60s.f32"
if [ ! -s "$wav" ] || [ ! -s "$f32" ]; then
    echo "Generating $wav ..." >&2
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "anoisesrc=color=pink:amplitude=0.25:duration=60:sample_rate=44100:seed=7" \
        -f lavfi -i "sine=frequency=330:beep_factor=4:duration=60:sample_rate=44100" \
        -filter_complex "[0][1]amerge=inputs=2,pan=stereo|c0=0.8*c0+0.3*c1|c1=0.5*c0+0.2*c1" \
        -ar 44100 -ac 2 -c:a pcm_s16le "$wav.tmp.wav"
    mv "$wav.tmp.wav" "$wav"
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$wav" -f f32le -c:a pcm_f32le "$f32"
fi

runs=${RUNS:-5}
LIREVO_BENCH_F32="$f32" taskset -c 0 "$build/bench/effects/spatial/effects_spatial_bench" \
    --benchmark_repetitions="$runs" --benchmark_format=json \
    --benchmark_out="$build/spatial_bench.json" --benchmark_out_format=json >/dev/null

/usr/bin/python3 - "$build/spatial_bench.json" "$runs" "$wav" "$sofa" <<'PY'
import json, resource, statistics, subprocess, sys, time
data = json.load(open(sys.argv[1]))
runs, wav, sofa = int(sys.argv[2]), sys.argv[3], sys.argv[4]
seconds = 60.0
rows, prep, cpu = {}, {}, {}
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
for b in data["benchmarks"]:
    if b.get("run_type") != "iteration" or b.get("error_occurred"):
        continue
    # CPU seconds per iteration (a preparation, or the whole file), for the CPU-time comparison.
    cpu.setdefault(b["run_name"].split("/real_time")[0], []).append(b["cpu_time"] * unit[b["time_unit"]])
    if b["run_name"].startswith("Prep/"):
        prep.setdefault(b["run_name"].split("/real_time")[0], []).append(b["real_time"] * unit[b["time_unit"]])
        continue
    rows.setdefault(b["run_name"].split("/real_time")[0], []).append(b["items_per_second"] / 44100.0)

ref_cpu = {}  # ffmpeg's own user + system seconds, median, by the filter graph
def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime

def ffmpeg(af):
    cmd = ["taskset", "-c", "0", "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "1",
           "-i", wav, "-af", af, "-f", "null", "-"]
    times, cpus = [], []
    for _ in range(runs):
        c = children_cpu()
        t = time.perf_counter()
        subprocess.run(cmd, check=True)
        times.append(time.perf_counter() - t)
        cpus.append(children_cpu() - c)
    ref_cpu[af] = statistics.median(cpus)
    return statistics.median(times)

upmix = "pan=5.1|FL=c0|FR=c1|FC=0.3*c0+0.3*c1|LFE=0*c0|BL=c0-0.5*c1|BR=c1-0.5*c0"
sofalizer = f"sofalizer=sofa={sofa}:type="
ref = {
    "anull": ffmpeg("anull"),
    "sofalizer freq": ffmpeg(sofalizer + "freq"),
    "sofalizer time": ffmpeg(sofalizer + "time"),
    "pan 5.1": ffmpeg(upmix),
    "pan 5.1 + sofalizer freq": ffmpeg(upmix + "," + sofalizer + "freq"),
}
base = {"sofalizer freq": "anull", "sofalizer time": "anull", "pan 5.1 + sofalizer freq": "pan 5.1"}

med = {name: statistics.median(v) for name, v in rows.items()}
print(f"3D audio on one core, 60 s stereo 44.1 kHz in buffers of 1024 frames, {runs} runs each;"
      " x real time = source seconds / wall second (median, best)")
for name, v in rows.items():
    print(f"  {name:34s} {med[name]:8.1f}x {max(v):8.1f}x")
print("ffmpeg -threads 1, median wall time -> x real time (whole run / filter alone)")
net = {}
for name, t in ref.items():
    line = f"  {name:34s} {t:7.3f} s {seconds / t:8.1f}x"
    if name in base:
        filt = max(t - ref[base[name]], 1e-3)
        net[name] = seconds / filt
        line += f"   filter alone {filt:7.3f} s {net[name]:8.1f}x"
    print(line)
ok = True
def target(label, ours, theirs, want=1.0):
    global ok
    if ours not in med:
        print(f"  {label}: not measured"); ok = False; return
    r = med[ours] / net[theirs]
    met = r >= want
    ok &= met
    print(f"  {label:58s} {r:6.2f}  (target >= {want:.2f}) -> {'met' if met else 'NOT MET'}")
print("Targets (medians of this run, against the filter alone)")
target("binaural / sofalizer type=freq (stereo)", "Spatial/binaural", "sofalizer freq")
target("binaural / sofalizer type=time (stereo)", "Spatial/binaural", "sofalizer time")
target("surround / pan 5.1 + sofalizer type=freq", "Spatial/surround", "pan 5.1 + sofalizer freq")
for name, want in (("Spatial/surround", 40.0), ("Spatial/binaural", 40.0)):
    met = med.get(name, 0) >= want
    ok &= met
    print(f"  {name + ' x real time':58s} {med.get(name, 0):6.1f}  (target >= {want:.0f}) -> {'met' if met else 'NOT MET'}")

# Like with like: seconds for the whole 60 s file, ours with its preparation added; ffmpeg raw (whole
# run) and net (less its anull null run on the same file, which starts ffmpeg and decodes the WAV).
prep_med = {name: statistics.median(v) for name, v in prep.items()}
cpu_med = {name: statistics.median(v) for name, v in cpu.items()}
graph = {"anull": "anull", "sofalizer freq": sofalizer + "freq", "sofalizer time": sofalizer + "time",
         "pan 5.1 + sofalizer freq": upmix + "," + sofalizer + "freq"}
print("Preparation (median real time, counted below): " +
      ", ".join(f"{n[5:]} {t * 1e3:.1f} ms" for n, t in prep_med.items()) + f"; ffmpeg null run (anull) {ref['anull']:.3f} s")
print(f"{'Like with like: ours + preparation / ffmpeg':45s} {'ours+prep':>10s} {'ffmpeg':>10s} {'net':>9s}"
      f" {'ratio':>6s} {'ratio':>6s} {'net ratio':>9s}")
print(f"{'(net = less the anull null run)':45s} {'':10s} {'whole':>10s} {'':9s} {'raw':>6s} {'net':>6s} {'CPU':>9s}")
for label, ours, pname, theirs in (
        ("binaural / sofalizer type=freq", "Spatial/binaural", "Prep/binaural", "sofalizer freq"),
        ("binaural / sofalizer type=time", "Spatial/binaural", "Prep/binaural", "sofalizer time"),
        ("surround / pan 5.1 + sofalizer type=freq", "Spatial/surround", "Prep/surround", "pan 5.1 + sofalizer freq")):
    if ours not in med or pname not in prep_med:
        print(f"  {label}: not measured"); ok = False; continue
    ours_s = seconds / med[ours] + prep_med[pname]
    raw_s, net_s = ref[theirs], ref[theirs] - ref["anull"]
    net_cpu = ref_cpu[graph[theirs]] - ref_cpu["anull"]
    ours_cpu = cpu_med[ours] + cpu_med[pname]
    cpu_ratio = f"{net_cpu / ours_cpu:9.2f}" if net_cpu > 0 else f"{'n/a':>9s}"
    line = f"  {label:43s} {seconds / ours_s:9.1f}x {seconds / raw_s:9.1f}x"
    if net_s <= 0:
        print(line + f" {'(none)':>9s} {raw_s / ours_s:6.2f} {'n/a':>6s} {cpu_ratio}"); continue
    r = net_s / ours_s
    ok &= r >= 1.0
    print(line + f" {seconds / net_s:8.1f}x {raw_s / ours_s:6.2f} {r:6.2f} {cpu_ratio}  (target >= 1.00) -> {'met' if r >= 1.0 else 'NOT MET'}")
sys.exit(0 if ok else 1)
PY

#!/bin/sh
# Builds the tempo benchmark (release, no sanitizers) in its own folder, makes a speech recording with
# espeak-ng (about two minutes, 44.1 kHz stereo through ffmpeg), runs every case RUNS times and prints
# the medians and the target ratios:
#   - Speedy with the nonlinear speed-up at 2x / plain Sonic at 2x (target >= 0.5);
#   - our Rubber Band processor at tempo +50 % / `rubberband -T1.5` with the same engine (target >= 1),
#     for R3 (Preset 0) and R2 (Preset 1).
# Usage: bench/tempo/run.sh [build folder]   (default /tmp/build-tempo-bench); RUNS (default 5).
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-/tmp/build-tempo-bench}
for tool in espeak-ng ffmpeg rubberband; do
    command -v $tool >/dev/null || { echo "$tool is missing (apt-get install espeak-ng ffmpeg rubberband-cli)" >&2; exit 1; }
done

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIREVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tempo_bench -j2 >/dev/null

wav="$build/bench-tempo-speech.wav"
if [ ! -s "$wav" ]; then
    echo "Generating $wav ..." >&2
    text="The quick brown fox jumps over the lazy dog. Reading by ear is faster than most people think:
with practice, listeners follow speech at twice its normal rate, and the pauses between words and
sentences are where a speed-up can take the most time away without losing a syllable. "
    all=""
    for i in 1 2 3 4 5 6 7 8; do all="$all $text"; done
    espeak-ng -s 160 -w "$wav.raw.wav" "$all"
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$wav.raw.wav" -ar 44100 -ac 2 -c:a pcm_s16le "$wav.tmp.wav"
    rm -f "$wav.raw.wav"
    mv "$wav.tmp.wav" "$wav"
fi

runs=${RUNS:-5}
LIREVO_BENCH_WAV="$wav" "$build/bench/tempo/tempo_bench" --benchmark_repetitions="$runs" \
    --benchmark_format=json --benchmark_out="$build/tempo_bench.json" --benchmark_out_format=json >/dev/null

/usr/bin/python3 - "$build/tempo_bench.json" "$runs" <<'PY'
import json, statistics, sys
data = json.load(open(sys.argv[1]))
rows = {}
for b in data["benchmarks"]:
    if b.get("run_type") != "iteration" or b.get("error_occurred"):
        continue
    rows.setdefault(b["run_name"], []).append(b["items_per_second"] / 44100.0)
med = {name: statistics.median(v) for name, v in rows.items()}
print(f"Tempo processors on {data['context'].get('num_cpus')} CPUs, {sys.argv[2]} runs each;"
      " x real time = source seconds / wall second (median, best)")
for name, v in rows.items():
    print(f"  {name:36s} {med[name]:8.1f}x {max(v):8.1f}x")
ok = True
def target(label, num, den, want):
    global ok
    if num not in med or den not in med:
        print(f"  {label}: not measured"); ok = False; return
    r = med[num] / med[den]
    met = r >= want
    ok &= met
    print(f"  {label:58s} {r:5.2f}  (target >= {want:.2f}) -> {'met' if met else 'NOT MET'}")
print("Targets (medians of this run)")
target("Speedy nonlinear 2x / plain Sonic 2x", "Speedy/nonlinear_2x", "Speedy/plain_2x", 0.5)
target("Rubber Band R3 +50 % / rubberband -3 -T1.5", "RubberBand/R3_tempo50", "RubberBandCli/R3_tempo50/manual_time", 1.0)
target("Rubber Band R2 +50 % / rubberband -2 -T1.5", "RubberBand/R2_tempo50", "RubberBandCli/R2_tempo50/manual_time", 1.0)
sys.exit(0 if ok else 1)
PY

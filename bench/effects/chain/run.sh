#!/bin/sh
# Builds the chain benchmark (release, no sanitizers) in its own folder and runs the whole effect
# chain (each reverb algorithm in turn, with echo, EQ, compressor, stereo width, centre cancel, a
# 2-second convolution and 3D audio in surround mode) on one core, RUNS times; prints the medians
# in x real time (target >= 20). Like with like, the chain's preparation (constructing it, loading and
# partitioning the impulse response, attaching every effect with the SOFA file's loading, the first
# block) is timed in the same run and printed beside, with the x real time it leaves over a 60 s file.
# Usage: bench/effects/chain/run.sh [build folder]   (default /tmp/build-chain-bench); RUNS (default 5).
set -eu
src=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-/tmp/build-chain-bench}
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIREVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target effects_chain_bench -j2 >/dev/null

runs=${RUNS:-5}
pin=""
command -v taskset >/dev/null && pin="taskset -c 0"
$pin "$build/bench/effects/chain/effects_chain_bench" --benchmark_repetitions="$runs" \
    --benchmark_format=json --benchmark_out="$build/chain_bench.json" --benchmark_out_format=json >/dev/null

/usr/bin/python3 - "$build/chain_bench.json" <<'PY'
import json, re, statistics, sys
data = json.load(open(sys.argv[1]))
rows, prep = {}, {}
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
for b in data["benchmarks"]:
    if b.get("run_type") != "iteration" or b.get("error_occurred"):
        continue
    if b["run_name"].startswith("ChainPrep/"):
        m = re.search(r"reverb:(\d)", b["run_name"])
        prep.setdefault(m.group(1), []).append(b["real_time"] * unit[b["time_unit"]])
    else:
        rows.setdefault(b["run_name"], []).append(b["x_realtime"])
names = {"1": "Freeverb", "2": "DX8 reverb", "3": "I3DL2 reverb"}
print("Whole chain on one core, x real time (median of %d runs; target >= 20):" % len(next(iter(rows.values()))))
for name, values in rows.items():
    m = re.search(r"reverb:(\d)", name)
    reverb = names.get(m.group(1), name) if m else name
    ok = "met" if statistics.median(values) >= 20 else "NOT met"
    print("  with %-13s %8.1f  (%s)" % (reverb + ":", statistics.median(values), ok))
print("With the chain's preparation counted (switching it on from nothing), over a 60 s file:")
for name, values in rows.items():
    m = re.search(r"reverb:(\d)", name)
    if not m or m.group(1) not in prep:
        continue
    p = statistics.median(prep[m.group(1)])
    x = 60.0 / (60.0 / statistics.median(values) + p)
    print("  with %-13s preparation %7.1f ms  %8.1f x real time  (%s)"
          % (names[m.group(1)] + ":", p * 1e3, x, "met" if x >= 20 else "NOT met"))
PY

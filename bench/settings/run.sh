#!/bin/sh
# Builds the settings benchmark in the release preset's folder and prints the medians of loading and
# saving a 500,000-key settings file (in 100 sections, then in 100,000 sections) against Python's
# configparser reading and writing the same file; with the ratios and the target.
# Usage: bench/settings/run.sh [build folder]   (default: build-release, the release preset's)
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
    build="$src/build-release"
    (cd "$src" && cmake --preset release >/dev/null)
else
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIREVO_SANITIZE=OFF >/dev/null
fi
cmake --build "$build" --target settings_bench -j2 >/dev/null

out="$build/settings_bench.json"
# Repetitions are interleaved at random, so a busy moment of the machine does not fall on one side
# of a comparison only.
"$build/bench/settings/settings_bench" --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out" --benchmark_out_format=json >/dev/null

/usr/bin/python3 - "$out" <<'PY'
import json, statistics, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration" and not b.get("error_occurred"):
        name, arg = b["run_name"].split("/")[:2]
        runs.setdefault((name, arg), []).append(b["real_time"])  # ms per iteration
def show(label, name, arg):
    t = runs.get((name, arg), [])
    med, lo = (statistics.median(t), min(t)) if t else (float("nan"), float("nan"))
    print(f"  {label:36s} median {med:8.1f} ms  min {lo:8.1f} ms  ({len(t)} runs)")
    return med
ok = True
for arg, shape in [("100", "100 sections"), ("100000", "100,000 sections")]:
    print()
    print(f"500,000 keys in {shape}")
    load = show("IniFile::load", "BM_Load", arg)
    save = show("IniFile::save (with fsync)", "BM_Save", arg)
    show("load, set a key, save", "BM_LoadAndSave", arg)
    pread = show("configparser read, whole process", "BM_PythonRead", arg)
    pwrite = show("configparser write, timed inside", "BM_PythonWrite", arg)
    for label, ours, theirs in [("load / configparser read", load, pread),
                                ("save / configparser write", save, pwrite)]:
        ratio = ours / theirs
        ok &= ratio <= 2.0
        print(f"  {label:36s} {ratio:5.2f}  (target: at most 2.00) -> {'PASS' if ratio <= 2.0 else 'FAIL'}")
sys.exit(0 if ok else 1)
PY

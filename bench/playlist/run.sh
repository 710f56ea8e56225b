#!/bin/sh
# Builds the playlist benchmark (release, no sanitizers) in its own folder and prints the medians of
# scanning a 20,000-file tree against `find`, and of reading a 100,000-entry M3U into the playlist
# against `wc -l`, with their ratios and targets.
# Usage: bench/playlist/run.sh [build folder]   (default /tmp/build-playlist-bench)
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-/tmp/build-playlist-bench}

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIREVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target playlist_bench -j2 >/dev/null

out="$build/playlist_bench.json"
# Repetitions of the four benchmarks are interleaved at random, so a busy moment of the machine does
# not fall on one side of a comparison only.
"$build/bench/playlist/playlist_bench" --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out" --benchmark_out_format=json >/dev/null

/usr/bin/python3 - "$out" <<'PY'
import json, statistics, sys
data = json.load(open(sys.argv[1]))
runs = {}
for b in data["benchmarks"]:
    if b.get("run_type") == "iteration" and not b.get("error_occurred"):
        runs.setdefault(b["run_name"].split("/")[0], []).append(b["real_time"])  # milliseconds per iteration
def stats(name):
    t = runs.get(name, [])
    return (statistics.median(t), min(t), len(t)) if t else (float("nan"), float("nan"), 0)
def show(label, name):
    med, lo, n = stats(name)
    print(f"  {label:34s} median {med:8.2f} ms  min {lo:8.2f} ms  ({n} runs)")
    return med
ok = True
print()
print("Scanning 20,000 files in 1,000 folders")
scan = show("scanFolderSorted", "BM_ScanFolder")
find = show("find -type f, whole process", "BM_Find")
ratio = scan / find
ok &= ratio <= 2.0
print(f"  ratio scan / find (medians)        {ratio:.2f}  (target: at most 2.00) -> {'PASS' if ratio <= 2.0 else 'FAIL'}")
print()
print("Reading a 100,000-entry M3U into the playlist")
read = show("readPlaylistFile + replaceAll", "BM_ReadM3u")
wc = show("wc -l, whole process", "BM_WcLines")
share = wc / read  # our throughput as a share of wc's, same bytes
ok &= share >= 0.25
print(f"  throughput share of wc (medians)   {share:.2f}  (target: at least 0.25) -> {'PASS' if share >= 0.25 else 'FAIL'}")
sys.exit(0 if ok else 1)
PY

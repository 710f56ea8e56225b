#!/bin/sh
# Builds the store benchmark (release, no sanitizers) in its own folder and prints the medians of
# 10,000 resume-position updates in one transaction: through Store, and through the sqlite3 shell.
# Usage: bench/store/run.sh [build folder]   (default /tmp/build-store-bench)
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-/tmp/build-store-bench}
command -v sqlite3 >/dev/null || { echo "sqlite3 (the command-line shell) is missing: apt-get install sqlite3" >&2; exit 1; }

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIREVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target store_bench -j2 >/dev/null

out="$build/store_bench.json"
"$build/bench/store/store_bench" --benchmark_out="$out" --benchmark_out_format=json

/usr/bin/python3 - "$out" <<'PY'
import json, statistics, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration" and not b.get("error_occurred"):
        runs.setdefault(b["run_name"].split("/")[0], []).append(b["real_time"])  # ms per iteration
def stats(name):
    t = runs.get(name, [])
    return (statistics.median(t), min(t), len(t)) if t else (float("nan"), float("nan"), 0)
print()
print("10,000 resume-position updates in one transaction (ms)")
for name, label in [("BM_StoreOpenUpdateClose", "Store, open to close"),
                    ("BM_StoreTransactionOnly", "Store, transaction only"),
                    ("BM_SqliteShell", "sqlite3 shell, whole process")]:
    med, lo, n = stats(name)
    print(f"  {label:30s} median {med:8.2f}  min {lo:8.2f}  ({n} runs)")
store = stats("BM_StoreOpenUpdateClose")[0]
shell = stats("BM_SqliteShell")[0]
ratio = store / shell
print(f"  ratio Store / shell (medians)  {ratio:.2f}  (target: at most 2.00) -> {'PASS' if ratio <= 2.0 else 'FAIL'}")
sys.exit(0 if ratio <= 2.0 else 1)
PY

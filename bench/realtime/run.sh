#!/bin/sh
# Builds the real-time benchmark in the release preset (build-release), makes a 70-second FLAC file
# with ffmpeg, runs the benchmark RUNS times for each callback period in PERIODS and prints the medians:
# the mixing callback's time as % of its period (median, p99, p99.9, worst), callbacks that overran
# their period ("late"), and, for this layer, blocks where the playing channel came up short.
# Usage: bench/realtime/run.sh [benchmark binary]   (default: build-release/bench/realtime/realtime_bench)
# Environment: RUNS (default 3), SECONDS_PER_RUN (default 60), PERIODS (ms, default "100 20").
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
runs=${RUNS:-3}
seconds=${SECONDS_PER_RUN:-60}
periods=${PERIODS:-"100 20"}
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing: apt-get install ffmpeg" >&2; exit 1; }

bin=${1:-}
if [ -z "$bin" ]; then
    (cd "$src" && cmake --preset release >/dev/null && cmake --build build-release --target realtime_bench -j2 >/dev/null)
    bin="$src/build-release/bench/realtime/realtime_bench"
fi

work=$(mktemp -d /tmp/lirevo-realtime-XXXXXX)
trap 'rm -rf "$work"' EXIT
flac="$work/tone.flac"
ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "sine=f=440:d=70:r=44100" -f lavfi -i "anoisesrc=d=70:c=pink:a=0.05:r=44100" \
    -filter_complex "[0][1]amix=inputs=2:normalize=0,aformat=channel_layouts=stereo" \
    -ar 44100 -ac 2 -c:a flac "$flac"

for period in $periods; do
    : >"$work/runs.txt"
    i=0
    while [ "$i" -lt "$runs" ]; do
        "$bin" --file "$flac" --seconds "$seconds" --period-ms "$period" 2>/dev/null | tee -a "$work/runs.txt" >&2
        i=$((i + 1))
    done
    # Median of each key over the runs.
    python3 - "$work/runs.txt" "$period" <<'PY'
import statistics, sys
rows = [dict(kv.split("=") for kv in line.split()) for line in open(sys.argv[1]) if "=" in line]
keys = [k for k in rows[0] if k not in ("period_us",)]
med = {k: statistics.median(float(r[k]) for r in rows) for k in keys}
print(f"period {sys.argv[2]} ms ({rows[0]['period_us']} us), median of {len(rows)} runs: " +
      " ".join(f"{k}={med[k]:g}" for k in keys))
PY
done

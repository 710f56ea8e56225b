#!/bin/sh
# Builds the web benchmark (release, no sanitizers) in its own folder, generates the inputs, and times
# each task against its reference tool in the same run (median of several runs, wall time and peak
# memory of the whole process, start-up included on both sides and also shown on its own):
#   a Radio Browser answer of 20,000 stations -> search results, against jq extracting the same fields;
#   a TuneIn answer of 20,000 outlines -> audio outlines, against xmllint --noout;
#   HttpDownloadToFile of a 256 MiB file from a loopback server, against curl -o on the same URL.
# Usage: bench/web/run.sh [build folder] [runs]   (defaults /tmp/build-web-bench, 5)
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-/tmp/build-web-bench}
runs=${2:-5}
for tool in jq xmllint curl; do
  command -v $tool >/dev/null || { echo "$tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIREVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target web_bench web_read_bench -j2 >/dev/null

exec /usr/bin/python3 "$src/bench/web/bench.py" "$build/bench/web" "$runs"

#!/bin/sh
# Builds the podcasts benchmark (release, no sanitizers) in its own folder, generates the inputs, and
# times each task against its reference tool in the same run (median of several runs, wall and CPU time
# of the whole process, start-up included on both sides):
#   a feed of 5,000 items with entity-heavy descriptions plus one item whose 4 MB description holds
#   500,000 entities -> episodes, against xmllint --noout;
#   the same feed with one bare <br> (the XML parser rejects it, the scanner reads it), against
#   xmllint --recover --noout;
#   an OPML file of 20,000 named outlines subscribed to in one transaction, against the sqlite3 shell
#   inserting the same rows in one transaction;
#   from a loopback server: three 64 MiB episodes through the download queue at once, against three
#   parallel curl -o runs (and the downloading process's resident set growth), and the feed above
#   fetched into its episode lines, against curl -s URL | xmllint --noout -.
#   gui (on its own): from Enter on that feed's subscription in the real program (release build, under
#   Xvfb with the speech log) to the episode count spoken, against curl -s URL | xmllint --noout -.
# Usage: bench/podcasts/run.sh [build folder] [runs] [all|net|gui]   (defaults /tmp/build-podcasts-bench, 5, all)
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-/tmp/build-podcasts-bench}
runs=${2:-5}
which=${3:-all}
command -v xmllint >/dev/null || { echo "xmllint is missing (scripts/setup installs libxml2-utils)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (scripts/setup installs it)" >&2; exit 1; }

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIREVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target podcasts_bench podcasts_net_bench -j2 >/dev/null

if [ "$which" = gui ]; then
  cmake --build "$build" --target lirevo -j2 >/dev/null
  exec flock /tmp/lirevo-e2e.lock dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" \
    /usr/bin/python3 "$src/bench/podcasts/gui_bench.py" "$build/lirevo" "$runs"
fi
exec /usr/bin/python3 "$src/bench/podcasts/bench.py" "$build/bench/podcasts" "$runs" "$which"

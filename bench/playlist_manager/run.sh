#!/bin/sh
# The Playlist Manager on a playlist of 100,000 local files against a plain GTK 3 program showing the
# same lines in a GtkTreeView (reference_list.c, built here), on one private X display (Xvfb) with a
# private D-Bus session, medians of several rounds (see bench.py for what each figure covers):
#   opening: Ctrl+P to the list's focus event, ours against the plain tree view (target <= 2x);
#   Delete on 10,000 selected lines and Alt+Down on a block of 10,000 lines against one refresh of the
#   list (Delete on one line), target <= 2x each.
# Builds the optimised program (release, no sanitizers) in its own folder.
# Usage: bench/playlist_manager/run.sh [build folder] [rounds]   (defaults /tmp/build-manager-bench, 5)
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-/tmp/build-manager-bench}
runs=${2:-5}
for tool in ffmpeg xdotool xvfb-run dbus-run-session pkg-config cc; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (see scripts/setup)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi, Xlib' 2>/dev/null ||
    { echo "python3-pyatspi and python3-xlib are needed (see scripts/setup)" >&2; exit 1; }

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIREVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target lirevo -j2 >/dev/null
# shellcheck disable=SC2046 # pkg-config's flags are separate words
cc -O2 -Wall -o "$build/reference_list" "$src/bench/playlist_manager/reference_list.c" \
    $(pkg-config --cflags --libs gtk+-3.0)

tmp=$(mktemp -d /tmp/lirevo-manager-bench.XXXXXX)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$tmp"' EXIT INT TERM
# One playable item first (it plays while the manager is open), then 99,999 that need not exist: the
# manager shows names, it opens nothing. Each is named after its first place for type-to-find.
ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=600" \
    -c:a libvorbis "$tmp/t000000.ogg"
/usr/bin/python3 - "$tmp" <<'PY'
import sys
tmp = sys.argv[1]
with open(tmp + "/playlist.m3u", "w", encoding="utf-8") as f:
    f.write(tmp + "/t000000.ogg\n")
    for i in range(1, 100000):
        f.write("/srv/music/Artist %03d/Album %02d/t%06d Song title.ogg\n" % (i % 500, i % 37, i))
PY

dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" \
    /usr/bin/python3 "$src/bench/playlist_manager/bench.py" "$build/lirevo" "$build/reference_list" \
    "$tmp/playlist.m3u" "$tmp" "$runs"

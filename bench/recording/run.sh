#!/bin/sh
# Builds the recording benchmark (release, no sanitizers) in its own folder, generates a 10-minute
# stereo 44.1 kHz signal (tone, pink noise, a two-voice melody) as raw 32-bit floats, and prints for each
# format the median wall time and CPU time (user + system) of the recorder's encoder path against the
# ffmpeg command making the same file from the same raw input (same codec and bitrate), both whole
# processes, rounds interleaved. On a shared machine the CPU time is the steadier of the two.
# Usage: bench/recording/run.sh [build folder]   (default /tmp/build-recording-bench)
# Environment: RUNS (rounds, default 3), BITRATE (kbps, default 192).
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-/tmp/build-recording-bench}
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing: apt-get install ffmpeg" >&2; exit 1; }

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIREVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target recording_bench -j2 >/dev/null

raw="$build/bench-recording-10min.f32"
if [ ! -s "$raw" ]; then
    echo "Generating $raw ..." >&2
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "sine=f=440:d=600:r=44100" \
        -f lavfi -i "anoisesrc=d=600:c=pink:a=0.05:r=44100" \
        -f lavfi -i "aevalsrc='0.2*sin(2*PI*(220+110*floor(mod(t,4)))*t)|0.2*sin(2*PI*(330+55*floor(mod(t,3)))*t)':d=600:s=44100" \
        -filter_complex "[0][1][2]amix=inputs=3:normalize=0,aformat=sample_fmts=flt:channel_layouts=stereo,volume=0.6" \
        -ar 44100 -ac 2 -f f32le "$raw.tmp"
    mv "$raw.tmp" "$raw"
fi

RUNS=${RUNS:-3} BITRATE=${BITRATE:-192} \
    /usr/bin/python3 - "$build/bench/recording/recording_bench" "$raw" "$build" <<'PY'
import json, os, statistics, subprocess, sys, time

bench, raw, build = sys.argv[1:4]
runs = max(1, int(os.environ["RUNS"]))
kbps = os.environ["BITRATE"]
null = subprocess.DEVNULL
# format number, extension, ffmpeg's arguments for the same file
formats = [
    (0, "wav", ["-c:a", "pcm_s16le", "-rf64", "auto"]),
    (1, "mp3", ["-c:a", "libmp3lame", "-b:a", kbps + "k"]),
    (2, "ogg", ["-c:a", "libvorbis", "-b:a", kbps + "k"]),
    (3, "flac", ["-c:a", "flac", "-sample_fmt", "s16"]),
]

def timed(cmd):
    """(wall seconds, CPU seconds) of the whole process."""
    start = time.perf_counter()
    child = subprocess.Popen(cmd, stdout=null, stderr=null, stdin=null)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise SystemExit("failed: %s" % " ".join(cmd))
    return wall, usage.ru_utime + usage.ru_stime

audio_seconds = os.path.getsize(raw) / (44100 * 2 * 4)
print("%-6s %9s %9s %7s %9s %9s %7s %8s %9s" % ("format", "ours s", "ffmpeg s", "ratio", "ours CPU", "ffm CPU",
                                                  "ratio", "ours MB", "ffmpeg MB"))
for number, ext, args in formats:
    ours_out = os.path.join(build, "bench-ours." + ext)
    ref_out = os.path.join(build, "bench-ffmpeg." + ext)
    ours, ref = [], []
    for _ in range(runs):
        ours.append(timed([bench, str(number), kbps, raw, ours_out]))
        ref.append(timed(["ffmpeg", "-nostdin", "-y", "-f", "f32le", "-ar", "44100", "-ac", "2", "-i", raw, *args,
                          ref_out]))
    o, r = (statistics.median(t[0] for t in x) for x in (ours, ref))
    oc, rc = (statistics.median(t[1] for t in x) for x in (ours, ref))
    # ratio = throughput ours / throughput ffmpeg (above 1: ours is faster)
    print("%-6s %9.2f %9.2f %6.2fx %9.2f %9.2f %6.2fx %8.1f %9.1f" % (
        ext, o, r, r / o, oc, rc, rc / oc, os.path.getsize(ours_out) / 1e6, os.path.getsize(ref_out) / 1e6))
print("audio: %.0f s of stereo 44.1 kHz; medians of %d rounds" % (audio_seconds, runs))
PY

#!/bin/sh
# Builds the online-video benchmark (release, no sanitizers) in its own folder and times, in the same
# run (median of several runs):
#   the runner on a shell stand-in printing a version, against the stand-in run directly (in the same
#   process, posix_spawn + waitpid, as hyperfine -N runs it);
#   a 5,000-line flat-playlist answer (about 6 MB) read into results, against jq -r '.id,.title'
#   reading the same file (whole processes, start-up included on both sides; wall and CPU time).
# Usage: bench/youtube/run.sh [build folder] [runs]   (defaults /tmp/build-youtube-bench, 5)
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-/tmp/build-youtube-bench}
runs=${2:-5}
command -v jq >/dev/null || { echo "jq is missing (scripts/setup installs it)" >&2; exit 1; }
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIREVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target youtube_bench -j2 >/dev/null
exec /usr/bin/python3 - "$build/bench/youtube/youtube_bench" "$runs" <<'PY'
import json, os, random, resource, statistics, subprocess, sys, tempfile, time
bench, runs = sys.argv[1], int(sys.argv[2])
work = tempfile.mkdtemp(prefix="lirevo-youtube-bench-")
stand_in = os.path.join(work, "yt-dlp")
with open(stand_in, "w") as f:
    f.write("#!/bin/sh\necho 2024.08.06\n")
os.chmod(stand_in, 0o755)

rng = random.Random(3)
def word(n=8):
    return "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(n))
answer = os.path.join(work, "search.jsonl")
with open(answer, "w") as f:
    for i in range(5000):
        vid = "".join(rng.choice("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") for _ in range(11))
        entry = {"_type": "url", "ie_key": "Youtube", "id": vid, "url": "https://www.youtube.com/watch?v=" + vid,
                 "title": f"{word().title()} \u00e9t\u00e9 \"{word()}\" {i}", "description": " ".join(word() for _ in range(12)),
                 "duration": rng.randint(30, 7200) + 0.0, "channel_id": "UC" + word(22), "channel": word().title(),
                 "channel_url": "https://www.youtube.com/channel/UC" + word(22), "uploader": word().title(),
                 "thumbnails": [{"url": f"https://i.ytimg.com/vi/{vid}/hq{k}.jpg?sqp={word(30)}", "height": 94 * k,
                                 "width": 168 * k} for k in range(1, 5)],
                 "view_count": rng.randint(0, 10**8), "live_status": None, "channel_is_verified": None,
                 "__x_forwarded_for_ip": None, "webpage_url": "https://www.youtube.com/watch?v=" + vid,
                 "original_url": "https://www.youtube.com/watch?v=" + vid, "webpage_url_basename": "watch",
                 "extractor": "youtube", "extractor_key": "Youtube", "playlist": "ytsearch5000:x",
                 "playlist_id": "x", "playlist_title": None, "playlist_index": i + 1, "n_entries": 5000,
                 "duration_string": None, "epoch": 1723000000}
        f.write(json.dumps(entry) + "\n")
print("answer: %.1f MB, 5000 lines" % (os.path.getsize(answer) / 1e6))

ours_run, direct_run = [], []
for _ in range(runs):
    a, b = map(float, subprocess.run([bench, "run", "50", stand_in], capture_output=True, text=True, check=True).stdout.split())
    ours_run.append(a); direct_run.append(b)

def cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime
def timed(cmd):
    start, start_cpu = time.perf_counter(), cpu()
    out = subprocess.run(cmd, capture_output=True, check=True).stdout
    return time.perf_counter() - start, cpu() - start_cpu, out
ours_parse, jq_parse, ours_cpu, jq_cpu = [], [], [], []
for _ in range(runs):
    t, c, out = timed([bench, "parse", answer]); ours_parse.append(t); ours_cpu.append(c)
    assert out.strip() == b"5000", out
    t, c, _ = timed(["jq", "-r", ".id,.title", answer])
    jq_parse.append(t); jq_cpu.append(c)
m = statistics.median
print("runner per call:   ours %7.0f us   stand-in direct %7.0f us   ratio %.2f" % (m(ours_run), m(direct_run), m(ours_run) / m(direct_run)))
print("answer -> results: ours %7.1f ms   jq -r .id,.title %7.1f ms   ratio %.2f (below 1: faster)" % (
    m(ours_parse) * 1e3, m(jq_parse) * 1e3, m(ours_parse) / m(jq_parse)))
print("  CPU (user+sys):  ours %7.1f ms   jq -r .id,.title %7.1f ms   ratio %.2f" % (
    m(ours_cpu) * 1e3, m(jq_cpu) * 1e3, m(ours_cpu) / m(jq_cpu)))
PY

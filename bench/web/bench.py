#!/usr/bin/env python3
"""Generates the web benchmark's inputs and times web_read_bench against jq and xmllint, web_bench against
curl -o, in the same run. Called by run.sh: bench.py FOLDER_OF_THE_TWO RUNS. Wall time and peak memory
(GNU time's maximum resident size) of each whole process, start-up included on both sides; each side's
start-up alone (the same program with nothing to read) is printed beside it. Median of RUNS runs."""

import http.server, json, os, random, shutil, statistics, subprocess, sys, tempfile, threading, time

work = tempfile.mkdtemp(prefix="lirevo-web-bench-")
rng = random.Random(7)

def word(n=8):
    return "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(n))

def stations_json(path, count=20000):
    items = []
    for i in range(count):
        name = f"{word().title()} Radio {i} \u00e9 \"live\""
        url = f"http://stream{i % 97}.example.org:8000/{word()}/live.mp3"
        items.append({
            "stationuuid": f"{rng.getrandbits(128):032x}",
            "serveruuid": None, "name": name, "url": url, "url_resolved": url if i % 5 else "",
            "homepage": f"https://{word()}.example.org/", "favicon": "",
            "tags": ",".join(word(5) for _ in range(4)), "country": "Fran\u00e7e" if i % 3 else "Germany",
            "countrycode": "FR", "iso_3166_2": None, "state": word(), "language": "french,english",
            "languagecodes": "fr,en", "votes": rng.randint(0, 9000),
            "lastchangetime_iso8601": "2024-05-01T10:11:12Z",
            "codec": "MP3", "bitrate": rng.choice([64, 128, 192, 320]), "hls": 0, "lastcheckok": 1,
            "lastchecktime_iso8601": "2024-05-02T10:11:12Z",
            "clickcount": rng.randint(0, 99999), "clicktrend": rng.randint(-50, 50), "ssl_error": 0,
            "geo_lat": round(rng.uniform(-90, 90), 4), "geo_long": None, "has_extended_info": False,
        })
    with open(path, "w") as f:
        json.dump(items, f)   # json.dump escapes non-ASCII as \u00e9 and "/" stays plain, as the service does

def tunein_opml(path, count=20000):
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?><opml version="1"><head><title>Search Results</title>'
                '<status>200</status></head><body>')
        for i in range(count):
            sid = f"s{100000 + i}"
            f.write(f'<outline type="audio" text="{word().title()} FM &amp; {word()}" '
                    f'URL="http://opml.radiotime.com/Tune.ashx?id={sid}&amp;formats=aac,mp3" bitrate="128" '
                    f'reliability="{rng.randint(50, 99)}" guide_id="{sid}" subtext="{word().title()} - {word()}" '
                    f'genre_id="g{rng.randint(1, 99)}" formats="mp3" item="station" '
                    f'image="http://cdn.example.com/{sid}q.png"/>\n')
        f.write("</body></opml>")

def measure(argv):
    # GNU time forks the command from its own small process: a child of this (larger) interpreter
    # would report the interpreter's resident size as its own peak.
    report = os.path.join(work, "time.txt")
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", report] + argv,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit(f"failed: {' '.join(argv)}")
    user, system, peak = open(report).read().split()[-3:]
    return elapsed, float(user) + float(system), int(peak) / 1024.0   # seconds, CPU seconds, MiB

# (median wall s, min wall s, median CPU s, median peak MiB). On a shared machine the wall clock
# counts the other loads' time too; the CPU time (user + system) is what the process itself spent.
def series(argv, runs, before=None):
    walls, cpus, peaks = [], [], []
    for _ in range(runs):
        if before:
            before()
        wall, cpu, peak = measure(argv)
        walls.append(wall)
        cpus.append(cpu)
        peaks.append(peak)
    return statistics.median(walls), min(walls), statistics.median(cpus), statistics.median(peaks)


def row(label, stats):
    med, lo, cpu, peak = stats
    print(f"  {label:34s} wall median {med:6.3f} s  min {lo:6.3f} s  cpu median {cpu:6.3f} s  peak {peak:6.1f} MiB")


def ratio(ref, ours):
    """Speed of ours over ref, by wall and by CPU medians."""
    return ref[0] / ours[0], ref[2] / max(ours[2], 0.001)


class Verdicts:
    ok = True

    def check(self, text, passed):
        self.ok = self.ok and passed
        print(f"  {text} -> {'PASS' if passed else 'FAIL'}")


class Quiet(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=work, **k)

    def log_message(self, *a):
        pass


def main(folder, runs):
    bench = os.path.join(folder, "web_bench")
    reader = os.path.join(folder, "web_read_bench")
    v = Verdicts()
    stations = os.path.join(work, "stations.json")
    stations_json(stations)
    opml = os.path.join(work, "search.opml")
    tunein_opml(opml)
    print(f"\nInputs: {os.path.getsize(stations) / 1e6:.1f} MB of stations, "
          f"{os.path.getsize(opml) / 1e6:.1f} MB of outlines; {runs} runs each")

    tiny = os.path.join(work, "tiny.xml")
    with open(tiny, "w") as f:
        f.write("<opml/>")

    ours = series([reader, "stations", stations], runs)
    jq = series(["jq", "-c", ".[] | [.name, (if .url_resolved == \"\" then .url else .url_resolved end), "
                 ".country, .codec, .bitrate]", stations], runs)
    print("\n20,000 stations into search results")
    row("web_read_bench (streamed JSON)", ours)
    row("jq, the same five fields", jq)
    row("  start-up: web_read_bench idle", series([reader, "idle"], runs))
    row("  start-up: jq -n empty", series(["jq", "-n", "empty"], runs))
    # jq also writes its results out, which the readers do not: its parse alone, for comparison.
    row("  jq length (parse, no output)", series(["jq", "length", stations], runs))
    wall, cpu = ratio(jq, ours)
    v.check(f"throughput {wall:.1f} x jq by wall, {cpu:.1f} x by CPU (target at least 4 x)", min(wall, cpu) >= 4)
    v.check(f"peak {ours[3]:.1f} MiB against jq's {jq[3]:.1f} MiB (target below)", ours[3] < jq[3])

    ours = series([reader, "outlines", opml], runs)
    ref = series(["xmllint", "--noout", opml], runs)
    print("\n20,000 outlines into audio outlines")
    row("web_read_bench (XML parser)", ours)
    row("xmllint --noout", ref)
    row("  start-up: xmllint --noout <opml/>", series(["xmllint", "--noout", tiny], runs))
    wall, cpu = ratio(ref, ours)
    v.check(f"throughput {wall:.1f} x xmllint by wall, {cpu:.1f} x by CPU (target at least 5 x)", min(wall, cpu) >= 5)

    payload = os.path.join(work, "payload.bin")
    with open(payload, "wb") as f:
        block = os.urandom(1 << 20)
        for _ in range(256):
            f.write(block)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_port}/payload.bin"
    dest = os.path.join(work, "out.bin")

    def clean():
        for p in (dest, dest + ".part"):
            if os.path.exists(p):
                os.remove(p)

    baseline = series([bench, "idle"], runs)
    ours = series([bench, "download", url, dest], runs, before=clean)
    if os.path.getsize(dest) != 256 << 20:
        raise SystemExit("download incomplete")
    ref = series(["curl", "-s", "--noproxy", "*", "-o", dest, url], runs, before=clean)
    # The download is flushed to disk before it counts; curl -o leaves the file in the page cache.
    durable = series(["sh", "-c", 'curl -s --noproxy "*" -o "$1" "$2" && sync "$1"', "sh", dest, url], runs,
                     before=clean)
    server.shutdown()
    print("\nHttpDownloadToFile of 256 MiB from loopback")
    row("web_bench download", ours)
    row("curl -o", ref)
    row("curl -o, then sync of the file", durable)
    row("web_bench idle (memory baseline)", baseline)
    wall, cpu = ratio(ref, ours)
    v.check(f"throughput {wall:.2f} x curl -o by wall, {cpu:.2f} x by CPU (target at least 0.8 x)",
            min(wall, cpu) >= 0.8)
    print(f"  (against curl -o and a sync of the file: {durable[0] / ours[0]:.2f} x by wall)")
    v.check(f"peak grows by {ours[3] - baseline[3]:.1f} MiB (target below 16 MiB)", ours[3] - baseline[3] < 16)
    return v.ok


if __name__ == "__main__":
    try:
        passed = main(sys.argv[1], int(sys.argv[2]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if passed else 1)

#!/usr/bin/env python3
"""Generates the podcasts benchmark's feeds and times podcasts_bench against xmllint in the same run.
Also times an OPML import of 20,000 outlines against the sqlite3 shell inserting the same rows, and,
against a loopback HTTP server (sendfile, started here), three 64 MiB episodes through the download
queue against three parallel curl -o runs, and the 5,000-item feed fetched into its episode lines
against curl piped into xmllint --noout.
Called by run.sh: bench.py FOLDER RUNS [all|net]. Wall time and CPU time (user + system, GNU time) of
each whole process, start-up included on both sides. Median of RUNS runs."""

import http.server, os, random, shutil, statistics, subprocess, sys, tempfile, threading, time

work = tempfile.mkdtemp(prefix="lirevo-podcasts-bench-")
rng = random.Random(11)


def word(n=7):
    return "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(n))


# An escaped HTML description, as feeds write them: every tag an entity pair, ampersands, accents as
# references.
def description(words):
    parts = ["&lt;p&gt;"]
    for i in range(words):
        parts.append(word(rng.randint(3, 9)))
        if i % 6 == 5:
            parts.append("&amp;")
        if i % 9 == 8:
            parts.append("caf&#233; &#x201C;q&#x201D;")
        if i % 25 == 24:
            parts.append("&lt;/p&gt;&lt;p&gt;&lt;a href=&quot;https://example.org/?a=1&amp;amp;b=2&quot;&gt;link&lt;/a&gt;")
    parts.append("&lt;/p&gt;")
    return " ".join(parts)


def feed(path, items=5000, broken=False):
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0" '
                'xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd" '
                'xmlns:podcast="https://podcastindex.org/namespace/1.0">\n<channel>\n'
                '<title>Bench &amp; Show</title><link>https://example.org/</link>\n'
                '<image><url>https://example.org/i.png</url><title>Logo</title></image>\n')
        for i in range(items):
            text = description(95)
            if broken and i == items // 2:
                text += " one<br>two"
            f.write(f"<item><title>Episode {i}: {word().title()} &amp; {word()}</title>\n"
                    f"<description>{text}</description>\n"
                    f"<pubDate>Mon, 02 Jan 2006 15:04:05 GMT</pubDate><guid isPermaLink=\"false\">id-{i}</guid>\n"
                    f"<itunes:duration>{rng.randint(0, 2)}:{rng.randint(0, 59):02d}:{rng.randint(0, 59):02d}</itunes:duration>\n"
                    f"<enclosure url=\"https://cdn.example.org/e/{i}.mp3?a=1&amp;b=2\" length=\"{rng.randint(1, 10**8)}\" "
                    f"type=\"audio/mpeg\"/>\n"
                    f"<podcast:chapters url=\"/chapters/{i}.json\" type=\"application/json+chapters\"/></item>\n")
        # The large one: 4 MB of description holding 500,000 entities.
        unit = ["x &amp; ", "&lt;b&gt;", "&#233;&#x41;"]
        big = []
        size = 0
        count = 0
        while count < 500000:
            piece = unit[count % 3]
            big.append(piece)
            count += 2 if piece != "x &amp; " else 1
            size += len(piece)
        filler = 4_000_000 - size
        if filler > 0:
            big.append(" " + "y" * (filler - 1))
        f.write("<item><title>Large</title><description>" + "".join(big) + "</description>"
                "<enclosure url=\"https://cdn.example.org/large.mp3\"/></item>\n")
        f.write("</channel>\n</rss>\n")


def opml(path, script, count=20000):
    rows = []
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<opml version="2.0">\n  <head>\n'
                '    <title>Subscriptions</title>\n  </head>\n  <body>\n')
        for i in range(count):
            name = f"{word().title()} &amp; {word()} {i}"
            url = f"https://feeds{i % 50}.example.org/{word()}/{i}.xml?a=1&amp;b=2"
            f.write(f'    <outline type="rss" text="{name}" xmlUrl="{url}"/>\n')
            rows.append((name.replace("&amp;", "&"), url.replace("&amp;", "&")))
        f.write("  </body>\n</opml>\n")
    with open(script, "w") as f:
        f.write("BEGIN;\n")
        for name, url in rows:
            q = lambda t: "'" + t.replace("'", "''") + "'"
            f.write("INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated, sort_order) "
                    f"VALUES ({q(name)}, {q(url)}, '', 1700000000, 0);\n")
        f.write("COMMIT;\n")


SCHEMA = ("CREATE TABLE IF NOT EXISTS podcast_subscriptions (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT "
          "NOT NULL,  feed_url TEXT NOT NULL UNIQUE,  image_url TEXT,  last_updated INTEGER NOT NULL, "
          "sort_order INTEGER DEFAULT 0);")


def measure(argv):
    report = os.path.join(work, "time.txt")
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", report] + argv,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit(f"failed: {' '.join(argv)}")
    user, system, peak = open(report).read().split()[-3:]
    return elapsed, float(user) + float(system), int(peak) / 1024.0


def summary(samples):
    walls, cpus, peaks = zip(*samples)
    return statistics.median(walls), min(walls), statistics.median(cpus), statistics.median(peaks)


def series(argv, runs):
    return summary([measure(argv) for _ in range(runs)])


# Runs the two commands in turn, so a load that comes and goes on a shared machine falls on both alike.
def paired(ours_argv, ref_argv, runs):
    ours, ref = [], []
    for _ in range(runs):
        ours.append(measure(ours_argv))
        ref.append(measure(ref_argv))
    return summary(ours), summary(ref)


def row(label, stats):
    med, lo, cpu, peak = stats
    print(f"  {label:36s} wall median {med:6.3f} s  min {lo:6.3f} s  cpu median {cpu:6.3f} s  peak {peak:6.1f} MiB")


class FileServer:
    """http://127.0.0.1:port/NAME serves the file NAME of the folder, its body through sendfile so the
    server costs little and the same for both sides. One thread per connection."""

    def __init__(self, folder):
        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def copyfile(self, source, outputfile):
                size = os.fstat(source.fileno()).st_size
                offset = 0
                while offset < size:
                    sent = os.sendfile(self.connection.fileno(), source.fileno(), offset, size - offset)
                    if sent == 0:
                        break
                    offset += sent

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, name):
        return "http://127.0.0.1:%d/%s" % (self.server.server_port, name)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def compare(label, ours, ref, ref_label, target, cpu_target=None):
    print(f"\n{label}")
    row("ours", ours)
    row(ref_label, ref)
    wall = ours[0] / ref[0]
    cpu = ours[2] / max(ref[2], 0.001)
    cpu_target = cpu_target or target
    passed = wall <= target and cpu <= cpu_target
    print(f"  ours / reference: {wall:.2f} by wall (target at most {target:.1f}), {cpu:.2f} by CPU "
          f"(target at most {cpu_target:.1f}) -> {'PASS' if passed else 'FAIL'}")
    return passed


def network(folder, runs, good):
    net = os.path.join(folder, "podcasts_net_bench")
    served = os.path.join(work, "served")
    os.mkdir(served)
    names = []
    for i in range(3):
        names.append(f"episode{i}.mp3")
        with open(os.path.join(served, names[-1]), "wb") as f:
            for _ in range(64):
                f.write(os.urandom(1 << 20))
    shutil.copy(good, os.path.join(served, "feed.xml"))
    server = FileServer(served)
    ok = True
    try:
        urls = [server.url(n) for n in names]
        ours, ref, synced, growth = [], [], [], []
        for i in range(runs):
            target = os.path.join(work, f"ours{i}")
            os.mkdir(target)
            report = os.path.join(work, "net.txt")
            ours.append(measure(["sh", "-c", f'exec "$0" download "$1" "$2" "$3" "$4" > "{report}"', net, target]
                                + urls))
            line = open(report).read().strip()
            growth.append(float(line.split("grew ")[1].split(" MiB")[0]))
            shutil.rmtree(target)
            target = os.path.join(work, f"curl{i}")
            os.mkdir(target)
            ref.append(measure(["sh", "-c", 'curl -s -o "$0/a" "$1" & curl -s -o "$0/b" "$2" & '
                                'curl -s -o "$0/c" "$3" & wait', target] + urls))
            shutil.rmtree(target)
            # The queue makes each file durable before giving it its name; curl does not. For scale:
            # curl followed by sync on its file.
            target = os.path.join(work, f"synced{i}")
            os.mkdir(target)
            synced.append(measure(["sh", "-c", 'for n in 1 2 3; do eval u=\\$$n; '
                                   '(curl -s -o "$0/$n" "$u" && sync "$0/$n") & done; wait', target] + urls))
            shutil.rmtree(target)
        print(f"\n  download queue: {line}")
        ok = compare("Three 64 MiB episodes at once from a loopback server", summary(ours), summary(ref),
                     "three parallel curl -o", 1.2, 1.5) and ok
        row("for scale: curl -o, then sync FILE", summary(synced))
        median_growth = statistics.median(growth)
        passed = median_growth <= 16
        ok = ok and passed
        print(f"  resident set growth of the downloading process: median {median_growth:.1f} MiB, max "
              f"{max(growth):.1f} MiB (target at most 16) -> {'PASS' if passed else 'FAIL'}")

        url = server.url("feed.xml")
        print("\n  " + subprocess.run([net, "feed", url], capture_output=True, text=True).stdout.strip())
        ours, ref = paired([net, "feed", url], ["sh", "-c", 'curl -s "$0" | xmllint --noout -', url], runs)
        ok = compare("The 5,000-item feed fetched into its episode lines", ours, ref,
                     "curl -s URL | xmllint --noout -", 3.0) and ok
    finally:
        server.close()
    return ok


def main(folder, runs, which="all"):
    bench = os.path.join(folder, "podcasts_bench")
    ok = True
    good = os.path.join(work, "feed.xml")
    broken = os.path.join(work, "broken.xml")
    feed(good)
    if which == "net":
        ok = network(folder, runs, good)
        shutil.rmtree(work, ignore_errors=True)
        return 0 if ok else 1
    rng.seed(11)
    feed(broken, broken=True)
    print(f"\nInputs: {os.path.getsize(good) / 1e6:.1f} MB feed (5,000 items + one of 4 MB); {runs} runs each")
    print("  " + subprocess.run([bench, "feed", good], capture_output=True, text=True).stdout.strip())
    print("  broken: " + subprocess.run([bench, "feed", broken], capture_output=True, text=True).stdout.strip())

    for label, path, ref_argv, target in [
            ("Valid feed into episodes", good, ["xmllint", "--noout", good], 1.0),
            ("Feed with a bare <br> into episodes (scanner)", broken, ["xmllint", "--recover", "--noout", broken], 2.0)]:
        ours, ref = paired([bench, "feed", path], ref_argv, runs)
        print(f"\n{label}")
        row("podcasts_bench", ours)
        row(" ".join(ref_argv[:-1]), ref)
        wall = ours[0] / ref[0]
        cpu = ours[2] / max(ref[2], 0.001)
        passed = max(wall, cpu) <= target
        ok = ok and passed
        print(f"  ours / reference: {wall:.2f} by wall, {cpu:.2f} by CPU (target at most {target:.1f}) -> "
              f"{'PASS' if passed else 'FAIL'}")
    row("start-up: podcasts_bench idle", series([bench, "idle"], runs))

    # 20,000 named outlines: read and subscribed to in one transaction in a new store, against the
    # sqlite3 shell inserting the same rows in one transaction into the same table (made beforehand).
    outlines = os.path.join(work, "subscriptions.opml")
    script = os.path.join(work, "insert.sql")
    opml(outlines, script)
    ours, ref = [], []
    for i in range(runs):
        folder = os.path.join(work, f"store{i}")
        os.mkdir(folder)
        ours.append(measure([bench, "import", outlines, folder]))
        db = os.path.join(work, f"shell{i}.db")
        subprocess.run(["sqlite3", db, SCHEMA], check=True)
        ref.append(measure(["sqlite3", db, f".read {script}"]))
    ours, ref = summary(ours), summary(ref)
    print("\nImporting 20,000 named outlines")
    row("podcasts_bench import (new store)", ours)
    row("sqlite3 shell, one transaction", ref)
    wall = ours[0] / ref[0]
    cpu = ours[2] / max(ref[2], 0.001)
    passed = max(wall, cpu) <= 2.0
    ok = ok and passed
    print(f"  ours / reference: {wall:.2f} by wall, {cpu:.2f} by CPU (target at most 2.0) -> "
          f"{'PASS' if passed else 'FAIL'}")
    ok = network(folder, runs, good) and ok
    shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else "all"))

#!/usr/bin/env python3
"""From Enter on a subscription of 5,000 items (plus the 4 MB one) in the Podcasts dialog to "N episodes"
spoken, in the real program (a release build) under Xvfb with the speech log, against
curl -s URL | xmllint --noout - on the same loopback URL, in the same run, turn about.
Called by run.sh gui: gui_bench.py PROGRAM RUNS (under dbus-run-session and xvfb-run)."""

import os, re, sqlite3, statistics, subprocess, sys, time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "e2e"))
import bench  # noqa: E402  (the feed generator and the file server)
from lirevo_harness import Player, wait_until, xdotool  # noqa: E402


def dialog_shown(title):
    return xdotool("search", "--onlyvisible", "--name", "^%s$" % title, check=False).stdout.split()


def main(program, runs):
    served = os.path.join(bench.work, "served")
    os.mkdir(served)
    bench.feed(os.path.join(served, "feed.xml"))
    server = bench.FileServer(served)
    url = server.url("feed.xml")
    ours, ref = [], []
    try:
        with Player(program) as p:
            p.start()
            if p.close() != 0:
                raise SystemExit("the program did not start and end cleanly")
            with sqlite3.connect(os.path.join(p.program_dir, "Lirevo.db")) as db:
                db.execute("INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated, sort_order) "
                           "VALUES ('Bench', ?, '', 1700000000, 0)", (url,))
            p.start()
            expected = None
            for _ in range(runs):
                p.key("ctrl+shift+p")
                if not wait_until(lambda: dialog_shown("Podcasts"), timeout=20):
                    raise SystemExit("the Podcasts dialog did not open")
                time.sleep(1.0)  # its first layout and focus
                before = len(p.spoken())
                start = time.perf_counter()
                xdotool("key", "Return")
                said = wait_until(lambda: [s for s in p.spoken()[before:] if re.fullmatch(r"\d+ episodes", s)],
                                  timeout=60, interval=0.002)
                elapsed = time.perf_counter() - start
                if not said:
                    raise SystemExit("no episode count was spoken: %r" % p.spoken()[before:])
                expected = said[0]
                ours.append(elapsed)
                xdotool("key", "Escape")
                wait_until(lambda: not dialog_shown("Podcasts"), timeout=20)
                time.sleep(0.5)
                start = time.perf_counter()
                subprocess.run(["sh", "-c", 'curl -s "$0" | xmllint --noout -', url], check=True)
                ref.append(time.perf_counter() - start)
            p.close()
    finally:
        server.close()
    print(f"\nFrom Enter on the subscription to \"{expected}\" spoken ({runs} runs, turn about)")
    print(f"  {os.path.basename(os.path.dirname(program)):32s}  median {statistics.median(ours):6.3f} s  min {min(ours):6.3f} s")
    print(f"  curl -s URL | xmllint --noout -   median {statistics.median(ref):6.3f} s  min {min(ref):6.3f} s")
    ratio = statistics.median(ours) / statistics.median(ref)
    print(f"  ours / reference: {ratio:.2f} by wall (target at most 3.0) -> {'PASS' if ratio <= 3 else 'FAIL'}")
    return 0 if ratio <= 3 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2])))

"""The speech-dispatcher driver speaks through a real (private) speech-dispatcher.

usage: speechd_driver_test.py <path of speechd_say>
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.environ.get("LIREVO_E2E_DIR", os.path.join(os.path.dirname(__file__), "..", "e2e")))
from speechd_fixture import PrivateSpeechDispatcher  # noqa: E402

SAY = sys.argv[1]
failures = []


def run_say(env, text, timeout_ms=15000):
    started = time.monotonic()
    proc = subprocess.run([SAY, text, str(timeout_ms)], env=env, capture_output=True, text=True,
                          timeout=timeout_ms / 1000 + 15)
    return proc, time.monotonic() - started


def check(label, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + label + (" -- " + detail if detail and not condition else ""))
    if not condition:
        failures.append(label)


def child_env(sd):
    env = dict(os.environ)
    env.pop("LIREVO_SPEECH_LOG", None)
    env.update(sd.env)
    return env


TEXT = "Volume 50%, playing: L'été indien\nline two"

# 1. A server that is already running.
with tempfile.TemporaryDirectory(prefix="lsd") as tmp:
    with PrivateSpeechDispatcher(tmp) as sd:
        proc, took = run_say(child_env(sd), TEXT)
        check("running server: delivered", proc.returncode == 0, proc.stdout + proc.stderr)
        check("running server: text in the module's file", sd.wait_said(TEXT, timeout=10), repr(sd.spoken_raw()))

# 2. No server yet: libspeechd autospawns this fixture's one (SPEECHD_CMD).
with tempfile.TemporaryDirectory(prefix="lsd") as tmp:
    with PrivateSpeechDispatcher(tmp, start=False) as sd:
        proc, took = run_say(child_env(sd), "autospawned hello")
        check("autospawn: delivered", proc.returncode == 0, proc.stdout + proc.stderr)
        check("autospawn: text in the module's file", sd.wait_said("autospawned hello", timeout=10),
              repr(sd.spoken_raw()))

# 3. No server and none can start: unavailable, quickly, and the program exits.
with tempfile.TemporaryDirectory(prefix="lsd") as tmp:
    env = dict(os.environ)
    env.pop("LIREVO_SPEECH_LOG", None)
    env["SPEECHD_ADDRESS"] = "unix_socket:" + os.path.join(tmp, "nothing.sock")
    env["SPEECHD_CMD"] = "/bin/false"
    proc, took = run_say(env, "nobody hears this", timeout_ms=2000)
    check("no server: reported unavailable", proc.returncode == 2, proc.stdout + proc.stderr)
    check("no server: gives up in bounded time", took < 10, "%.1f s" % took)

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)

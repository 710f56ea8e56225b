"""Updates and file types: the automatic check three seconds after start-up finds a newer release on a
loopback https release server (its certificate made here, trusted through LIREVO_CA_FILE) and says so;
Check for Updates in the Help menu says when there is none, and when the server cannot be trusted;
with RegisterFileTypes on, the start writes the desktop entry and the default applications. While an
accepted update downloads, its progress window is read (gauge, description) and Escape cancels it."""

import http.server
import os
import platform
import shutil
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

from atspi_tree import lint, top_window, walk
from dialog_table import SERVED_DIALOGS
from lirevo_harness import Player, wait_until, xdotool
from test_layout import clipped

BINARY = os.environ["LIREVO_BINARY"]


def archive_name(tag):
    return "lirevo-%s-linux-%s.tar.gz" % (tag, platform.machine())


def release_answer(tag, notes="Notes", base="https://127.0.0.1/dl/"):
    machine = platform.machine()
    assets = [(archive_name(tag.lstrip("v")), base + archive_name(tag.lstrip("v"))),
              ("SHA256SUMS", base + "SHA256SUMS"), ("SHA256SUMS.minisig", base + "SHA256SUMS.minisig")]
    items = ",".join('{"name":"%s","browser_download_url":"%s"}' % a for a in assets)
    return ('[{"tag_name":"%s","body":"%s","assets":[%s]}]' % (tag, notes, items)).encode()


def answer_offer(key):
    """Presses key in the update offer once its window is shown and focused."""
    windows = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^Update Available$",
                                         check=False).stdout.split(), timeout=60)
    if not windows:
        raise AssertionError("the offer was not shown")
    xdotool("windowactivate", "--sync", windows[0], check=False)
    time.sleep(0.5)
    xdotool("key", key)


class ReleaseServer:
    """https://127.0.0.1:port/repos/brenwick/Lirevo/releases answers self.answer."""

    def __init__(self, folder):
        self.cert = os.path.join(folder, "cert.pem")
        key = os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", self.cert], check=True, capture_output=True)
        self.answer = b"[]"
        self.files = {}
        self.held = set()  # names sent half, the rest once `release` is set
        self.release = threading.Event()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == "/repos/brenwick/Lirevo/releases":
                    body, status = outer.answer, 200
                elif self.path.startswith("/dl/") and self.path[4:] in outer.files:
                    body, status = outer.files[self.path[4:]], 200
                else:
                    body, status = b"missing", 404
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if self.path[4:] in outer.held:
                    half = len(body) // 2
                    self.wfile.write(body[:half])
                    self.wfile.flush()
                    outer.release.wait(120)
                    body = body[half:]
                try:
                    self.wfile.write(body)
                except OSError:
                    pass  # the client went

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.host = "127.0.0.1:%d" % self.server.server_port
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()


class Updates(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="lirevo-release-", dir=os.environ.get("LIREVO_E2E_TMP"))
        self.server = ReleaseServer(self.folder)

    def tearDown(self):
        self.server.close()

    def player(self, settings, trusted=True):
        p = Player(BINARY, extra_env={"LIREVO_CA_FILE": self.server.cert} if trusted else None)
        with open(p.settings_path, "w", encoding="utf-8") as f:
            f.write("[Update]\nReleaseApiHost=%s\n%s" % (self.server.host, settings))
        return p

    def test_the_automatic_check_offers_a_newer_release(self):
        self.server.answer = release_answer("v99.1")
        with self.player("[Playback]\nCheckForUpdates=1\n") as p:
            p.start()
            # Generous: on a loaded machine the sanitised build takes its time to start and connect.
            p.wait_for_speech("Update available. 99.1", timeout=60)
            self.assertTrue(wait_until(lambda: "Latest version: 99.1" in p.log_text(), timeout=10), p.log_text())
            answer_offer("Escape")  # No: nothing is downloaded
            time.sleep(0.5)
            self.assertEqual(p.close(), 0)

    def test_an_accepted_update_is_verified_swapped_in_and_started(self):
        tag = "99.1"
        folder = self.folder
        subprocess.run(["minisign", "-G", "-W", "-p", "pub", "-s", "sec"], cwd=folder, check=True,
                       capture_output=True)
        with open(os.path.join(folder, "pub")) as f:
            public_key = f.read().split()[-1]
        marker = os.path.join(folder, "new-program-started")
        tree = os.path.join(folder, "tree", "lirevo-" + tag)
        os.makedirs(tree)
        with open(os.path.join(tree, "lirevo"), "w") as f:
            f.write("#!/bin/sh\necho started > '%s'\n" % marker)
        os.chmod(os.path.join(tree, "lirevo"), 0o755)
        archive = os.path.join(folder, archive_name(tag))
        subprocess.run(["tar", "-czf", archive, "-C", os.path.join(folder, "tree"), "lirevo-" + tag], check=True)
        digest = subprocess.run(["sha256sum", archive_name(tag)], cwd=folder, check=True, capture_output=True,
                                text=True).stdout
        with open(os.path.join(folder, "SHA256SUMS"), "w") as f:
            f.write(digest)
        subprocess.run(["minisign", "-S", "-s", "sec", "-m", "SHA256SUMS", "-t", "lirevo " + tag], cwd=folder,
                       check=True, capture_output=True)
        for name in (archive_name(tag), "SHA256SUMS", "SHA256SUMS.minisig"):
            with open(os.path.join(folder, name), "rb") as f:
                self.server.files[name] = f.read()
        self.server.answer = release_answer("v" + tag, base="https://%s/dl/" % self.server.host)

        p = self.player("[Playback]\nCheckForUpdates=1\n")
        p.env["LIREVO_UPDATE_PUBLIC_KEY"] = public_key
        with p:
            p.start()
            p.wait_for_speech("Update available. 99.1", timeout=60)
            answer_offer("Return")  # Yes
            try:
                p.process.wait(timeout=120)  # the program closes itself for the helper
            except subprocess.TimeoutExpired:
                self.fail("the program did not close: %r %s" % (p.spoken(), p.log_text()))
            self.assertEqual(p.process.returncode, 0)
            self.assertTrue(wait_until(lambda: os.path.exists(marker), timeout=60), p.log_text())
            with open(os.path.join(p.program_dir, "lirevo")) as f:
                self.assertIn(marker, f.read())
            with open(p.settings_path) as f:
                self.assertIn("ReleaseApiHost=%s" % self.server.host, f.read())
            # The helper removes the old program once the new one has started.
            self.assertTrue(wait_until(lambda: not [n for n in os.listdir(p.root) if n.startswith(".lirevo-update")],
                                       timeout=30), os.listdir(p.root))

    def test_the_progress_window_is_read_and_cancels(self):
        title = [d[2] for d in SERVED_DIALOGS if d[0] == "Update progress"][0]
        tag = "99.1"
        archive = archive_name(tag)
        self.server.files = {archive: os.urandom(1 << 20), "SHA256SUMS": b"sums\n", "SHA256SUMS.minisig": b"sig\n"}
        self.server.held = {archive}
        self.server.answer = release_answer("v" + tag, base="https://%s/dl/" % self.server.host)
        # At twice the text size: the layout check runs on the same window.
        p = self.player("[Playback]\nCheckForUpdates=1\n")
        p.env["GDK_DPI_SCALE"] = "2"
        with p:
            p.start()
            pid = p.process.pid
            p.wait_for_speech("Update available. 99.1", timeout=60)
            answer_offer("Return")  # Yes
            # Said at each quarter (close ones are said as one line).
            self.assertTrue(wait_until(lambda: any("Downloading update: 50%" in s for s in p.spoken()), timeout=60),
                            p.spoken())
            window = wait_until(lambda: top_window(pid, title), timeout=20)
            self.assertIsNotNone(window, p.spoken())
            self.assertEqual(window.getRoleName(), "dialog")
            self.assertTrue(wait_until(lambda: window.description == "Downloading update: 50%", timeout=10),
                            window.description)
            gauges = [n for n in walk(window) if n.getRoleName() == "progress bar"]
            self.assertEqual([g.name for g in gauges], ["Update download progress"])
            self.assertAlmostEqual(gauges[0].queryValue().currentValue, 0.5)  # GTK gives a fraction
            self.assertEqual([n.name for n in walk(window) if n.getRoleName() == "push button"], ["Cancel"])
            self.assertEqual(lint(window), [])
            self.assertEqual(clipped(window), [])

            windows = xdotool("search", "--onlyvisible", "--name", "^%s$" % title, check=False).stdout.split()
            if windows:
                xdotool("windowactivate", "--sync", windows[0], check=False)
                time.sleep(0.5)
            xdotool("key", "Escape")
            p.wait_for_speech("Update download cancelled", timeout=10)
            self.assertTrue(wait_until(lambda: top_window(pid, title) is None, timeout=10))
            self.assertFalse([n for n in os.listdir(p.root) if n.startswith(".lirevo-update")])
            self.assertNotIn("Failed to download update.", p.spoken())
            self.assertEqual(p.close(), 0)

    def test_check_for_updates_reports_no_update_and_an_untrusted_server(self):
        self.server.answer = release_answer("v0.0.1")
        for trusted, said in ((True, "No updates available. You are running the latest version."),
                              (False, "Failed to connect to GitHub. Please check your internet connection.")):
            with self.subTest(trusted=trusted), self.player("[Playback]\nCheckForUpdates=0\n", trusted) as p:
                p.start()
                time.sleep(4)  # no automatic check: nothing is said about updates
                self.assertFalse([s for s in p.spoken() if "update" in s.lower()], p.spoken())
                p.key("alt+h")
                time.sleep(0.5)
                xdotool("key", "u")  # "Check for &Updates..."
                p.wait_for_speech(said, timeout=60)
                time.sleep(0.5)
                xdotool("key", "Return")
                self.assertEqual(p.close(), 0)

    def test_file_types_are_registered_at_start(self):
        with self.player("[Playback]\nCheckForUpdates=0\nRegisterFileTypes=1\n") as p:
            desktop = os.path.join(p.env["XDG_DATA_HOME"], "applications", "lirevo.desktop")
            mimeapps = os.path.join(p.env["XDG_CONFIG_HOME"], "mimeapps.list")
            with open(mimeapps, "w", encoding="utf-8") as f:
                f.write("[Default Applications]\nimage/png=eog.desktop;\naudio/mpeg=vlc.desktop;\n")
            p.start()
            self.assertTrue(wait_until(lambda: os.path.exists(desktop), timeout=10))
            with open(desktop, encoding="utf-8") as f:
                self.assertIn('\nExec="%s" %%f\n' % os.path.realpath(p.program), f.read())
            with open(mimeapps, encoding="utf-8") as f:
                self.assertTrue(f.read().startswith(
                    "[Default Applications]\nimage/png=eog.desktop;\naudio/mpeg=lirevo.desktop;vlc.desktop;\n"))
            self.assertEqual(p.close(), 0)


class UpdateHelper(unittest.TestCase):
    """lirevo --finish-update: the helper the closing program starts (no window of its own)."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="lirevo-helper-", dir=os.environ.get("LIREVO_E2E_TMP"))
        self.program = os.path.join(self.root, "Lirevo")
        self.staging = os.path.join(self.root, "Lirevo.update")
        self.marker = os.path.join(self.root, "started")
        os.makedirs(self.program)
        os.makedirs(os.path.join(self.staging, "lirevo-2.0"))
        for folder, text in ((self.program, "old"), (os.path.join(self.staging, "lirevo-2.0"), "new")):
            path = os.path.join(folder, "lirevo")
            with open(path, "w") as f:
                f.write("#!/bin/sh\necho %s > '%s'\n" % (text, self.marker))
            os.chmod(path, 0o755)
        with open(os.path.join(self.program, "Lirevo.ini"), "w") as f:
            f.write("[Playback]\nVolume=50\n")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def ending_program(self, seconds):
        """A process that ends after seconds and is reaped at once, as the closing player is."""
        child = subprocess.Popen(["sleep", str(seconds)])
        threading.Thread(target=child.wait, daemon=True).start()
        return child

    def test_the_helper_swaps_the_folders_keeps_the_settings_and_starts_the_new_program(self):
        child = self.ending_program(1)
        result = subprocess.run([BINARY, "--finish-update", str(child.pid), self.staging, self.program],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(wait_until(lambda: os.path.exists(self.marker), timeout=10))
        with open(self.marker) as f:
            self.assertEqual(f.read().strip(), "new")
        with open(os.path.join(self.program, "Lirevo.ini")) as f:
            self.assertEqual(f.read(), "[Playback]\nVolume=50\n")
        self.assertFalse(os.path.exists(self.staging))

    def test_a_helper_killed_at_any_step_leaves_a_program_that_starts(self):
        """kill -9 of the helper at each of its steps (a test build stops it there on request): the
        program folder then holds the old program or the new one, whole, with the user's files."""
        for step, expected in (("waiting", "old"), ("carrying", "old"), ("swapped", "new"), ("started", "new")):
            with self.subTest(step=step):
                self.tearDown()
                self.setUp()
                with open(os.path.join(self.program, "Lirevo.db"), "wb") as f:
                    f.write(b"database")
                child = self.ending_program(0)
                helper = subprocess.Popen([BINARY, "--finish-update", str(child.pid), self.staging, self.program],
                                          stderr=subprocess.PIPE, text=True,
                                          env=dict(os.environ, LIREVO_UPDATE_HELPER_PAUSE=step))
                try:
                    self.assertEqual(helper.stderr.readline().strip(), "paused at " + step)
                    if step == "started":  # the helper has started the new program: let it run first
                        self.assertTrue(wait_until(lambda: os.path.exists(self.marker), timeout=10))
                finally:
                    helper.kill()
                    helper.wait()
                    helper.stderr.close()
                if os.path.exists(self.marker):
                    os.remove(self.marker)
                subprocess.run([os.path.join(self.program, "lirevo")], check=True, timeout=10)
                with open(self.marker) as f:
                    self.assertEqual(f.read().strip(), expected)
                with open(os.path.join(self.program, "Lirevo.ini")) as f:
                    self.assertEqual(f.read(), "[Playback]\nVolume=50\n")
                with open(os.path.join(self.program, "Lirevo.db"), "rb") as f:
                    self.assertEqual(f.read(), b"database")

    def test_a_staging_folder_elsewhere_is_refused(self):
        elsewhere = os.path.join(self.root, "deeper")
        os.makedirs(elsewhere)
        os.rename(self.staging, os.path.join(elsewhere, "Lirevo.update"))
        child = self.ending_program(0)
        result = subprocess.run([BINARY, "--finish-update", str(child.pid), os.path.join(elsewhere, "Lirevo.update"),
                                 self.program], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn("beside the program folder", result.stderr)
        with open(os.path.join(self.program, "lirevo")) as f:
            self.assertIn("old", f.read())


if __name__ == "__main__":
    unittest.main()

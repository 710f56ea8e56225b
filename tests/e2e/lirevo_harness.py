"""Drives the real Lirevo program on the current X display, as a user would.

Each Player gets its own program folder (portable or installed mode), its own XDG folders, silent
audio and the speech log, so what the program says, writes and shows can be read back:

    with Player(binary) as p:
        p.start()
        p.key("F12")
        p.wait_for_speech("Keyboard help on")

Needs xdotool and a display (the test command runs everything under xvfb-run); a window manager
(openbox) is started once per display so that windows get the keyboard focus.
"""

import os
import shutil
import subprocess
import tempfile
import time

_WM = None


def ensure_window_manager():
    """Starts openbox on this display unless a window manager already runs here."""
    global _WM
    if _WM is not None or shutil.which("openbox") is None:
        return
    _WM = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)


def xdotool(*args, check=True, timeout=15):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout, check=check)


def wait_until(predicate, timeout=15.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            return value
        time.sleep(interval)


def make_tone(path, seconds=30, freq=440, codec_args=("-c:a", "libvorbis")):
    """A sine tone file made with the ffmpeg command (the codec chosen by codec_args)."""
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=%d:sample_rate=44100:duration=%d" % (freq, seconds), *codec_args, path],
                   check=True, timeout=60)


def jump_to(p, time_text):
    """Types a time into the Jump to Time dialog (J) and confirms it."""
    p.key("j")
    window = wait_until(lambda: xdotool("search", "--onlyvisible", "--name", "^Jump to Time$", check=False).stdout.split())
    if not window:
        raise AssertionError("the Jump to Time dialog did not open")
    time.sleep(0.3)
    xdotool("type", "--delay", "30", time_text)
    xdotool("key", "Return")
    wait_until(lambda: not xdotool("search", "--onlyvisible", "--name", "^Jump to Time$", check=False).stdout.split())


def parse_speech_log(text):
    """The log driver's lines as tuples: ("say", interrupt, text) or ("stop",)."""
    calls = []
    for line in text.splitlines():
        parts = line.split("\t")
        if parts[0] == "say" and len(parts) >= 3:
            body = "\t".join(parts[2:])
            body = body.replace("\\n", "\n").replace("\\t", "\t").replace("\\r", "\r").replace("\\\\", "\\")
            calls.append(("say", parts[1] == "1", body))
        elif parts[0] == "stop":
            calls.append(("stop",))
    return calls


class Player:
    def __init__(self, binary, installed=False, root=None, speech_log=True, extra_env=None):
        self.binary = binary
        self.root = root or tempfile.mkdtemp(prefix="lirevo-e2e-", dir=os.environ.get("LIREVO_E2E_TMP"))
        self.own_root = root is None
        self.program_dir = os.path.join(self.root, "program")
        os.makedirs(self.program_dir, exist_ok=True)
        self.program = os.path.join(self.program_dir, "lirevo")
        if not os.path.exists(self.program):
            try:
                os.link(binary, self.program)
            except OSError:
                shutil.copy2(binary, self.program)
            docs = os.path.join(os.path.dirname(binary), "docs")
            if os.path.isdir(docs):
                shutil.copytree(docs, os.path.join(self.program_dir, "docs"), dirs_exist_ok=True)
        marker = os.path.join(self.program_dir, "installed.txt")
        if installed:
            open(marker, "w").close()
        elif os.path.exists(marker):
            os.remove(marker)
        self.env = dict(os.environ)
        for name in ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
            path = os.path.join(self.root, name.lower())
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[name] = path
        self.env["HOME"] = os.path.join(self.root, "home")
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.env["SDL_AUDIODRIVER"] = "dummy"
        # Leaks are checked at every exit (a leak makes the exit code non-zero); the system libraries'
        # own are suppressed by library name, which needs the full stack of each allocation.
        # LIREVO_E2E_ASAN_OPTIONS adds options, e.g. log_path=DIR/lsan to keep the reports.
        self.env["ASAN_OPTIONS"] = ":".join(filter(None, ["detect_leaks=1:fast_unwind_on_malloc=0",
                                                          os.environ.get("LIREVO_E2E_ASAN_OPTIONS")]))
        self.env["LSAN_OPTIONS"] = "suppressions=%s:print_suppressions=0" % os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "lsan_suppressions.txt")
        self.env["LANG"] = "C.UTF-8"
        self.env.pop("LANGUAGE", None)
        self.env.pop("LC_ALL", None)
        self.env.pop("LC_MESSAGES", None)
        self.speech_log = os.path.join(self.root, "speech.log")
        if speech_log:
            self.env["LIREVO_SPEECH_LOG"] = self.speech_log
        else:
            self.env.pop("LIREVO_SPEECH_LOG", None)
        if extra_env:
            self.env.update(extra_env)
        self.process = None
        self.window = None

    # Files the program writes.
    @property
    def settings_path(self):
        base = os.path.join(self.env["XDG_CONFIG_HOME"], "Lirevo") if os.path.exists(
            os.path.join(self.program_dir, "installed.txt")) else self.program_dir
        return os.path.join(base, "Lirevo.ini")

    @property
    def log_path(self):
        return os.path.join(self.env["XDG_STATE_HOME"], "Lirevo", "lirevo.log")

    def log_text(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def run(self, *args, timeout=30):
        """Runs another start of the program to its end; returns the CompletedProcess."""
        return subprocess.run([self.program, *args], env=self.env, capture_output=True, text=True, timeout=timeout)

    def start(self, *args, wait_window=True):
        ensure_window_manager()
        self.process = subprocess.Popen([self.program, *args], env=self.env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        if wait_window:
            self.window = wait_until(self._find_window, timeout=30)
            if not self.window:
                raise AssertionError("the main window did not appear: " + self._output())
            # Our window is up; give the toolkit a moment to finish mapping and take the focus.
            time.sleep(0.3)
        return self

    def _find_window(self):
        if self.process.poll() is not None:
            raise AssertionError("the program ended early: " + self._output())
        r = xdotool("search", "--onlyvisible", "--pid", str(self.process.pid), "--name", "^Lirevo", check=False)
        ids = r.stdout.split()
        # A message box is also titled "Lirevo"; the main window is the client's first window.
        return min(ids, key=int) if ids else None

    def _output(self):
        if self.process and self.process.poll() is not None and self.process.stdout:
            return self.process.stdout.read()
        return ""

    def title(self):
        return xdotool("getwindowname", self.window).stdout.strip()

    def key(self, *keys, delay=0.15):
        """Presses keys (xdotool names: "F12", "b", "ctrl+shift+q") with the main window focused."""
        xdotool("windowactivate", "--sync", self.window, check=False)
        xdotool("windowfocus", "--sync", self.window)
        for k in keys:
            xdotool("key", "--clearmodifiers", k)
            time.sleep(delay)

    def speech(self):
        try:
            with open(self.speech_log, encoding="utf-8") as f:
                return parse_speech_log(f.read())
        except FileNotFoundError:
            return []

    def spoken(self):
        return [c[2] for c in self.speech() if c[0] == "say"]

    def wait_for_speech(self, text, timeout=10):
        if not wait_until(lambda: text in self.spoken(), timeout=timeout):
            raise AssertionError("%r was not spoken; spoken: %r" % (text, self.spoken()))

    def close(self, timeout=30):
        """Closes the main window the way a user does (Alt+F4) and waits for the program to end."""
        if self.process is None or self.process.poll() is not None:
            return self.process.returncode if self.process else None
        self.key("alt+F4")
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the program did not end after its window was closed")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.process is not None and self.process.stdout:
            self.process.stdout.close()
        if self.own_root:
            shutil.rmtree(self.root, ignore_errors=True)
        return False


def disk_audio_player(binary, **kw):
    """A Player whose sound goes to SDL's disk driver: p.disk_audio is the file (32-bit float, stereo,
    44100 Hz) it writes."""
    p = Player(binary, **kw)
    p.disk_audio = os.path.join(p.root, "out.raw")
    p.env["SDL_AUDIODRIVER"] = "disk"
    p.env["SDL_DISKAUDIOFILE"] = p.disk_audio
    return p

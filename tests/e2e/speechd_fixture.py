"""A private speech-dispatcher whose "voice" writes what it says into a file.

Standard library only (Debian's /usr/bin/python3).

    from speechd_fixture import PrivateSpeechDispatcher, normalize_speech

    with PrivateSpeechDispatcher(tmpdir) as sd:          # tmpdir: a short, existing, private folder
        env = dict(os.environ, **sd.env)                 # merge into the child's environment
        subprocess.run([player, ...], env=env, timeout=30)
        assert sd.wait_said("Volume 50%", timeout=5)    # compares normalised text
        print(sd.spoken())                               # everything said so far, normalised

PrivateSpeechDispatcher(tmpdir, start=True)
    Builds a configuration under tmpdir (runtime folder 0700, speechd.conf, one sd_generic output module
    whose synthesis command appends the text to tmpdir/spoken.txt, ALSA "null" audio, quiet logs in
    tmpdir/log, no idle shutdown). With start=True the server is started at once and is listening when
    __enter__ returns; with start=False the first client autospawns it (through SPEECHD_CMD).
    On exit every speech-dispatcher and output module started for this folder is killed.

.env
    SPEECHD_ADDRESS  unix_socket:<tmpdir>/run/speech-dispatcher/speechd.sock, so libspeechd (and the
                     Python speechd client) talk to this server and no other;
    SPEECHD_CMD      a wrapper that starts speech-dispatcher with this folder's configuration and runtime
                     folder, so an autospawn from the child also ends up here, whatever XDG_CONFIG_HOME or
                     XDG_RUNTIME_DIR the child itself uses.
    Nothing else: the child keeps its own XDG folders.

.spoken() -> str            what was said so far, normalised (see normalize_speech)
.spoken_raw() -> str        the file as written by the output module
.said(text) -> bool         normalize_speech(text) occurs in .spoken()
.wait_said(text, timeout)   polls .said until true or timeout seconds pass; returns the last answer

normalize_speech(text): speech-dispatcher splits text at sentence ends, may recode or spell punctuation,
    and the output module writes one line per chunk; so compare only words: lower case, every run of
    characters that are not letters or digits becomes one blank, trimmed.
"""

import os
import re
import signal
import subprocess
import time

SPEECHD = "/usr/bin/speech-dispatcher"
SD_GENERIC = "/usr/lib/speech-dispatcher-modules/sd_generic"
MODULE_NAME = "lirevofile"

# The paths go into a shell command line of the output module and into a Unix socket address (at most
# 107 bytes), so keep them plain and short.
_SAFE_PATH = re.compile(r"^[A-Za-z0-9_./+-]+$")
_MAX_SOCKET_PATH = 107


def normalize_speech(text):
    words = re.split(r"[\W_]+", text.lower())
    return " ".join(w for w in words if w)


class PrivateSpeechDispatcher:
    def __init__(self, tmpdir, start=True, start_timeout=10.0):
        self.root = os.path.abspath(str(tmpdir))
        if not _SAFE_PATH.match(self.root):
            raise ValueError("speech-dispatcher fixture folder needs a plain path: %r" % self.root)
        self.runtime_dir = os.path.join(self.root, "run")
        self.config_home = os.path.join(self.root, "config")
        self.config_dir = os.path.join(self.config_home, "speech-dispatcher")
        self.log_dir = os.path.join(self.root, "log")
        self.spoken_path = os.path.join(self.root, "spoken.txt")
        self.socket_path = os.path.join(self.runtime_dir, "speech-dispatcher", "speechd.sock")
        self.pid_path = os.path.join(self.runtime_dir, "speech-dispatcher", "pid", "speech-dispatcher.pid")
        self.wrapper_path = os.path.join(self.root, "bin", "speech-dispatcher-private")
        if len(self.socket_path.encode()) > _MAX_SOCKET_PATH:
            raise ValueError("speech-dispatcher fixture folder is too long for a socket: %r" % self.root)
        self._start = start
        self._start_timeout = start_timeout
        self.env = {
            "SPEECHD_ADDRESS": "unix_socket:" + self.socket_path,
            "SPEECHD_CMD": self.wrapper_path,
        }

    # -- set-up -----------------------------------------------------------------------------------
    def _write(self, path, text, mode=0o600):
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
        with os.fdopen(fd, "w") as f:
            f.write(text)

    def _prepare(self):
        os.makedirs(self.root, exist_ok=True)
        os.makedirs(self.runtime_dir, mode=0o700, exist_ok=True)
        os.chmod(self.runtime_dir, 0o700)
        os.makedirs(os.path.join(self.config_dir, "modules"), exist_ok=True)
        os.makedirs(self.log_dir, exist_ok=True)
        os.makedirs(os.path.dirname(self.wrapper_path), exist_ok=True)
        open(self.spoken_path, "a").close()
        # DefaultLanguage matters: without a language that the module lists, sd_generic recodes the
        # text to Latin-1.
        self._write(os.path.join(self.config_dir, "speechd.conf"), "\n".join([
            "LogLevel 1",
            'LogDir "%s"' % self.log_dir,
            'AudioOutputMethod "alsa"',
            'AudioALSADevice "null"',
            'DefaultLanguage "en"',
            'AddModule "%s" "sd_generic" "%s.conf"' % (MODULE_NAME, MODULE_NAME),
            "DefaultModule %s" % MODULE_NAME,
            "Timeout 0",
            "",
        ]))
        # sd_generic substitutes $DATA inside the single quotes with its own quoting of the text.
        languages = ["en", "en-US", "en-GB", "fr", "fr-FR", "de", "es", "it", "pt", "nl"]
        self._write(os.path.join(self.config_dir, "modules", MODULE_NAME + ".conf"), "\n".join(
            ["GenericExecuteSynth \"printf '%%s\\\\n' \\'$DATA\\' >> '%s'\"" % self.spoken_path,
             'AddVoice "en" "male1" "file"']
            + ['GenericLanguage "%s" "%s" "utf-8"' % (lang, lang) for lang in languages]
            + [""]))
        self._write(self.wrapper_path, "\n".join([
            "#!/bin/sh",
            "exec env XDG_RUNTIME_DIR='%s' XDG_CONFIG_HOME='%s' %s \"$@\"" % (
                self.runtime_dir, self.config_home, SPEECHD),
            "",
        ]), mode=0o700)

    def _start_server(self):
        # The same command libspeechd's autospawn runs: it returns once the server listens.
        subprocess.run(
            [self.wrapper_path, "--spawn", "--communication-method", "unix_socket",
             "--socket-path", self.socket_path, "--timeout", "0"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            timeout=self._start_timeout, check=True)
        deadline = time.monotonic() + self._start_timeout
        while not os.path.exists(self.socket_path):
            if time.monotonic() > deadline:
                raise RuntimeError("speech-dispatcher did not open " + self.socket_path)
            time.sleep(0.05)

    def __enter__(self):
        self._prepare()
        if self._start:
            try:
                self._start_server()
            except BaseException:
                self.close()
                raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # -- observation ------------------------------------------------------------------------------
    def spoken_raw(self):
        # sd_generic recodes text to Latin-1 when the client's language is not one of the module's
        # (spd-say sends the locale's), so read each line as UTF-8, else as Latin-1.
        try:
            with open(self.spoken_path, "rb") as f:
                data = f.read()
        except FileNotFoundError:
            return ""
        lines = []
        for line in data.split(b"\n"):
            try:
                lines.append(line.decode("utf-8"))
            except UnicodeDecodeError:
                lines.append(line.decode("latin-1"))
        return "\n".join(lines)

    def spoken(self):
        return normalize_speech(self.spoken_raw())

    def said(self, text):
        return normalize_speech(text) in self.spoken()

    def wait_said(self, text, timeout=5.0):
        deadline = time.monotonic() + timeout
        while True:
            if self.said(text):
                return True
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)

    # -- tear-down --------------------------------------------------------------------------------
    def _our_processes(self):
        """The servers and output modules started for this folder: their command line names our
        socket or our configuration folder (autospawned servers and sd_generic both do)."""
        pids = set()
        try:
            with open(self.pid_path) as f:
                pids.add(int(f.read().strip()))
        except (OSError, ValueError):
            pass
        markers = (self.socket_path.encode(), self.config_dir.encode())
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    cmdline = f.read()
            except OSError:
                continue
            if (SPEECHD.encode() in cmdline or SD_GENERIC.encode() in cmdline) and any(
                    m in cmdline for m in markers):
                pids.add(int(entry))
        return pids

    def close(self):
        pids = self._our_processes()
        for pid in pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except (ProcessLookupError, PermissionError):
                pass
        deadline = time.monotonic() + 3.0
        while pids and time.monotonic() < deadline:
            pids = {p for p in pids if _alive(p)}
            time.sleep(0.05)
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass


def _alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False

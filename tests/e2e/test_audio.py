"""The player playing real files and a loopback internet radio station, heard through SDL's disk
driver, driven by the keys and checked by what it says and what it played."""

import os
import re
import socket
import subprocess
import sys
import threading
import time
import unittest

from audio_check import dominant_frequency, loudest_window, read_disk_audio, rms
from lirevo_harness import Player, disk_audio_player, make_tone, wait_until, xdotool

BINARY = os.environ["LIREVO_BINARY"]
HERE = os.path.dirname(os.path.abspath(__file__))
ICY_SERVER = os.path.join(HERE, "..", "audio", "icy_server.py")


def audio_player(**kw):
    return disk_audio_player(BINARY, **kw)


class LocalFiles(unittest.TestCase):
    def test_a_tone_is_heard_and_the_keys_answer(self):
        with audio_player() as p:
            tone = os.path.join(p.root, "tone.ogg")
            make_tone(tone)
            p.start(tone)
            self.assertTrue(wait_until(lambda: os.path.exists(p.disk_audio) and os.path.getsize(p.disk_audio) > 44100 * 8,
                                       timeout=10))
            time.sleep(0.5)
            samples = loudest_window(read_disk_audio(p.disk_audio))
            self.assertGreater(rms(samples), 0.05)
            self.assertAlmostEqual(dominant_frequency(samples), 440, delta=3)

            p.key("ctrl+shift+t")
            p.wait_for_speech("0:30")
            p.key("ctrl+Up")
            p.wait_for_speech("Volume 100%")
            p.key("ctrl+Down")
            p.wait_for_speech("Volume 98%")
            p.key("u")
            p.wait_for_speech("Muted")
            p.key("u")
            p.wait_for_speech("Unmuted")
            p.key("e")
            p.wait_for_speech("Repeat track")
            p.key("e", "e")
            p.wait_for_speech("Repeat off")
            p.key("period")
            p.key("comma")
            self.assertEqual(p.spoken()[-2:], ["5 seconds", "5 seconds"])

            # Jump to 0:20, then pause: the position holds, and Left/Right move by 5 seconds.
            p.key("j")
            time.sleep(0.8)
            xdotool("type", "--delay", "30", "0:20")
            xdotool("key", "Return")
            time.sleep(0.5)
            p.key("space")
            p.key("ctrl+shift+e")
            p.wait_for_speech("0:20")
            p.key("Right")
            p.key("ctrl+shift+e")
            p.wait_for_speech("0:25")
            p.key("Left", "Left")
            p.key("ctrl+shift+e")
            p.wait_for_speech("0:15")
            p.key("ctrl+shift+r")
            self.assertTrue(wait_until(lambda: re.fullmatch(r"0:1[45]", p.spoken()[-1]), timeout=5), p.spoken())
            p.key("Home")
            p.key("ctrl+shift+e")
            p.wait_for_speech("0:00")
            self.assertEqual(p.close(), 0)
            with open(p.settings_path, encoding="utf-8") as f:
                self.assertRegex(f.read(), r"(?m)^Volume=98$")

    def test_an_undecodable_file_is_reported_with_its_name_and_reason(self):
        with audio_player() as p:
            bad = os.path.join(p.root, "not audio.mp3")
            with open(bad, "w") as f:
                f.write("this is text, not audio\n" * 50)
            p.start(bad)
            self.assertTrue(wait_until(lambda: "[BOX] Cannot play file: not audio.mp3  Unsupported file format." in p.log_text(),
                                       timeout=10), p.log_text())
            xdotool("key", "Return")
            self.assertEqual(p.close(), 0)


class NoAudioDevice(unittest.TestCase):
    def test_a_player_without_audio_says_so_twice_and_ends_with_1(self):
        with Player(BINARY, extra_env={"SDL_AUDIODRIVER": "no-such-driver"}) as p:
            p.start(wait_window=False)
            boxes = ["[BOX] Audio could not be initialized. Please reinstall Lirevo.", "[BOX] Failed to create window."]
            for i, box in enumerate(boxes):
                self.assertTrue(wait_until(lambda: box in p.log_text(), timeout=20), p.log_text())
                shown = wait_until(lambda: xdotool("search", "--onlyvisible", "--pid", str(p.process.pid), "--name",
                                                   "Lirevo", check=False).stdout.split(), timeout=10)
                self.assertTrue(shown, "box %d is not on screen" % (i + 1))
                time.sleep(0.3)
                xdotool("windowactivate", "--sync", shown[-1], check=False)
                xdotool("key", "Return")
            self.assertEqual(p.process.wait(timeout=20), 1)


class Radio(unittest.TestCase):
    def open_url(self, p, url):
        p.key("ctrl+u")
        time.sleep(0.8)
        xdotool("type", "--delay", "10", url)
        xdotool("key", "Return")

    def test_a_live_station_plays_refuses_pause_and_stops(self):
        with audio_player() as p:
            mp3 = os.path.join(p.root, "station.mp3")
            make_tone(mp3, seconds=20, freq=660, codec_args=("-c:a", "libmp3lame", "-b:a", "128k"))
            server = subprocess.Popen([sys.executable, ICY_SERVER, "--port", "0", "--file", mp3, "--time-limit", "120"],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            try:
                port = int(re.search(r"(\d+)", server.stdout.readline()).group(1))
                p.start()
                self.open_url(p, "http://127.0.0.1:%d/stream" % port)
                # The station is sent in real time and half of the network buffer fills before it plays.
                heard = wait_until(lambda: rms(loudest_window(read_disk_audio(p.disk_audio))) > 0.05, timeout=20)
                self.assertTrue(heard, "the station was not heard")
                p.key("c")
                p.wait_for_speech("Cannot pause live stream")
                samples = loudest_window(read_disk_audio(p.disk_audio))
                self.assertAlmostEqual(dominant_frequency(samples), 660, delta=5)
                p.key("space")  # a live stream stops rather than pauses
                before = len(p.spoken())
                p.key("ctrl+shift+e")
                time.sleep(0.5)
                self.assertEqual(len(p.spoken()), before, "nothing is loaded after stopping a live stream")
                self.assertEqual(p.close(), 0)
            finally:
                server.kill()
                server.wait()
                server.stdout.close()

    def test_bad_urls_are_reported(self):
        with audio_player() as p:
            p.start()
            self.open_url(p, "http://127.0.0.1:9/nothing-listens")
            self.assertTrue(wait_until(
                lambda: "[BOX] Cannot play URL: http://127.0.0.1:9/nothing-listens  Could not connect to URL." in p.log_text(),
                timeout=40), p.log_text())
            xdotool("key", "Return")
            time.sleep(0.5)
            self.open_url(p, "ftp://example.com/a.mp3")
            self.assertTrue(wait_until(lambda: "[BOX] Only http:// and https:// URLs are supported." in p.log_text(),
                                       timeout=10), p.log_text())
            xdotool("key", "Return")
            time.sleep(0.3)
            self.assertEqual(p.close(), 0)


class CutShortServer:
    """Serves one file over HTTP on 127.0.0.1, announcing its whole length: at /cut the connection is
    closed after half of it, at /whole it is sent in full."""

    def __init__(self, body):
        self.body = body
        self.requests = []
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    def answer(self, conn):
        with conn:
            request = b""
            while b"\r\n\r\n" not in request:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                request += chunk
            path = request.split(b" ")[1].decode()
            self.requests.append(path)
            sent = self.body if path == "/whole" else self.body[: len(self.body) // 2]
            head = "HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: %d\r\n\r\n" % len(self.body)
            try:
                conn.sendall(head.encode() + sent)
            except OSError:
                pass

    def close(self):
        self.listener.close()


class HttpFiles(unittest.TestCase):
    def test_a_file_whose_connection_breaks_says_so_and_a_whole_one_ends_quietly(self):
        with audio_player() as p:
            wav = os.path.join(p.root, "tone.wav")
            make_tone(wav, seconds=3, codec_args=("-c:a", "pcm_s16le"))
            with open(wav, "rb") as f:
                server = CutShortServer(f.read())
            try:
                playlist = os.path.join(p.root, "files.m3u")
                with open(playlist, "w", encoding="utf-8") as f:
                    f.write("#EXTM3U\n%s\n%s\n" % (server.url("/cut"), server.url("/whole")))
                p.start(playlist)
                p.wait_for_speech("Stream ended", timeout=20)
                # The list moved on to the whole file, which plays to its end without a word about it.
                self.assertTrue(wait_until(lambda: "/whole" in server.requests, timeout=10), server.requests)
                time.sleep(6)
                self.assertEqual(p.spoken().count("Stream ended"), 1, p.spoken())
                self.assertEqual(server.requests.count("/cut"), 1, "a file is not retried")
                self.assertEqual(p.close(), 0)
            finally:
                server.close()


if __name__ == "__main__":
    unittest.main()

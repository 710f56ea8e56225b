"""Small signal checks on what the player played: the disk audio file SDL writes (32-bit float,
stereo, 44100 Hz) read back with the standard library."""

import array
import math


def read_disk_audio(path, channels=2):
    data = array.array("f")
    with open(path, "rb") as f:
        raw = f.read()
    raw = raw[: len(raw) - len(raw) % 4]
    data.frombytes(raw)
    # left channel only
    return data[0::channels]


def rms(samples):
    if not samples:
        return 0.0
    return math.sqrt(sum(x * x for x in samples) / len(samples))


def goertzel_power(samples, rate, freq):
    k = 2.0 * math.cos(2.0 * math.pi * freq / rate)
    s1 = s2 = 0.0
    for x in samples:
        s0 = x + k * s1 - s2
        s2, s1 = s1, s0
    return s1 * s1 + s2 * s2 - k * s1 * s2


def dominant_frequency(samples, rate=44100, low=100, high=2000, step=10):
    """The strongest frequency on a grid, refined to 1 Hz around the best grid point."""
    best = max(range(low, high, step), key=lambda f: goertzel_power(samples, rate, f))
    return max(range(best - step, best + step + 1), key=lambda f: goertzel_power(samples, rate, f))


def loudest_window(samples, rate=44100, seconds=0.5):
    """The window of the given length with the most energy (skips the silence before playback)."""
    n = int(rate * seconds)
    if len(samples) <= n:
        return samples
    best, best_start = -1.0, 0
    for start in range(0, len(samples) - n, n // 2):
        e = sum(x * x for x in samples[start:start + n:8])
        if e > best:
            best, best_start = e, start
    return samples[best_start:best_start + n]

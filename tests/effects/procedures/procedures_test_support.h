#pragma once
// Synthetic stereo signals and measurements for the procedure tests.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace lirevo::test {

// Interleaved stereo: leftAmp / rightAmp times a sine of `hz` at 44.1 kHz.
inline std::vector<float> stereoTone(std::size_t frames, double hz, float leftAmp, float rightAmp) {
    std::vector<float> out(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const float s =
            static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 44100.0));
        out[2 * i] = leftAmp * s;
        out[2 * i + 1] = rightAmp * s;
    }
    return out;
}

// Reproducible white noise in -amp .. amp (a small LCG, so every platform gets the same numbers).
inline std::vector<float> noise(std::size_t count, float amp, std::uint32_t seed) {
    std::vector<float> out(count);
    for (float& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = amp * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

// RMS of one channel (0 or 1) of interleaved stereo over frames [from, to).
inline double channelRms(const std::vector<float>& interleaved, int channel, std::size_t from,
                         std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double v = interleaved[2 * i + static_cast<std::size_t>(channel)];
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

inline double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

// Runs `process(data, frames)` over the buffer in pieces of at most `block` frames (stereo).
template <typename Process>
void inBlocks(std::vector<float>& interleaved, std::size_t block, Process&& process) {
    const std::size_t frames = interleaved.size() / 2;
    for (std::size_t at = 0; at < frames; at += block)
        process(interleaved.data() + 2 * at, std::min(block, frames - at));
}

}  // namespace lirevo::test

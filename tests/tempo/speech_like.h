#pragma once
// A repeatable stand-in for speech: syllables of harmonic tones (a gliding fundamental of 100-220 Hz with
// a formant-shaped spectrum), each opened by a short noise burst like a consonant, grouped into words
// and phrases with pauses between them.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace lirevo::test {

inline std::vector<float> speechLike(double seconds, int rate, std::uint32_t seed = 12345) {
    std::vector<float> out(static_cast<std::size_t>(seconds * rate), 0.0f);
    std::uint32_t state = seed;
    const auto uniform = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    };
    std::size_t at = 0;
    int syllablesLeft = 0;
    while (at < out.size()) {
        if (syllablesLeft == 0) {
            // Pause between words (sometimes a longer one between phrases).
            const double pause = uniform() < 0.2 ? 0.35 + 0.3 * uniform() : 0.06 + 0.15 * uniform();
            at += static_cast<std::size_t>(pause * rate);
            syllablesLeft = 1 + static_cast<int>(uniform() * 4);
            continue;
        }
        --syllablesLeft;
        const double length = 0.09 + 0.18 * uniform();
        const double f0 = 100.0 + 120.0 * uniform();
        const double glide = (uniform() - 0.5) * 0.4;
        const double formant = 500.0 + 1800.0 * uniform();
        const double burst = 0.015 + 0.02 * uniform();
        const auto n = static_cast<std::size_t>(length * rate);
        double phase = 0.0;
        for (std::size_t i = 0; i < n && at + i < out.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double envelope = std::min(1.0, t / 0.01) * std::min(1.0, (length - t) / 0.03);
            phase += 2.0 * std::numbers::pi * f0 * (1.0 + glide * t / length) / rate;
            double v = 0.0;
            for (int h = 1; h <= 10; ++h) {
                const double fh = f0 * h;
                const double weight = 1.0 / (1.0 + std::pow((fh - formant) / 400.0, 2.0));
                v += weight * std::sin(h * phase) / h;
            }
            if (t < burst) v += 0.6 * (uniform() * 2.0 - 1.0);
            out[at + i] = static_cast<float>(0.3 * envelope * v);
        }
        at += n;
    }
    return out;
}

}  // namespace lirevo::test

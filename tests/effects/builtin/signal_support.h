#pragma once
// Synthetic signals and measurements for the built-in effect tests.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace lirevo::test {

inline std::vector<float> tone(double frequency, double amplitude, int rate, int channels,
                               std::size_t frames) {
    std::vector<float> out(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const float v =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
        for (int c = 0; c < channels; ++c) out[i * channels + c] = v;
    }
    return out;
}

inline std::vector<float> noise(double amplitude, int channels, std::size_t frames, unsigned seed = 7) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(static_cast<float>(-amplitude), static_cast<float>(amplitude));
    std::vector<float> out(frames * static_cast<std::size_t>(channels));
    for (float& v : out) v = dist(gen);
    return out;
}

// An interleaved buffer with a single 1.0 at frame 0 of `channel`.
inline std::vector<float> impulse(int channels, std::size_t frames, int channel = 0) {
    std::vector<float> out(frames * static_cast<std::size_t>(channels), 0.0f);
    out[static_cast<std::size_t>(channel)] = 1.0f;
    return out;
}

inline std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int channel) {
    std::vector<float> out(interleaved.size() / static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = interleaved[i * channels + channel];
    return out;
}

// Runs `effect` over the buffer in blocks of `block` frames, as the mixing thread would.
template <class Effect>
void run(Effect& effect, std::vector<float>& buffer, int channels, int rate, std::size_t block = 1024) {
    const std::size_t frames = buffer.size() / static_cast<std::size_t>(channels);
    for (std::size_t start = 0; start < frames; start += block) {
        const std::size_t n = std::min(block, frames - start);
        effect.process(buffer.data() + start * channels, n, channels, rate);
    }
}

inline double rmsDb(const std::vector<float>& mono, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += double(mono[i]) * mono[i];
    return 10.0 * std::log10(sum / double(to - from) + 1e-30);
}

inline double peakDb(const std::vector<float>& mono, std::size_t from, std::size_t to) {
    float peak = 0.0f;
    for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(mono[i]));
    return 20.0 * std::log10(double(peak) + 1e-30);
}

inline bool allFinite(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

// RT60 (s) of an impulse response from its Schroeder energy decay curve: a least-squares line through
// the part between -5 and -25 dB, extrapolated to -60 dB. Returns 0 when the curve never gets there.
inline double rt60(const std::vector<float>& ir, int rate) {
    std::vector<double> edc(ir.size());
    double acc = 0.0;
    for (std::size_t i = ir.size(); i-- > 0;) {
        acc += double(ir[i]) * ir[i];
        edc[i] = acc;
    }
    if (acc <= 0.0) return 0.0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (std::size_t i = 0; i < edc.size(); ++i) {
        const double db = 10.0 * std::log10(edc[i] / acc + 1e-300);
        if (db > -5.0) continue;
        if (db < -25.0) break;
        const double t = double(i) / rate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++n;
    }
    if (n < 2) return 0.0;
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return slope < 0.0 ? -60.0 / slope : 0.0;
}

// A constant-peak band-pass (cookbook, peak gain 0 dB) run over a mono signal, for band decay times.
inline std::vector<float> bandPass(const std::vector<float>& in, double center, double q, int rate) {
    const double w0 = 2.0 * std::numbers::pi * center / rate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<float> out(in.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double y = b0 * in[i] + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = in[i];
        y2 = y1;
        y1 = y;
        out[i] = static_cast<float>(y);
    }
    return out;
}

}  // namespace lirevo::test

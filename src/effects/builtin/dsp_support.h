#pragma once
// Small pieces the built-in effects share: the processed-channel range, level conversions, denormal
// flushing, power-of-two delay memory and the one-pole damping of reverb loops. Internal to the
// effects; pure functions over numbers and buffers.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace lirevo::dsp {

// Frames handled in one pass through an effect's scratch buffers.
inline constexpr int kChunk = 256;

// The format an effect was prepared for: empty (rate 0) before prepare and after a prepare with an
// unusable format. A buffer of any other format passes through the effect untouched.
struct Format {
    int sampleRate = 0;
    int channels = 0;
    // Takes the format when it is usable; false (and empty) otherwise.
    bool prepare(int rate, int count) {
        if (rate <= 0 || count <= 0) {
            *this = Format{};
            return false;
        }
        sampleRate = rate;
        channels = count;
        return true;
    }
    bool accepts(const float* buffer, int count, int rate) const {
        return buffer != nullptr && channels != 0 && count == channels && rate == sampleRate;
    }
};

// The channels an effect touches: every one (selected < 0) or one alone. count 0: none (a selected
// channel the signal does not have).
struct ChannelRange {
    int first = 0;
    int count = 0;
};

inline ChannelRange channelRange(int selected, int channels) {
    if (selected < 0) return {0, channels};
    if (selected >= channels) return {0, 0};
    return {selected, 1};
}

// Values this small would turn into denormals in a decaying loop and slow every operation on them;
// far below anything audible.
inline float flush(float x) {
    return std::fabs(x) < 1e-20f ? 0.0f : x;
}
inline double flush(double x) {
    return std::fabs(x) < 1e-30 ? 0.0 : x;
}

inline float dbToGain(float db) {
    return std::pow(10.0f, db / 20.0f);
}
inline float millibelsToGain(float mb) {
    return std::pow(10.0f, mb / 2000.0f);
}

inline float clampFinite(float value, float lo, float hi, float fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

inline std::size_t nextPowerOfTwo(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// A circular delay buffer of a power-of-two size inside memory owned by the effect. All lines of an
// effect advance with one shared write counter; a tap `d` samples back reads (w - d) & mask.
struct DelayLine {
    float* data = nullptr;
    std::size_t mask = 0;

    float read(std::size_t w, std::size_t delay) const { return data[(w - delay) & mask]; }
    void write(std::size_t w, float v) { data[w & mask] = v; }
};

// Lays out lines of at least the given capacities (samples of delay) in one block of memory.
// Called on the UI thread from prepare: it allocates.
inline void layoutDelayLines(std::vector<float>& memory, DelayLine* lines, const std::size_t* capacities,
                             int count) {
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) total += nextPowerOfTwo(capacities[i] + 1);
    memory.assign(total, 0.0f);
    std::size_t offset = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t size = nextPowerOfTwo(capacities[i] + 1);
        lines[i].data = memory.data() + offset;
        lines[i].mask = size - 1;
        offset += size;
    }
}

// A one-pole lowpass y = k (1 - b) x + b y with gain k at DC and k x `ratio` at the angular frequency
// `omega` (radians per sample). Used to make a reverb loop lose its highs faster than its lows:
// ratio >= 1 gives no damping (b = 0).
inline float onePoleCoefficientForRatio(double ratio, double omega) {
    if (!(ratio < 1.0)) return 0.0f;
    ratio = std::max(ratio, 1e-6);
    const double r2 = ratio * ratio;
    const double c = std::cos(omega);
    // |(1 - b) / (1 - b e^{-jw})| = ratio  <=>  (1 - r2) b^2 - 2 (1 - r2 c) b + (1 - r2) = 0.
    const double p = 1.0 - r2 * c;
    const double q = 1.0 - r2;
    const double disc = std::max(0.0, p * p - q * q);
    const double b = (p - std::sqrt(disc)) / q;
    return static_cast<float>(std::clamp(b, 0.0, 0.9999));
}

// Gain per pass for a loop of `delaySamples` so that the loop decays by 60 dB in rt60 seconds.
inline double loopGainForRt60(double delaySamples, double rt60Seconds, double sampleRate) {
    return std::pow(10.0, -3.0 * delaySamples / (rt60Seconds * sampleRate));
}

}  // namespace lirevo::dsp

#include "effects/builtin/feedback_delay_network.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lirevo::dsp {

namespace {

// Nominal lengths at 44.1 kHz: primes, so that no two lines share their echoes' periods.
constexpr std::array<double, FeedbackDelayNetwork::kLines> kLineLengths44k{1433, 1601, 1867, 2053,
                                                                           2251, 2399, 2617, 2797};
constexpr std::array<double, FeedbackDelayNetwork::kDiffusers> kDiffuserLengths44k{113, 162, 241, 339};

// Input and output sign patterns: orthogonal to each other and to the all-ones vector the
// Householder matrix reflects, so the input excites every line and the two outputs decorrelate.
constexpr std::array<float, FeedbackDelayNetwork::kLines> kInSign{1, -1, 1, 1, -1, 1, -1, -1};
constexpr std::array<float, FeedbackDelayNetwork::kLines> kLeftSign{1, -1, 1, -1, 1, -1, 1, -1};
constexpr std::array<float, FeedbackDelayNetwork::kLines> kRightSign{1, 1, -1, -1, 1, 1, -1, -1};

bool isPrime(std::size_t n) {
    if (n < 2) return false;
    for (std::size_t d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

std::size_t primeAtLeast(std::size_t n) {
    while (!isPrime(n)) ++n;
    return n;
}

}  // namespace

void FeedbackDelayNetwork::prepare(double sampleRate) {
    m_sampleRate = sampleRate;
    const double factor = sampleRate / 44100.0;
    std::array<std::size_t, kLines + kDiffusers> capacity{};
    for (int i = 0; i < kLines; ++i) {
        m_nominal[i] = primeAtLeast(static_cast<std::size_t>(std::lround(kLineLengths44k[i] * factor)));
        capacity[i] = m_nominal[i];
    }
    for (int i = 0; i < kDiffusers; ++i) {
        m_diffuserLength[i] = std::max<std::size_t>(1, std::lround(kDiffuserLengths44k[i] * factor));
        capacity[kLines + i] = m_diffuserLength[i];
    }
    layoutDelayLines(m_memory, m_lines.data(), capacity.data(), kLines + kDiffusers);
    updateLengths();
    clear();
}

void FeedbackDelayNetwork::setLengthScale(double scale) {
    m_scale = std::clamp(scale, 0.1, 1.0);
    updateLengths();
}

void FeedbackDelayNetwork::setDecay(double rt60Seconds, double hfRatio, double hfReferenceHz) {
    m_rt60 = std::max(rt60Seconds, 1e-4);
    m_hfRatio = hfRatio;
    m_hfReference = hfReferenceHz;
    updateGains();
}

void FeedbackDelayNetwork::setDiffusion(float coefficient) {
    m_diffusion = std::clamp(coefficient, 0.0f, 0.75f);
}

void FeedbackDelayNetwork::updateLengths() {
    if (m_sampleRate <= 0.0) return;
    for (int i = 0; i < kLines; ++i) {
        // Primes below the nominal length keep the lines mutually prime at every scale.
        std::size_t n = static_cast<std::size_t>(std::lround(static_cast<double>(m_nominal[i]) * m_scale));
        n = std::clamp<std::size_t>(n, 2, m_nominal[i]);
        while (n > 2 && !isPrime(n)) --n;
        m_length[i] = n;
    }
    updateGains();
}

void FeedbackDelayNetwork::updateGains() {
    if (m_sampleRate <= 0.0) return;
    const double omega = 2.0 * std::numbers::pi * std::min(m_hfReference, 0.45 * m_sampleRate) / m_sampleRate;
    for (int i = 0; i < kLines; ++i) {
        const double len = static_cast<double>(m_length[i]);
        const double low = loopGainForRt60(len, m_rt60, m_sampleRate);
        const double high = loopGainForRt60(len, m_rt60 * std::clamp(m_hfRatio, 1e-3, 1.0), m_sampleRate);
        const float b = onePoleCoefficientForRatio(high / low, omega);
        m_pole[i] = b;
        m_gain[i] = static_cast<float>(low * (1.0 - b));
    }
}

void FeedbackDelayNetwork::clear() {
    std::fill(m_memory.begin(), m_memory.end(), 0.0f);
    m_state.fill(0.0f);
    m_write = 0;
}

void FeedbackDelayNetwork::process(float* in, float* outLeft, float* outRight, int n) {
    // Diffusers: one pass each over the chunk, so each loop keeps its line and coefficient in registers.
    const float g = m_diffusion;
    for (int d = 0; d < kDiffusers; ++d) {
        DelayLine line = m_lines[kLines + d];
        const std::size_t len = m_diffuserLength[d];
        std::size_t w = m_write;
        for (int i = 0; i < n; ++i, ++w) {
            const float delayed = line.read(w, len);
            const float v = flush(in[i] - g * delayed);
            line.write(w, v);
            in[i] = delayed + g * v;
        }
    }

    constexpr float kInScale = 0.35355339f;  // 1 / sqrt(8): unit input energy across the lines
    constexpr float kOutScale = 0.35355339f;
    constexpr float kReflect = 2.0f / kLines;
    std::array<float, kLines> state = m_state;
    std::size_t w = m_write;
    for (int i = 0; i < n; ++i, ++w) {
        std::array<float, kLines> o;
        for (int l = 0; l < kLines; ++l) o[l] = m_lines[l].read(w, m_length[l]);
        float sum = 0.0f;
        float left = 0.0f;
        float right = 0.0f;
        for (int l = 0; l < kLines; ++l) {
            state[l] = m_gain[l] * o[l] + m_pole[l] * state[l];
            sum += state[l];
            left += kLeftSign[l] * o[l];
            right += kRightSign[l] * o[l];
        }
        const float x = in[i] * kInScale;
        const float reflected = sum * kReflect;
        for (int l = 0; l < kLines; ++l) m_lines[l].write(w, flush(state[l] - reflected + kInSign[l] * x));
        outLeft[i] = left * kOutScale;
        outRight[i] = right * kOutScale;
    }
    for (int l = 0; l < kLines; ++l) m_state[l] = flush(state[l]);
    m_write += static_cast<std::size_t>(n);
}

}  // namespace lirevo::dsp

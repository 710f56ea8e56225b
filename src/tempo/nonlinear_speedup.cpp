#include "tempo/nonlinear_speedup.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace lirevo {

namespace {

// Energy more than this far below the running reference starts to count as a pause; it is a full pause
// kQuietRangeDb further down, or below the absolute floor.
constexpr float kQuietStartDb = 8.0f;
constexpr float kQuietRangeDb = 22.0f;
constexpr float kSilenceFloorDb = -55.0f;
// The reference follows loud frames at once and sinks this fast in quiet ones.
constexpr float kReferenceDecayDbPerSecond = 6.0f;
// Spectral change (0 identical .. 1 unrelated) below kSteadyChange is a held sound; kTransientChange
// above that is a full transient.
constexpr float kSteadyChange = 0.04f;
constexpr float kTransientChange = 0.30f;
// Tension of a held voiced sound: between a pause (0) and a transient (1).
constexpr float kSteadyTension = 0.35f;
// Tension rises at once and falls with this time constant, so the sound after an onset is kept too.
constexpr float kTensionReleaseSeconds = 0.05f;
// Duration weight at zero tension: a pause is played this fraction as long as a transient.
constexpr float kPauseWeight = 0.3f;
// Time constant of the running mean that turns relative speeds into absolute ones.
constexpr double kMeanSeconds = 2.0;
// How fast the planned output is pulled back to the requested length, and how far the correction goes.
constexpr double kCorrectionSeconds = 1.0;
constexpr double kMaxErrorSeconds = 3.0;

float toDb(double power) {
    return static_cast<float>(10.0 * std::log10(power + 1e-12));
}

}  // namespace

NonlinearSpeedup::~NonlinearSpeedup() {
    kiss_fftr_free(m_fft);
}

bool NonlinearSpeedup::configure(int sampleRate, int channels) {
    if (sampleRate < 4000 || sampleRate > 384000 || channels < 1) return false;
    m_rate = sampleRate;
    m_channels = channels;
    m_hop = static_cast<int>(std::bit_ceil(static_cast<unsigned>(sampleRate / 100)));
    m_fftSize = 2 * m_hop;
    kiss_fftr_free(m_fft);
    m_fft = kiss_fftr_alloc(m_fftSize, 0, nullptr, nullptr);
    if (m_fft == nullptr) return false;
    m_history.assign(m_fftSize, 0.0f);
    m_window.resize(m_fftSize);
    for (int i = 0; i < m_fftSize; ++i) {
        m_window[i] = 0.5f - 0.5f * static_cast<float>(std::cos(2.0 * std::numbers::pi * i / m_fftSize));
    }
    m_windowed.assign(m_fftSize, 0.0f);
    m_spectrum.assign(2 * (m_fftSize / 2 + 1), 0.0f);
    m_magnitude.assign(m_fftSize / 2 + 1, 0.0f);
    m_previous.assign(m_fftSize / 2 + 1, 0.0f);
    reset();
    return true;
}

void NonlinearSpeedup::reset() {
    std::fill(m_history.begin(), m_history.end(), 0.0f);
    std::fill(m_previous.begin(), m_previous.end(), 0.0f);
    m_primed = false;
    m_referenceDb = -70.0f;
    m_tension = 0.0f;
    m_inverseMean = -1.0;
    m_error = 0.0;
}

float NonlinearSpeedup::nextSpeed(const float* interleaved, int frames, float requested) {
    const float plain = std::clamp(requested, kMinSpeed, kMaxSpeed);
    if (m_fft == nullptr || frames <= 0) return plain;
    frames = std::min(frames, m_hop);

    // Mono history, newest at the end.
    std::copy(m_history.begin() + frames, m_history.end(), m_history.begin());
    float* fresh = m_history.data() + (m_fftSize - frames);
    double power = 0.0;
    for (int i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < m_channels; ++c) sum += interleaved[i * m_channels + c];
        fresh[i] = sum / static_cast<float>(m_channels);
        power += static_cast<double>(fresh[i]) * fresh[i];
    }
    const float energyDb = toDb(power / frames);
    const float hopSeconds = static_cast<float>(frames) / static_cast<float>(m_rate);

    // Spectral change against the previous hop.
    for (int i = 0; i < m_fftSize; ++i) m_windowed[i] = m_history[i] * m_window[i];
    kiss_fftr(m_fft, m_windowed.data(), reinterpret_cast<kiss_fft_cpx*>(m_spectrum.data()));
    double diff = 0.0;
    double total = 0.0;
    for (std::size_t k = 0; k < m_magnitude.size(); ++k) {
        const float re = m_spectrum[2 * k];
        const float im = m_spectrum[2 * k + 1];
        const float mag = std::sqrt(re * re + im * im);
        const double d = mag - m_previous[k];
        diff += d * d;
        total += static_cast<double>(mag) * mag + static_cast<double>(m_previous[k]) * m_previous[k];
        m_previous[k] = mag;
    }
    const float change = (m_primed && total > 1e-9) ? static_cast<float>(diff / total) : 0.0f;
    m_primed = true;

    // Loudness reference: up at once, down slowly.
    m_referenceDb = std::max(energyDb, m_referenceDb - kReferenceDecayDbPerSecond * hopSeconds);
    m_referenceDb = std::max(m_referenceDb, kSilenceFloorDb);
    float quiet = std::clamp((m_referenceDb - energyDb - kQuietStartDb) / kQuietRangeDb, 0.0f, 1.0f);
    if (energyDb < kSilenceFloorDb) quiet = 1.0f;
    const float transient =
        std::clamp((change - kSteadyChange) / (kTransientChange - kSteadyChange), 0.0f, 1.0f);
    const float tension = (1.0f - quiet) * (kSteadyTension + (1.0f - kSteadyTension) * transient);
    const float release = 1.0f - std::exp(-hopSeconds / kTensionReleaseSeconds);
    m_tension = tension > m_tension ? tension : m_tension + (tension - m_tension) * release;

    // How strongly the speed varies: none at 1x, fully from 2x on.
    const float strength = std::clamp(std::log2(std::max(requested, 1.0f)), 0.0f, 1.0f);
    if (strength <= 0.0f) {
        m_error = 0.0;
        return plain;
    }
    const float weight = kPauseWeight + (1.0f - kPauseWeight) * m_tension;
    const double relative = std::pow(1.0 / weight, strength);

    // Scale the relative speeds so their (duration-weighted) mean is the requested speed.
    const double meanAlpha = 1.0 - std::exp(-hopSeconds / kMeanSeconds);
    if (m_inverseMean < 0.0) m_inverseMean = 1.0 / relative;
    m_inverseMean += (1.0 / relative - m_inverseMean) * meanAlpha;
    const double gain = m_inverseMean;
    // Planned output ahead of the requested one (positive error) speeds up, behind slows down.
    const double correction = std::clamp(std::exp(m_error / (kCorrectionSeconds * m_rate)), 0.5, 2.0);
    const float speed =
        std::clamp(static_cast<float>(requested * gain * relative * correction), kMinSpeed, kMaxSpeed);
    m_error += frames / static_cast<double>(speed) - frames / static_cast<double>(requested);
    const double maxError = kMaxErrorSeconds * m_rate;
    m_error = std::clamp(m_error, -maxError, maxError);
    return speed;
}

}  // namespace lirevo

/*
 * Implements an I3DL2-style reverb on interleaved audio. setParameters clamps the parameters and
 * recomputes the gains; once a sample rate is known it also recomputes the lowpass pole, the tap
 * positions and the tail's settings. prepare sizes a single predelay line, prepares the feedback
 * delay network and resets. process averages the channels through a one-pole lowpass into the
 * predelay, then reads the late input and the early-reflection taps from it. It adds both, scaled,
 * on top of the dry samples.
 */
#include "effects/builtin/i3dl2_reverb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lirevo {

namespace {

// Early reflections: times after the first one (s) and gains, a different pattern per side so the
// two sides decorrelate. The gains are normalised to unit energy per side below.
constexpr std::array<double, I3dl2Reverb::kTaps> kLeftTime{0.0, 0.0053, 0.0097, 0.0141, 0.0187, 0.0233};
// Raw gains; process scales their sum by the energy norm rather than scaling each tap.
constexpr std::array<float, I3dl2Reverb::kTaps> kLeftGainRaw{1.0f, -0.82f, 0.71f, -0.58f, 0.47f, -0.38f};
constexpr std::array<double, I3dl2Reverb::kTaps> kRightTime{0.0011, 0.0047, 0.0089, 0.0131, 0.0176, 0.0219};
constexpr std::array<float, I3dl2Reverb::kTaps> kRightGainRaw{0.95f, 0.8f, -0.68f, 0.55f, -0.45f, 0.36f};
// The longest possible tap: it sets the predelay capacity.
constexpr double kMaxPredelay = 0.3 + 0.1 + 0.025;  // reflectionsDelay + reverbDelay + tap spread

// Returns 1 / sqrt(sum of squares). For the left gains the sum is about 2.878 and the root about
// 1.697, so the norm is about 0.589.
constexpr float energyNorm(const std::array<float, I3dl2Reverb::kTaps>& g) {
    float e = 0.0f;
    for (float v : g) e += v * v;
    // sqrt by Newton's method: constexpr-friendly and exact enough for a gain.
    float r = 1.0f;
    for (int i = 0; i < 20; ++i) r = 0.5f * (r + e / r);
    return 1.0f / r;
}

}  // namespace

void I3dl2Reverb::setParameters(const I3dl2ReverbParams& p) {
    const I3dl2ReverbParams d;
    auto clampInt = [](int v, int lo, int hi) { return std::clamp(v, lo, hi); };
    m_params.room = clampInt(p.room, -10000, 0);
    m_params.roomHF = clampInt(p.roomHF, -10000, 0);
    m_params.roomRolloffFactor = dsp::clampFinite(p.roomRolloffFactor, 0.0f, 10.0f, d.roomRolloffFactor);
    m_params.decayTime = dsp::clampFinite(p.decayTime, 0.1f, 20.0f, d.decayTime);
    m_params.decayHFRatio = dsp::clampFinite(p.decayHFRatio, 0.1f, 2.0f, d.decayHFRatio);
    m_params.reflections = clampInt(p.reflections, -10000, 1000);
    m_params.reflectionsDelay = dsp::clampFinite(p.reflectionsDelay, 0.0f, 0.3f, d.reflectionsDelay);
    m_params.reverb = clampInt(p.reverb, -10000, 2000);
    m_params.reverbDelay = dsp::clampFinite(p.reverbDelay, 0.0f, 0.1f, d.reverbDelay);
    m_params.diffusion = dsp::clampFinite(p.diffusion, 0.0f, 100.0f, d.diffusion);
    m_params.density = dsp::clampFinite(p.density, 0.0f, 100.0f, d.density);
    m_params.hfReference = dsp::clampFinite(p.hfReference, 20.0f, 20000.0f, d.hfReference);
    updateCoefficients();
}

void I3dl2Reverb::updateCoefficients() {
    // Room and reflections are added in millibels, so their levels combine as decibels do.
    m_reflectionsGain = dsp::millibelsToGain(static_cast<float>(m_params.room + m_params.reflections));
    m_lateGain = dsp::millibelsToGain(static_cast<float>(m_params.room + m_params.reverb));
    // Before prepare only the gains are known; prepare calls this again with the sample rate.
    if (m_format.sampleRate <= 0) return;
    const double rate = m_format.sampleRate;
    // For example, hfReference 20000 on 22050 Hz audio becomes 9922.5 Hz.
    const double reference = std::min<double>(m_params.hfReference, 0.45 * rate);
    const double omega = 2.0 * std::numbers::pi * reference / rate;
    m_roomHfPole =
        dsp::onePoleCoefficientForRatio(dsp::millibelsToGain(static_cast<float>(m_params.roomHF)), omega);
    for (int k = 0; k < kTaps; ++k) {
        // At 48 kHz with reflectionsDelay 0.007 s, the second left tap is lround(0.0123 x 48000) =
        // 590 samples.
        m_leftTap[k] =
            static_cast<std::size_t>(std::lround((m_params.reflectionsDelay + kLeftTime[k]) * rate));
        m_rightTap[k] =
            static_cast<std::size_t>(std::lround((m_params.reflectionsDelay + kRightTime[k]) * rate));
    }
    // The tail starts reverbDelay after the first reflection, measured from the input.
    m_lateTap =
        static_cast<std::size_t>(std::lround((m_params.reflectionsDelay + m_params.reverbDelay) * rate));
    // Denser rooms have longer lines (more modes per hertz); 0 % keeps a quarter of the length.
    m_tail.setLengthScale(0.25 + 0.75 * m_params.density / 100.0);
    // Diffusion 100 % maps to 0.75, the tail's highest all-pass coefficient.
    m_tail.setDiffusion(0.75f * m_params.diffusion / 100.0f);
    m_tail.setDecay(m_params.decayTime, m_params.decayHFRatio, reference);
}

void I3dl2Reverb::prepare(int sampleRate, int channels) {
    if (!m_format.prepare(sampleRate, channels)) return;
    // At 48 kHz this is ceil(0.425 x 48000) = 20400 samples plus one chunk, because a whole chunk
    // is written before any tap is read.
    const std::size_t capacity = static_cast<std::size_t>(std::ceil(kMaxPredelay * sampleRate)) +
                                 static_cast<std::size_t>(dsp::kChunk);
    dsp::layoutDelayLines(m_memory, &m_predelay, &capacity, 1);
    m_tail.prepare(sampleRate);
    updateCoefficients();
    reset();
}

void I3dl2Reverb::reset() {
    std::fill(m_memory.begin(), m_memory.end(), 0.0f);
    m_write = 0;
    m_roomHfState = 0.0f;
    m_tail.clear();
}

void I3dl2Reverb::process(float* interleaved, std::size_t frames, int channels, int sampleRate) {
    if (!m_format.accepts(interleaved, channels, sampleRate)) return;
    // Computed at compile time from the constant gain tables.
    static constexpr float kLeftNorm = energyNorm(kLeftGainRaw);
    static constexpr float kRightNorm = energyNorm(kRightGainRaw);
    // The channels are averaged, so the input level does not grow with the channel count.
    const float inScale = 1.0f / static_cast<float>(channels);
    const float pole = m_roomHfPole;
    const float erLeft = m_reflectionsGain * kLeftNorm;
    const float erRight = m_reflectionsGain * kRightNorm;
    const float late = m_lateGain;

    for (std::size_t start = 0; start < frames; start += dsp::kChunk) {
        const int n = static_cast<int>(std::min<std::size_t>(dsp::kChunk, frames - start));
        float* p = interleaved + start * static_cast<std::size_t>(channels);

        // Sum, shape the highs and write the whole chunk first: a tap shorter than the chunk then
        // reads a sample of this chunk.
        float state = m_roomHfState;
        std::size_t w = m_write;
        for (int i = 0; i < n; ++i, ++w) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c) sum += p[i * channels + c];
            // A one-pole lowpass with unity gain at DC.
            state = sum * inScale * (1.0f - pole) + pole * state;
            m_predelay.write(w, state);
        }
        m_roomHfState = dsp::flush(state);

        w = m_write;
        for (int i = 0; i < n; ++i, ++w) m_lateIn[i] = m_predelay.read(w, m_lateTap);
        // The tail diffuses m_lateIn in place and writes its two outputs into m_left and m_right.
        m_tail.process(m_lateIn.data(), m_left.data(), m_right.data(), n);

        w = m_write;
        for (int i = 0; i < n; ++i, ++w) {
            float l = 0.0f;
            float r = 0.0f;
            for (int k = 0; k < kTaps; ++k) {
                l += kLeftGainRaw[k] * m_predelay.read(w, m_leftTap[k]);
                r += kRightGainRaw[k] * m_predelay.read(w, m_rightTap[k]);
            }
            // The tail outputs are overwritten here with the mix of late and early sound.
            m_left[i] = late * m_left[i] + erLeft * l;
            m_right[i] = late * m_right[i] + erRight * r;
        }
        // Advanced only after all reads for this chunk, which all start from the same m_write.
        m_write += static_cast<std::size_t>(n);

        if (channels == 2) {
            for (int i = 0; i < n; ++i) {
                p[2 * i] += m_left[i];
                p[2 * i + 1] += m_right[i];
            }
        } else {
            // Even channels get the left output and odd channels the right; a mono buffer gets
            // only the left.
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) p[i * channels + c] += (c & 1) ? m_right[i] : m_left[i];
        }
    }
}

}  // namespace lirevo

#include "effects/builtin/compressor.h"

#include <algorithm>
#include <cmath>

#include "effects/builtin/dsp_support.h"

namespace lirevo {

void Compressor::setParameters(const CompressorParams& p) {
    const CompressorParams d;
    m_params.gain = dsp::clampFinite(p.gain, -40.0f, 40.0f, d.gain);
    m_params.threshold = dsp::clampFinite(p.threshold, -96.0f, 0.0f, d.threshold);
    m_params.ratio = dsp::clampFinite(p.ratio, 1.0f, 100.0f, d.ratio);
    m_params.attack = dsp::clampFinite(p.attack, 0.01f, 1000.0f, d.attack);
    m_params.release = dsp::clampFinite(p.release, 1.0f, 5000.0f, d.release);
    m_params.channel = std::max(p.channel, kAllChannels);
    updateCoefficients();
}

void Compressor::updateCoefficients() {
    m_thresholdLinear = dsp::dbToGain(m_params.threshold);
    m_slope = 1.0f - 1.0f / m_params.ratio;
    if (m_format.sampleRate <= 0) return;
    const double rate = m_format.sampleRate;
    m_attackCoef = static_cast<float>(std::exp(-1.0 / (m_params.attack * 0.001 * rate)));
    m_releaseCoef = static_cast<float>(std::exp(-1.0 / (m_params.release * 0.001 * rate)));
}

void Compressor::prepare(int sampleRate, int channels) {
    if (!m_format.prepare(sampleRate, channels)) return;
    updateCoefficients();
    reset();
}

void Compressor::reset() {
    m_peakReduction = 0.0f;
    m_reduction = 0.0f;
}

void Compressor::process(float* interleaved, std::size_t frames, int channels, int sampleRate) {
    if (!m_format.accepts(interleaved, channels, sampleRate)) return;
    const dsp::ChannelRange range = dsp::channelRange(m_params.channel, channels);
    if (range.count == 0) return;
    const float threshold = m_params.threshold;
    const float thresholdLinear = m_thresholdLinear;
    const float slope = m_slope;
    const float attack = m_attackCoef;
    const float release = m_releaseCoef;
    const float makeupDb = m_params.gain;
    const float makeup = dsp::dbToGain(makeupDb);
    constexpr float kDbPerLog2 = 6.0205999f;   // 20 log10(2)
    constexpr float kLog2PerDb = 0.16609640f;  // 1 / kDbPerLog2
    // Below this (dB) the reduction is inaudible: the gain is the makeup alone, no exp2 needed.
    constexpr float kNegligible = 1e-6f;

    float peak = m_peakReduction;
    float reduction = m_reduction;
    float* frame = interleaved + range.first;
    for (std::size_t i = 0; i < frames; ++i, frame += channels) {
        float level = 0.0f;
        for (int c = 0; c < range.count; ++c) level = std::max(level, std::fabs(frame[c]));
        const float wanted =
            level > thresholdLinear ? (std::log2(level) * kDbPerLog2 - threshold) * slope : 0.0f;
        peak = std::max(wanted, release * peak + (1.0f - release) * wanted);
        reduction = attack * reduction + (1.0f - attack) * peak;
        const float g = reduction > kNegligible ? std::exp2((makeupDb - reduction) * kLog2PerDb) : makeup;
        for (int c = 0; c < range.count; ++c) frame[c] *= g;
    }
    m_peakReduction = dsp::flush(peak);
    m_reduction = dsp::flush(reduction);
}

}  // namespace lirevo

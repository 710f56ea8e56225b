/*
 * Scales every channel, or one selected channel, of interleaved audio by a clamped gain, once
 * prepare has fixed the format.
 */
#include "effects/builtin/gain_stage.h"

#include <algorithm>

#include "effects/builtin/dsp_support.h"

namespace lirevo {

void GainStage::setParameters(const GainParams& p) {
    // The gain is clamped to 0 .. 16, with 1 as the fallback.
    m_params.gain = dsp::clampFinite(p.gain, 0.0f, 16.0f, 1.0f);
    m_params.channel = std::max(p.channel, kAllChannels);
}

void GainStage::prepare(int sampleRate, int channels) {
    m_format.prepare(sampleRate, channels);
}

void GainStage::process(float* interleaved, std::size_t frames, int channels, int sampleRate) {
    if (!m_format.accepts(interleaved, channels, sampleRate)) return;
    const dsp::ChannelRange range = dsp::channelRange(m_params.channel, channels);
    const float g = m_params.gain;
    // When all channels are selected, one flat loop covers every sample.
    if (range.count == channels) {
        const std::size_t n = frames * static_cast<std::size_t>(channels);
        for (std::size_t i = 0; i < n; ++i) interleaved[i] *= g;
    } else if (range.count == 1) {
        float* s = interleaved + range.first;
        for (std::size_t i = 0; i < frames; ++i, s += channels) *s *= g;
    }
}

}  // namespace lirevo

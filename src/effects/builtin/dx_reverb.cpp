#include "effects/builtin/dx_reverb.h"

#include <algorithm>

namespace lirevo {

void DxReverb::setParameters(const DxReverbParams& p) {
    const DxReverbParams defaults;
    m_params.inGain = dsp::clampFinite(p.inGain, -96.0f, 0.0f, defaults.inGain);
    m_params.reverbMix = dsp::clampFinite(p.reverbMix, -96.0f, 0.0f, defaults.reverbMix);
    m_params.reverbTime = dsp::clampFinite(p.reverbTime, 1.0f, 3000.0f, defaults.reverbTime);
    m_params.highFreqRtRatio = dsp::clampFinite(p.highFreqRtRatio, 0.001f, 0.999f, defaults.highFreqRtRatio);
    m_inGain = dsp::dbToGain(m_params.inGain);
    m_wet = dsp::dbToGain(m_params.reverbMix);
    m_tail.setDecay(m_params.reverbTime / 1000.0, m_params.highFreqRtRatio, kHfReference);
}

void DxReverb::prepare(int sampleRate, int channels) {
    if (!m_format.prepare(sampleRate, channels)) return;
    m_tail.prepare(sampleRate);
    m_tail.setDiffusion(0.6f);
    setParameters(m_params);
}

void DxReverb::reset() {
    m_tail.clear();
}

void DxReverb::process(float* interleaved, std::size_t frames, int channels, int sampleRate) {
    if (!m_format.accepts(interleaved, channels, sampleRate)) return;
    const float inScale = m_inGain / static_cast<float>(channels);
    const float wet = m_wet;
    for (std::size_t start = 0; start < frames; start += dsp::kChunk) {
        const int n = static_cast<int>(std::min<std::size_t>(dsp::kChunk, frames - start));
        float* p = interleaved + start * static_cast<std::size_t>(channels);
        if (channels == 2) {
            for (int i = 0; i < n; ++i) m_mono[i] = (p[2 * i] + p[2 * i + 1]) * inScale;
        } else {
            for (int i = 0; i < n; ++i) {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c) sum += p[i * channels + c];
                m_mono[i] = sum * inScale;
            }
        }
        m_tail.process(m_mono.data(), m_left.data(), m_right.data(), n);
        if (channels == 2) {
            for (int i = 0; i < n; ++i) {
                p[2 * i] += wet * m_left[i];
                p[2 * i + 1] += wet * m_right[i];
            }
        } else {
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    p[i * channels + c] += wet * ((c & 1) ? m_right[i] : m_left[i]);
        }
    }
}

}  // namespace lirevo

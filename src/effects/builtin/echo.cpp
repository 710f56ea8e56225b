#include "effects/builtin/echo.h"

#include <algorithm>
#include <cmath>

namespace lirevo {

void Echo::setParameters(const EchoParams& p) {
    const EchoParams d;
    m_params.dryMix = dsp::clampFinite(p.dryMix, 0.0f, 1.0f, d.dryMix);
    m_params.wetMix = dsp::clampFinite(p.wetMix, 0.0f, 1.0f, d.wetMix);
    m_params.feedback = dsp::clampFinite(p.feedback, 0.0f, 0.99f, d.feedback);
    m_params.delay = dsp::clampFinite(p.delay, 0.001f, static_cast<float>(kMaxDelaySeconds), d.delay);
    m_params.stereo = p.stereo;
    m_params.channel = std::max(p.channel, kAllChannels);
    updateDelay();
}

void Echo::updateDelay() {
    if (m_format.sampleRate <= 0) return;
    const double samples = std::round(static_cast<double>(m_params.delay) * m_format.sampleRate);
    m_delay =
        std::clamp<std::size_t>(static_cast<std::size_t>(samples), 1,
                                static_cast<std::size_t>(std::ceil(kMaxDelaySeconds * m_format.sampleRate)));
}

void Echo::prepare(int sampleRate, int channels) {
    if (!m_format.prepare(sampleRate, channels)) return;
    const std::size_t capacity = static_cast<std::size_t>(std::ceil(kMaxDelaySeconds * sampleRate));
    std::vector<std::size_t> capacities(static_cast<std::size_t>(channels), capacity);
    m_lines.assign(static_cast<std::size_t>(channels), {});
    dsp::layoutDelayLines(m_memory, m_lines.data(), capacities.data(), channels);
    updateDelay();
    reset();
}

void Echo::reset() {
    std::fill(m_memory.begin(), m_memory.end(), 0.0f);
    m_write = 0;
}

void Echo::process(float* interleaved, std::size_t frames, int channels, int sampleRate) {
    if (!m_format.accepts(interleaved, channels, sampleRate)) return;
    const dsp::ChannelRange range = dsp::channelRange(m_params.channel, channels);
    if (range.count == 0) return;
    const float dry = m_params.dryMix;
    const float wet = m_params.wetMix;
    const float fb = m_params.feedback;
    const std::size_t delay = m_delay;
    const std::size_t start = m_write;

    if (channels == 2 && range.count == 2) {
        dsp::DelayLine left = m_lines[0];
        dsp::DelayLine right = m_lines[1];
        // Crossed feedback swaps which delayed sample each line takes back.
        const bool cross = m_params.stereo;
        std::size_t w = start;
        for (std::size_t i = 0; i < frames; ++i, ++w) {
            const float inL = interleaved[2 * i];
            const float inR = interleaved[2 * i + 1];
            const float dl = left.read(w, delay);
            const float dr = right.read(w, delay);
            left.write(w, dsp::flush(inL + fb * (cross ? dr : dl)));
            right.write(w, dsp::flush(inR + fb * (cross ? dl : dr)));
            interleaved[2 * i] = dry * inL + wet * dl;
            interleaved[2 * i + 1] = dry * inR + wet * dr;
        }
    } else {
        for (int c = range.first; c < range.first + range.count; ++c) {
            dsp::DelayLine line = m_lines[static_cast<std::size_t>(c)];
            std::size_t w = start;
            float* s = interleaved + c;
            for (std::size_t i = 0; i < frames; ++i, ++w, s += channels) {
                const float in = *s;
                const float d = line.read(w, delay);
                line.write(w, dsp::flush(in + fb * d));
                *s = dry * in + wet * d;
            }
        }
    }
    m_write = start + frames;
}

}  // namespace lirevo

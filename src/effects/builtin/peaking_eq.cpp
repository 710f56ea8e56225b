#include "effects/builtin/peaking_eq.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/builtin/dsp_support.h"

namespace lirevo {

void PeakingEq::setParameters(const PeakEqParams& p) {
    const PeakEqParams d;
    m_params.band = p.band;
    m_params.bandwidth = dsp::clampFinite(p.bandwidth, 0.01f, 10.0f, d.bandwidth);
    m_params.q = p.q > 0.0f ? dsp::clampFinite(p.q, 0.01f, 100.0f, d.q) : 0.0f;
    m_params.center = dsp::clampFinite(p.center, 1.0f, 100000.0f, d.center);
    m_params.gain = dsp::clampFinite(p.gain, -30.0f, 30.0f, d.gain);
    m_params.channel = std::max(p.channel, kAllChannels);
    design();
}

void PeakingEq::design() {
    m_bypass = m_params.gain == 0.0f;
    if (m_format.sampleRate <= 0) return;
    const double rate = m_format.sampleRate;
    const double center = std::min<double>(m_params.center, kMaxCenterFraction * rate);
    const double w0 = 2.0 * std::numbers::pi * center / rate;
    const double sinW = std::sin(w0);
    const double cosW = std::cos(w0);
    // The bandwidth's compensation for the bilinear transform, w0 / sin(w0), grows without bound
    // towards Nyquist and would spread a high band over the whole spectrum; it is limited to 2
    // (reached near 0.3 x the sample rate), below which it is exact.
    const double warp = std::min(w0 / sinW, kMaxBandwidthWarp);
    const double alpha = m_params.q > 0.0f
                             ? sinW / (2.0 * m_params.q)
                             : sinW * std::sinh(std::numbers::ln2 / 2.0 * m_params.bandwidth * warp);
    const double a = std::pow(10.0, m_params.gain / 40.0);
    const double a0 = 1.0 + alpha / a;
    m_b0 = (1.0 + alpha * a) / a0;
    m_b1 = -2.0 * cosW / a0;
    m_b2 = (1.0 - alpha * a) / a0;
    m_a1 = -2.0 * cosW / a0;
    m_a2 = (1.0 - alpha / a) / a0;
}

void PeakingEq::prepare(int sampleRate, int channels) {
    if (!m_format.prepare(sampleRate, channels)) return;
    m_state.assign(static_cast<std::size_t>(channels), State{});
    design();
}

void PeakingEq::reset() {
    std::fill(m_state.begin(), m_state.end(), State{});
}

void PeakingEq::process(float* interleaved, std::size_t frames, int channels, int sampleRate) {
    if (!m_format.accepts(interleaved, channels, sampleRate)) return;
    const dsp::ChannelRange range = dsp::channelRange(m_params.channel, channels);
    if (range.count == 0) return;
    if (m_bypass) {
        // Let a filter switched to 0 dB ring out instead of cutting its state; nothing to do once
        // it has (the identity).
        bool idle = true;
        for (const State& s : m_state) idle = idle && s.z1 == 0.0 && s.z2 == 0.0;
        if (idle) return;
    }
    const double b0 = m_b0, b1 = m_b1, b2 = m_b2, a1 = m_a1, a2 = m_a2;
    if (range.count == 2 && channels == 2) {
        // Both channels in one pass: two independent recursions run side by side.
        State l = m_state[0];
        State r = m_state[1];
        for (std::size_t i = 0; i < frames; ++i) {
            const double xl = interleaved[2 * i];
            const double xr = interleaved[2 * i + 1];
            const double yl = b0 * xl + l.z1;
            const double yr = b0 * xr + r.z1;
            l.z1 = b1 * xl - a1 * yl + l.z2;
            r.z1 = b1 * xr - a1 * yr + r.z2;
            l.z2 = b2 * xl - a2 * yl;
            r.z2 = b2 * xr - a2 * yr;
            interleaved[2 * i] = static_cast<float>(yl);
            interleaved[2 * i + 1] = static_cast<float>(yr);
        }
        m_state[0] = {dsp::flush(l.z1), dsp::flush(l.z2)};
        m_state[1] = {dsp::flush(r.z1), dsp::flush(r.z2)};
        return;
    }
    for (int c = range.first; c < range.first + range.count; ++c) {
        State s = m_state[static_cast<std::size_t>(c)];
        float* p = interleaved + c;
        for (std::size_t i = 0; i < frames; ++i, p += channels) {
            const double x = *p;
            const double y = b0 * x + s.z1;
            s.z1 = b1 * x - a1 * y + s.z2;
            s.z2 = b2 * x - a2 * y;
            *p = static_cast<float>(y);
        }
        m_state[static_cast<std::size_t>(c)] = {dsp::flush(s.z1), dsp::flush(s.z2)};
    }
}

}  // namespace lirevo

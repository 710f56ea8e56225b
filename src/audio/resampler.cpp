/*
 * Streams input frames into a linear buffer whose frame 0 starts as silent history, while m_pos is
 * a fractional read position into it. pull interpolates each output from the four frames around
 * floor(m_pos), advances by step, then shifts consumed frames out so the buffer refills from the
 * front. framesNeeded and maxOutput let the caller size a push against the next pull.
 */
#include "audio/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lirevo::audio {

void Resampler::setup(int channels, std::size_t capacityFrames) {
    m_channels = channels;
    // At least 8 frames, so the 4-point window plus history always fit.
    m_capacity = std::max<std::size_t>(capacityFrames, 8);
    m_buffer.assign(m_capacity * static_cast<std::size_t>(channels), 0.0f);
    clear();
}

void Resampler::clear() {
    // One silent history frame, so the first real frame sits at position 1.
    std::fill(m_buffer.begin(), m_buffer.begin() + m_channels, 0.0f);
    m_count = 1;
    m_pos = 1.0;
}

std::size_t Resampler::framesNeeded(std::size_t frames, double step) const {
    if (frames == 0) {
        return 0;
    }
    // Example: m_pos 1.0, 4 frames, step 0.5: the last output sits at 2.5, floor 2, and pull needs
    // frame index 4, so 5 frames.
    return static_cast<std::size_t>(std::floor(m_pos + static_cast<double>(frames - 1) * step)) + 3;
}

std::size_t Resampler::maxOutput(double step) const {
    // Example: capacity 8, m_pos 1.0, step 1.0 gives room 4, so 5 outputs; the last one at
    // position 5 needs all 8 frames.
    const double room = static_cast<double>(m_capacity) - 3.0 - m_pos;
    if (room <= 0.0) {
        return 1;
    }
    return static_cast<std::size_t>(std::floor(room / step)) + 1;
}

std::size_t Resampler::push(const float* in, std::size_t frames) {
    const std::size_t n = std::min(frames, space());
    // Frames beyond space() are not taken; the caller must check the count returned.
    std::memcpy(m_buffer.data() + m_count * m_channels, in, n * m_channels * sizeof(float));
    m_count += n;
    return n;
}

std::size_t Resampler::pushSilence(std::size_t frames) {
    const std::size_t n = std::min(frames, space());
    std::fill_n(m_buffer.data() + m_count * m_channels, n * m_channels, 0.0f);
    m_count += n;
    return n;
}

std::size_t Resampler::pull(float* out, std::size_t frames, double step) {
    const int ch = m_channels;
    std::size_t produced = 0;
    while (produced < frames) {
        const auto i = static_cast<std::size_t>(m_pos);
        // The window reaches frame i + 2, so that frame must be buffered.
        if (i + 2 >= m_count) {
            break;
        }
        const float f = static_cast<float>(m_pos - static_cast<double>(i));
        const float* y0 = m_buffer.data() + (i - 1) * ch;
        const float* y1 = y0 + ch;
        const float* y2 = y1 + ch;
        const float* y3 = y2 + ch;
        float* o = out + produced * ch;
        for (int c = 0; c < ch; ++c) {
            // A cubic equal to y1 at f = 0 and to y2 at f = 1, shaped by its neighbours y0 and y3.
            const float c1 = 0.5f * (y2[c] - y0[c]);
            const float c2 = y0[c] - 2.5f * y1[c] + 2.0f * y2[c] - 0.5f * y3[c];
            const float c3 = 0.5f * (y3[c] - y0[c]) + 1.5f * (y1[c] - y2[c]);
            o[c] = ((c3 * f + c2) * f + c1) * f + y1[c];
        }
        m_pos += step;
        ++produced;
    }
    // Keep one frame of history before the read position; drop the rest.
    const auto keepFrom = static_cast<std::size_t>(m_pos) - 1;
    // Example: m_pos 5.5, m_count 8 gives keepFrom 4: 4 frames are dropped, 4 remain and m_pos
    // becomes 1.5.
    const std::size_t drop = std::min(keepFrom, m_count > 0 ? m_count - 1 : 0);
    if (drop > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + drop * ch, (m_count - drop) * ch * sizeof(float));
        m_count -= drop;
        m_pos -= static_cast<double>(drop);
    }
    return produced;
}

}  // namespace lirevo::audio

/*
 * Runs Jezar's Freeverb on the selected channels of interleaved audio. setParameters clamps the
 * parameters and maps them to the comb feedback, the damping and the input gain. prepare scales
 * the classic tunings to the sample rate and takes all 24 delay lines from one buffer. process
 * works in chunks of at most kChunk frames: it sums the selected channels into m_input, runs each
 * side through runSide, and mixes the sides back in. Both sides share m_write, which advances only
 * after both have run on a chunk, so they start at the same position.
 */
#include "effects/builtin/freeverb.h"

#include <algorithm>
#include <cmath>

namespace lirevo {

namespace {

// Jezar's tunings in samples at 44.1 kHz.
constexpr std::array<int, Freeverb::kCombs> kCombTuning{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<int, Freeverb::kAllpasses> kAllpassTuning{556, 441, 341, 225};
// Added to every tuning for the right side before scaling: the first comb is 1116 + 23 = 1139
// samples at 44.1 kHz.
constexpr int kStereoSpread = 23;
constexpr float kFixedGain = 0.015f;
constexpr float kScaleRoom = 0.28f;
constexpr float kOffsetRoom = 0.7f;
constexpr float kScaleDamp = 0.4f;
constexpr float kAllpassFeedback = 0.5f;

}  // namespace

void Freeverb::setParameters(const FreeverbParams& p) {
    const FreeverbParams d;
    m_params.dryMix = dsp::clampFinite(p.dryMix, 0.0f, 1.0f, d.dryMix);
    m_params.wetMix = dsp::clampFinite(p.wetMix, 0.0f, 3.0f, d.wetMix);
    m_params.roomSize = dsp::clampFinite(p.roomSize, 0.0f, 1.0f, d.roomSize);
    m_params.damp = dsp::clampFinite(p.damp, 0.0f, 1.0f, d.damp);
    m_params.width = dsp::clampFinite(p.width, 0.0f, 1.0f, d.width);
    m_params.mode = p.mode >= 1 ? 1 : 0;
    // A channel below kAllChannels becomes kAllChannels.
    m_params.channel = std::max(p.channel, kAllChannels);
    if (m_params.mode == 1) {
        // Frozen: the loops keep what they hold forever and take no new input.
        m_feedback = 1.0f;
        m_damp = 0.0f;
        m_inputGain = 0.0f;
    } else {
        // roomSize 0 gives feedback 0.7 and roomSize 1 gives 0.98, so outside freeze the combs
        // always decay.
        m_feedback = m_params.roomSize * kScaleRoom + kOffsetRoom;
        // Damping stays in 0 .. 0.4: the weight of the previous lowpass output in each comb.
        m_damp = m_params.damp * kScaleDamp;
        m_inputGain = kFixedGain;
    }
}

void Freeverb::prepare(int sampleRate, int channels) {
    if (!m_format.prepare(sampleRate, channels)) return;
    // At 48 kHz the factor is about 1.0884, so the first comb becomes lround(1116 x 1.0884) = 1215
    // samples.
    const double factor = sampleRate / 44100.0;
    auto scaled = [factor](int samples) {
        // The floor of 1 keeps every line at least one sample long, even at very low rates.
        return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(samples * factor)));
    };
    // The left side's 12 capacities come first, then the right side's, and the lines are copied
    // back in that order.
    std::array<std::size_t, 2 * (kCombs + kAllpasses)> capacity{};
    for (int s = 0; s < 2; ++s) {
        Side& side = m_sides[s];
        const int spread = s * kStereoSpread;
        for (int i = 0; i < kCombs; ++i) side.length[i] = scaled(kCombTuning[i] + spread);
        for (int i = 0; i < kAllpasses; ++i) side.length[kCombs + i] = scaled(kAllpassTuning[i] + spread);
        for (int i = 0; i < kCombs + kAllpasses; ++i)
            capacity[s * (kCombs + kAllpasses) + i] = side.length[i];
    }
    std::array<dsp::DelayLine, 2 * (kCombs + kAllpasses)> lines{};
    dsp::layoutDelayLines(m_memory, lines.data(), capacity.data(), static_cast<int>(lines.size()));
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < kCombs + kAllpasses; ++i)
            m_sides[s].lines[i] = lines[s * (kCombs + kAllpasses) + i];
    // A re-prepare starts from silence, with the new lengths and the write position at 0.
    reset();
}

void Freeverb::reset() {
    std::fill(m_memory.begin(), m_memory.end(), 0.0f);
    for (Side& side : m_sides) side.store.fill(0.0f);
    m_write = 0;
}

void Freeverb::runSide(Side& side, const float* in, float* out, int n) {
    // The eight combs side by side for each sample: their lowpass recursions are independent, so
    // they overlap instead of waiting on one another.
    const float feedback = m_feedback;
    // damp1 weights the old lowpass output and damp2 the new sample, so damp 0 makes store equal
    // the delayed sample (no damping).
    const float damp1 = m_damp;
    const float damp2 = 1.0f - m_damp;
    // Works on a local copy of the lowpass memories and stores it back, flushed, after the chunk.
    std::array<float, kCombs> store = side.store;
    std::array<float*, kCombs> data;
    std::array<std::size_t, kCombs> mask;
    std::array<std::size_t, kCombs> len;
    for (int c = 0; c < kCombs; ++c) {
        data[c] = side.lines[c].data;
        mask[c] = side.lines[c].mask;
        len[c] = side.length[c];
    }
    std::size_t w = m_write;
    for (int i = 0; i < n; ++i, ++w) {
        const float x = in[i];
        float sum = 0.0f;
        for (int c = 0; c < kCombs; ++c) {
            // The sample written len[c] samples ago.
            const float y = data[c][(w - len[c]) & mask[c]];
            store[c] = y * damp2 + store[c] * damp1;
            data[c][w & mask[c]] = dsp::flush(x + store[c] * feedback);
            // The output is the sum of the raw delayed samples, not of the lowpassed ones.
            sum += y;
        }
        out[i] = sum;
    }
    for (int c = 0; c < kCombs; ++c) side.store[c] = dsp::flush(store[c]);
    // The all-passes run one after another over the whole chunk, each in place on out and each
    // starting again at m_write.
    for (int a = 0; a < kAllpasses; ++a) {
        dsp::DelayLine line = side.lines[kCombs + a];
        const std::size_t len = side.length[kCombs + a];
        std::size_t w = m_write;
        for (int i = 0; i < n; ++i, ++w) {
            const float delayed = line.read(w, len);
            line.write(w, dsp::flush(out[i] + delayed * kAllpassFeedback));
            // Delayed minus input, with feedback 0.5: Freeverb's all-pass form.
            out[i] = delayed - out[i];
        }
    }
}

void Freeverb::process(float* interleaved, std::size_t frames, int channels, int sampleRate) {
    if (!m_format.accepts(interleaved, channels, sampleRate)) return;
    const dsp::ChannelRange range = dsp::channelRange(m_params.channel, channels);
    // With no channel selected the buffer is left as it is.
    if (range.count == 0) return;
    // Jezar's input is (left + right) x gain; the same level per channel for any other count.
    const float inScale = m_inputGain * 2.0f / static_cast<float>(range.count);
    const float dry = m_params.dryMix;
    const float wet = m_params.wetMix;
    // Width 1 gives wet1 = wet and wet2 = 0 (full separation); width 0 gives wet / 2 for both,
    // which is the mono sum.
    const float wet1 = wet * (m_params.width / 2.0f + 0.5f);
    const float wet2 = wet * ((1.0f - m_params.width) / 2.0f);
    // The right side runs only when at least two channels are processed.
    const bool twoSides = range.count >= 2;

    for (std::size_t start = 0; start < frames; start += dsp::kChunk) {
        const int n = static_cast<int>(std::min<std::size_t>(dsp::kChunk, frames - start));
        // Points at the first selected channel of this chunk's first frame.
        float* p = interleaved + start * static_cast<std::size_t>(channels) + range.first;
        if (range.count == 2 && channels == 2) {
            for (int i = 0; i < n; ++i) m_input[i] = (p[2 * i] + p[2 * i + 1]) * inScale;
        } else {
            for (int i = 0; i < n; ++i) {
                float sum = 0.0f;
                for (int c = 0; c < range.count; ++c) sum += p[i * channels + c];
                m_input[i] = sum * inScale;
            }
        }
        runSide(m_sides[0], m_input.data(), m_left.data(), n);
        if (twoSides) runSide(m_sides[1], m_input.data(), m_right.data(), n);
        // Advanced once per chunk, after both sides have used the same start position.
        m_write += static_cast<std::size_t>(n);

        if (range.count == 2 && channels == 2) {
            for (int i = 0; i < n; ++i) {
                const float l = m_left[i];
                const float r = m_right[i];
                p[2 * i] = p[2 * i] * dry + l * wet1 + r * wet2;
                p[2 * i + 1] = p[2 * i + 1] * dry + r * wet1 + l * wet2;
            }
        } else if (!twoSides) {
            // A single channel gets the left side at the full wet level, with no width mix.
            for (int i = 0; i < n; ++i) p[i * channels] = p[i * channels] * dry + m_left[i] * wet;
        } else {
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < range.count; ++c) {
                    // Parity is counted from range.first: even offsets take the left side as their
                    // own, odd offsets the right.
                    const bool odd = (c & 1) != 0;
                    const float own = odd ? m_right[i] : m_left[i];
                    const float other = odd ? m_left[i] : m_right[i];
                    float& s = p[i * channels + c];
                    s = s * dry + own * wet1 + other * wet2;
                }
        }
    }
}

}  // namespace lirevo

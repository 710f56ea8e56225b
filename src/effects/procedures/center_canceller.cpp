#include "effects/procedures/center_canceller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "effects/fft/real_fft.h"

namespace lirevo {

namespace {

// Each output sample is the sum of kFrame / kHop = 4 frames, each windowed twice (analysis and
// synthesis). The mean of the squared Hann window is 3/8, so the overlapped frames add up to
// 4 x 3/8 = 1.5; scaling by 2/3 brings a bin the gain rule leaves alone back to unity. (The plain
// single-window figure, 1 / (4 x 0.5), would leave everything 2.5 dB quieter.)
constexpr float kOverlapGain = 2.0f / 3.0f;

// A bin this quiet is left as it is: its gain would be noise.
constexpr float kSilentBin = 1e-10f;

}  // namespace

CenterCanceller::CenterCanceller()
    : m_left(std::make_unique<RealFft>(kFrame)),
      m_right(std::make_unique<RealFft>(kFrame)),
      m_window(kFrame),
      m_synthesis(kFrame),
      m_inLeft(kFrame),
      m_inRight(kFrame),
      m_ringLeft(kRing),
      m_ringRight(kRing) {
    for (int i = 0; i < kFrame; ++i) {
        const double w = (1.0 - std::cos(2.0 * std::numbers::pi * i / (kFrame - 1))) / 2.0;
        m_window[static_cast<std::size_t>(i)] = static_cast<float>(w);
        m_synthesis[static_cast<std::size_t>(i)] = static_cast<float>(w / kFrame * kOverlapGain);
    }
}

CenterCanceller::~CenterCanceller() = default;

void CenterCanceller::reset() {
    std::fill(m_inLeft.begin(), m_inLeft.end(), 0.0f);
    std::fill(m_inRight.begin(), m_inRight.end(), 0.0f);
    std::fill(m_ringLeft.begin(), m_ringLeft.end(), 0.0f);
    std::fill(m_ringRight.begin(), m_ringRight.end(), 0.0f);
    m_fill = 0;
    m_readIndex = 0;
    m_ready = 0;
    m_removing = false;
}

void CenterCanceller::process(float* interleaved, std::size_t frames, int channels, float strength) {
    if (channels != 2 || !interleaved || !(std::abs(strength) > 0.0f)) {
        m_removing = false;  // also for NaN
        return;
    }
    strength = std::clamp(strength, -1.0f, 1.0f);
    if (strength < 0.0f) {
        m_removing = false;
        keepCentre(interleaved, frames, strength);
        return;
    }
    if (!m_removing) {
        reset();
        m_removing = true;
    }
    removeCentre(interleaved, frames, strength);
}

void CenterCanceller::keepCentre(float* interleaved, std::size_t frames, float strength) const {
    const float keep = strength + 1.0f;  // share of each channel's own part (L - mid) that stays
    for (std::size_t i = 0; i < frames; ++i) {
        float* frame = interleaved + 2 * i;
        const float mid = (frame[0] + frame[1]) * 0.5f;
        frame[0] = (frame[0] - mid) * keep + mid;
        frame[1] = (frame[1] - mid) * keep + mid;
    }
}

void CenterCanceller::removeCentre(float* interleaved, std::size_t frames, float strength) {
    std::size_t done = 0;
    while (done < frames) {
        // Take frames up to the next full analysis frame; the last of them is output after the
        // analysis, as if frames went in and out one at a time.
        const std::size_t count = std::min(frames - done, static_cast<std::size_t>(kFrame - m_fill));
        float* chunk = interleaved + 2 * done;
        for (std::size_t i = 0; i < count; ++i) {
            m_inLeft[static_cast<std::size_t>(m_fill) + i] = chunk[2 * i];
            m_inRight[static_cast<std::size_t>(m_fill) + i] = chunk[2 * i + 1];
        }
        m_fill += static_cast<int>(count);
        emit(chunk, count - 1);
        if (m_fill == kFrame) {
            analyseFrame(strength);
            std::memmove(m_inLeft.data(), m_inLeft.data() + kHop, sizeof(float) * (kFrame - kHop));
            std::memmove(m_inRight.data(), m_inRight.data() + kHop, sizeof(float) * (kFrame - kHop));
            m_fill = kFrame - kHop;
        }
        emit(chunk + 2 * (count - 1), 1);
        done += count;
    }
}

void CenterCanceller::analyseFrame(float strength) {
    float* timeLeft = m_left->time();
    float* timeRight = m_right->time();
    for (int i = 0; i < kFrame; ++i) {
        timeLeft[i] = m_inLeft[static_cast<std::size_t>(i)] * m_window[static_cast<std::size_t>(i)];
        timeRight[i] = m_inRight[static_cast<std::size_t>(i)] * m_window[static_cast<std::size_t>(i)];
    }
    m_left->forward();
    m_right->forward();

    // The real transform holds bins 0 .. kFrame / 2; the others are their conjugate mirror images,
    // which the gain (a real factor on mid, side unchanged) keeps mirrored.
    // Plain float arithmetic over the interleaved (re, im) pairs, with sqrt rather than the
    // overflow-safe hypot of std::abs: spectra of audio in -1 .. 1 stay far from float's limits, and
    // this loop runs for 2049 bins per side every 1024 frames.
    float* left = reinterpret_cast<float*>(m_left->spectrum());
    float* right = reinterpret_cast<float*>(m_right->spectrum());
    const int bins = m_left->bins();
    for (int k = 0; k < bins; ++k) {
        const float lRe = left[2 * k], lIm = left[2 * k + 1];
        const float rRe = right[2 * k], rIm = right[2 * k + 1];
        const float midRe = (lRe + rRe) * 0.5f, midIm = (lIm + rIm) * 0.5f;
        const float sideRe = (lRe - rRe) * 0.5f, sideIm = (lIm - rIm) * 0.5f;
        const float midMag = std::sqrt(midRe * midRe + midIm * midIm);
        const float sideMag = std::sqrt(sideRe * sideRe + sideIm * sideIm);
        if (midMag + sideMag < kSilentBin) continue;
        const float midShare = midMag / (midMag + sideMag + kSilentBin);
        // cos(arg l - arg r) from the dot product; the angle of a zero value counts as 0, so with
        // one side silent this is the cosine of the other's angle.
        const float leftMag = std::sqrt(lRe * lRe + lIm * lIm);
        const float rightMag = std::sqrt(rRe * rRe + rIm * rIm);
        const float magnitudes = leftMag * rightMag;
        const float agreement =
            magnitudes > 0.0f ? (lRe * rRe + lIm * rIm) / magnitudes : (lRe + rRe) / (leftMag + rightMag);
        const float gain =
            std::max(0.0f, 1.0f - ((agreement * 0.5f + 0.5f) * 0.3f + midShare * 0.7f) * strength);
        left[2 * k] = gain * midRe + sideRe;
        left[2 * k + 1] = gain * midIm + sideIm;
        right[2 * k] = gain * midRe - sideRe;
        right[2 * k + 1] = gain * midIm - sideIm;
    }

    m_left->inverse();
    m_right->inverse();
    for (int i = 0; i < kFrame; ++i) {
        const std::size_t at = static_cast<std::size_t>((m_readIndex + i) & (kRing - 1));
        m_ringLeft[at] += timeLeft[i] * m_synthesis[static_cast<std::size_t>(i)];
        m_ringRight[at] += timeRight[i] * m_synthesis[static_cast<std::size_t>(i)];
    }
    m_ready += kHop;
}

void CenterCanceller::emit(float* interleaved, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        float* frame = interleaved + 2 * i;
        if (m_ready == 0) {
            frame[0] = 0.0f;
            frame[1] = 0.0f;
            continue;
        }
        const std::size_t at = static_cast<std::size_t>(m_readIndex);
        frame[0] = m_ringLeft[at];
        frame[1] = m_ringRight[at];
        m_ringLeft[at] = 0.0f;
        m_ringRight[at] = 0.0f;
        m_readIndex = (m_readIndex + 1) & (kRing - 1);
        --m_ready;
    }
}

}  // namespace lirevo

/*
 * Wraps one soundtouch::SoundTouch and keeps a running count of the output frames the fed input
 * should produce. setup fixes the rate, channels and settings, then resets to neutral. put feeds
 * frames and adds to the expected total, and passThrough counts bypassed frames on both sides.
 * After endInput, receive pads with preallocated silence and trims output to the expected total,
 * so finished can tell when the tail is fully out.
 */
#include "tempo/soundtouch_stream.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>

namespace lirevo {

namespace {
constexpr std::size_t kSilenceFrames = 128;
// Bounds the silence fed at the end of the input: far more than SoundTouch's latency at any setting.
constexpr int kMaxPadBlocks = 400;
}  // namespace

SoundTouchStream::SoundTouchStream() : m_st(std::make_unique<soundtouch::SoundTouch>()) {}
SoundTouchStream::~SoundTouchStream() = default;

void SoundTouchStream::setup(int sampleRate, int channels, std::span<const Setting> settings) {
    m_channels = channels;
    m_st->setSampleRate(static_cast<unsigned>(sampleRate));
    m_st->setChannels(static_cast<unsigned>(channels));
    for (const Setting& setting : settings) {
        m_st->setSetting(setting.id, setting.value);
    }
    // Sized once here so that receive can pad at end of input without allocating.
    m_silence.assign(kSilenceFrames * static_cast<std::size_t>(channels), 0.0f);
    m_st->setTempo(1.0);
    m_st->setPitch(1.0);
    m_st->setRate(1.0);
    clear();
}

void SoundTouchStream::setTempoPercent(float percent) {
    // A value of 0 leaves the tempo unchanged; for example, 100 doubles the tempo.
    m_tempo = std::clamp(percent, -95.0f, 5000.0f);
    m_st->setTempoChange(m_tempo);
}

void SoundTouchStream::setPitchSemitones(float semitones) {
    m_pitch = std::clamp(semitones, -60.0f, 60.0f);
    m_st->setPitchSemiTones(m_pitch);
}

void SoundTouchStream::setRateFactor(float factor) {
    m_rate = factor;
    m_st->setRate(factor);
}

bool SoundTouchStream::neutral() const {
    // The tolerance keeps float round-off from leaving settings that look neutral on the stretcher
    // path.
    return std::fabs(m_tempo) < 1e-6f && std::fabs(m_pitch) < 1e-6f && std::fabs(m_rate - 1.0f) < 1e-6f;
}

bool SoundTouchStream::holdsAudio() const {
    return m_st->numSamples() > 0 || m_st->numUnprocessedSamples() > 0;
}

void SoundTouchStream::passThrough(std::size_t frames) {
    // Counting these frames as both expected and delivered keeps the finished() balance exact
    // across stretch-free stretches.
    m_expectedOut += static_cast<double>(frames);
    m_delivered += frames;
}

bool SoundTouchStream::setSetting(int soundTouchSetting, int value) {
    return m_st->setSetting(soundTouchSetting, value);
}

int SoundTouchStream::setting(int soundTouchSetting) const {
    return m_st->getSetting(soundTouchSetting);
}

void SoundTouchStream::put(const float* frames, std::size_t count) {
    if (count == 0 || m_inputEnded) {
        return;
    }
    m_st->putSamples(frames, static_cast<unsigned>(count));
    // The ratio is output per input; for example, at tempo +100% it is 0.5, so 1024 input frames
    // add 512 expected output frames.
    m_expectedOut += static_cast<double>(count) * m_st->getInputOutputSampleRatio();
}

void SoundTouchStream::endInput() {
    m_inputEnded = true;
}

std::size_t SoundTouchStream::ready() const {
    return m_st->numSamples();
}

std::size_t SoundTouchStream::receive(float* out, std::size_t frames) {
    if (m_inputEnded) {
        const auto target = static_cast<std::uint64_t>(std::llround(m_expectedOut));
        // Rounding can leave delivered above target, so this clamps to zero instead of
        // underflowing.
        const std::uint64_t remaining = target > m_delivered ? target - m_delivered : 0;
        frames = static_cast<std::size_t>(std::min<std::uint64_t>(frames, remaining));
        // Push the last real frames through the stretcher with silence behind them.
        int blocks = 0;
        // This stops after at most 400 × 128 = 51200 silent frames, even if SoundTouch never
        // yields enough.
        while (m_st->numSamples() < frames && blocks < kMaxPadBlocks) {
            m_st->putSamples(m_silence.data(), kSilenceFrames);
            ++blocks;
        }
        // Lets finished() report true once nothing remains, even when the target was never
        // reached.
        if (blocks == kMaxPadBlocks) {
            m_padExhausted = true;
        }
    }
    const unsigned got = m_st->receiveSamples(out, static_cast<unsigned>(frames));
    m_delivered += got;
    return got;
}

bool SoundTouchStream::finished() const {
    if (!m_inputEnded) {
        return false;
    }
    return m_delivered >= static_cast<std::uint64_t>(std::llround(m_expectedOut)) ||
           (m_padExhausted && m_st->numSamples() == 0);
}

double SoundTouchStream::sourceFramesPerOutput() const {
    const double ratio = m_st->getInputOutputSampleRatio();
    // A nonpositive ratio falls back to one source frame per output frame rather than dividing by
    // zero.
    return ratio > 0.0 ? 1.0 / ratio : 1.0;
}

void SoundTouchStream::clear() {
    m_st->clear();
    m_expectedOut = 0.0;
    m_delivered = 0;
    m_inputEnded = false;
    m_padExhausted = false;
}

}  // namespace lirevo

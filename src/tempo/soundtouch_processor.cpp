#include "tempo/soundtouch_processor.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace lirevo {

namespace {

constexpr std::size_t kDrainFrames = 4096;   // frames moved out of SoundTouch at a time
constexpr std::size_t kQueueFrames = 16384;  // the queue; what does not fit waits in SoundTouch
constexpr float kMinRate = 0.25f;
constexpr float kMaxRate = 4.0f;

}  // namespace

SoundTouchProcessor::SoundTouchProcessor(const SoundTouchSettings& settings)
    : PullProcessor(0.01f, 1000.0f), m_settings(settings) {}

SoundTouchProcessor::~SoundTouchProcessor() {
    release();
}

audio::Handle SoundTouchProcessor::createStream(audio::Handle source, float sampleRate) {
    release();
    audio::ChannelInfo info;
    if (source == 0 || !audio::channelGetInfo(source, info) || info.channels <= 0) return 0;
    const float rate = sampleRate > 0.0f ? sampleRate : static_cast<float>(info.freq);
    if (rate <= 0.0f) return 0;
    const std::int64_t at = audio::channelGetPosition(source);
    const double startFrames = at > 0 ? static_cast<double>(at) / (4.0 * info.channels) : 0.0;

    const auto clamped = [](int value, int lo, int hi) { return std::clamp(value, lo, hi); };
    const std::array<SoundTouchStream::Setting, 6> settings = {{
        {SETTING_USE_AA_FILTER, m_settings.antiAliasFilter ? 1 : 0},
        {SETTING_AA_FILTER_LENGTH, clamped(m_settings.aaFilterLength, 8, 128)},
        {SETTING_USE_QUICKSEEK, m_settings.quickAlgorithm ? 1 : 0},
        {SETTING_SEQUENCE_MS, clamped(m_settings.sequenceMs, 0, 1000)},
        {SETTING_SEEKWINDOW_MS, clamped(m_settings.seekWindowMs, 0, 1000)},
        {SETTING_OVERLAP_MS, clamped(m_settings.overlapMs, 0, 1000)},
    }};
    {
        // No pull runs yet (there is no output stream).
        Claim claim(*this);
        m_source = source;
        m_sampleRate = rate;
        m_channels = info.channels;
        m_ended = false;
        m_queue.reset(kQueueFrames * m_channels);
        m_read.assign(kReadFrames * m_channels, 0.0f);
        m_drain.assign(kDrainFrames * m_channels, 0.0f);
        // SoundTouch's own clock is the source's rate; the output stream plays at `rate`.
        m_stretch.setup(info.freq > 0 ? info.freq : static_cast<int>(rate), m_channels, settings);
        m_stretch.setTempoPercent(getTempo());
        m_stretch.setPitchSemitones(getPitch());
        m_stretch.setRateFactor(std::clamp(getRate(), kMinRate, kMaxRate));
        m_readFrames = startFrames;
        m_heardFrames.store(startFrames, std::memory_order_relaxed);
    }
    const audio::Handle stream = openOutput(rate, info.channels);
    m_ownsSource = stream != 0;
    return stream;
}

void SoundTouchProcessor::release() {
    const audio::Handle source = m_ownsSource ? sourceStream() : 0;
    m_ownsSource = false;
    closeOutput();
    // The decoding stream goes with the output stream (after it: no pull reads it any more).
    if (source != 0) audio::streamFree(source);
}

void SoundTouchProcessor::setRate(float factor) {
    PullProcessor::setRate(factor);
    Claim claim(*this);
    m_stretch.setRateFactor(std::clamp(getRate(), kMinRate, kMaxRate));
}

double SoundTouchProcessor::position() const {
    const audio::Handle source = sourceStream();
    if (source == 0 || audio::channelGetPosition(source) < 0 || m_sampleRate <= 0.0f) return 0.0;
    // What the ring holds is stretched but not yet heard.
    const double ahead = static_cast<double>(framesAhead()) * m_perOutput.load(std::memory_order_relaxed);
    return std::max(0.0, m_heardFrames.load(std::memory_order_relaxed) - ahead) / m_sampleRate;
}

// The stretcher stays claimed for the whole seek (pulls give silence meanwhile): the source moves, the
// output stream drops what it buffered from before (so the new point is heard at once, and an output
// that had ended plays again), and the stretcher and the queue start over.
void SoundTouchProcessor::seek(double seconds) {
    const audio::Handle source = sourceStream();
    const audio::Handle stream = outputStream();
    if (source == 0) return;
    Claim claim(*this);
    audio::channelSetPosition(source, audio::channelSeconds2Bytes(source, seconds), true);
    if (stream != 0) audio::channelSetPosition(stream, 0, true);
    const std::int64_t at = audio::channelGetPosition(source);
    const double frames = at > 0 ? static_cast<double>(at) / (4.0 * m_channels) : 0.0;
    m_stretch.clear();
    flushOutputClaimed();
    m_queueStretched = false;
    m_readFrames = frames;
    m_heardFrames.store(frames, std::memory_order_relaxed);
    m_ended = false;
}

int SoundTouchProcessor::soundTouchSetting(int id) const {
    Claim claim(*this);
    return m_stretch.setting(id);
}

// UI side: SoundTouch reallocates for the pitch.
void SoundTouchProcessor::pitchChangedClaimed() {
    m_stretch.setPitchSemitones(getPitch());
}

// ---- Stretching side (the stretching thread, or the pull of a decoding output stream) -----------

// The rate is set by setRate on the UI side; the tempo allocates nothing.
void SoundTouchProcessor::speedChangedClaimed() {
    m_stretch.setTempoPercent(getTempo());
}

bool SoundTouchProcessor::holdsOutputClaimed() const {
    return m_ended ? !m_stretch.finished() : m_stretch.ready() > 0;
}

bool SoundTouchProcessor::moveOutputClaimed() {
    if (m_source == 0) return false;
    const auto channels = static_cast<std::size_t>(m_channels);
    bool moved = false;
    for (;;) {
        const std::size_t room = std::min(kDrainFrames, m_queue.space() / channels);
        if (room == 0) break;
        const std::size_t got = m_stretch.receive(m_drain.data(), room);
        if (got == 0) break;
        m_queue.push(m_drain.data(), got * channels);
        m_queueStretched = true;
        moved = true;
    }
    return moved;
}

// Back to neutral settings: what the stretcher and the queue hold is dropped and playback goes on
// from where the source is.
void SoundTouchProcessor::beginPullClaimed() {
    if (m_ended || !m_stretch.neutral() || !(m_queueStretched || m_stretch.holdsAudio())) return;
    m_stretch.clear();
    m_queue.clear();
    m_queueStretched = false;
    m_heardFrames.store(m_readFrames, std::memory_order_relaxed);
}

// Neutral settings hand the source on unchanged.
bool SoundTouchProcessor::fillClaimed() {
    if (m_ended || m_source == 0) return false;
    const auto channels = static_cast<std::size_t>(m_channels);
    const bool neutral = m_stretch.neutral();
    std::size_t want = kReadFrames;
    if (neutral) {
        want = std::min(want, m_queue.space() / channels);
        if (want == 0) return false;
    }
    const std::int64_t got = audio::channelGetData(m_source, m_read.data(), want * channels * sizeof(float));
    if (got < 0) {
        m_ended = true;
        m_stretch.endInput();
        moveOutputClaimed();
        return false;
    }
    const auto frames = static_cast<std::size_t>(got) / (sizeof(float) * channels);
    if (frames == 0) return false;
    m_readFrames += static_cast<double>(frames);
    if (neutral) {
        m_queue.push(m_read.data(), frames * channels);
        m_stretch.passThrough(frames);
    } else {
        m_stretch.put(m_read.data(), frames);
        moveOutputClaimed();
    }
    return true;
}

void SoundTouchProcessor::outputTakenClaimed(std::size_t frames) {
    const double perOutput = m_stretch.neutral() ? 1.0 : m_stretch.sourceFramesPerOutput();
    m_perOutput.store(perOutput, std::memory_order_relaxed);
    m_heardFrames.store(
        m_heardFrames.load(std::memory_order_relaxed) + static_cast<double>(frames) * perOutput,
        std::memory_order_relaxed);
}

}  // namespace lirevo

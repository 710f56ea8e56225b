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
        Lock lock(m_mutex);
        m_source = source;
        m_sampleRate = rate;
        m_channels = info.channels;
        m_ended = false;
        m_seeking = false;
        m_queue.reset(kQueueFrames * m_channels);
        m_read.assign(kReadFrames * m_channels, 0.0f);
        m_drain.assign(kDrainFrames * m_channels, 0.0f);
        // SoundTouch's own clock is the source's rate; the output stream plays at `rate`.
        m_stretch.setup(info.freq > 0 ? info.freq : static_cast<int>(rate), m_channels, kReadFrames,
                        settings);
        m_stretch.setTempoPercent(m_tempo);
        m_stretch.setPitchSemitones(m_pitch);
        m_stretch.setRateFactor(std::clamp(m_rate, kMinRate, kMaxRate));
        m_readFrames = startFrames;
        m_heardFrames = startFrames;
    }
    const audio::Handle stream = openOutput(rate, info.channels);
    if (stream != 0) {
        Lock lock(m_mutex);
        m_ownsSource = true;
    }
    return stream;
}

void SoundTouchProcessor::release() {
    audio::Handle source = 0;
    {
        Lock lock(m_mutex);
        if (m_ownsSource) source = m_source;
        m_ownsSource = false;
    }
    closeOutput();
    // The decoding stream goes with the output stream (after it: no pull reads it any more).
    if (source != 0) audio::streamFree(source);
}

bool SoundTouchProcessor::isActive() const {
    Lock lock(m_mutex);
    return m_stream != 0;
}

double SoundTouchProcessor::position() const {
    audio::Handle source = 0;
    double frames = 0.0;
    float rate = 0.0f;
    {
        Lock lock(m_mutex);
        source = m_source;
        frames = m_heardFrames;
        rate = m_sampleRate;
    }
    if (source == 0 || audio::channelGetPosition(source) < 0 || rate <= 0.0f) return 0.0;
    return frames / rate;
}

void SoundTouchProcessor::seek(double seconds) {
    audio::Handle source = 0;
    audio::Handle stream = 0;
    {
        Lock lock(m_mutex);
        if (m_source == 0) return;
        source = m_source;
        stream = m_stream;
        m_seeking = true;
    }
    audio::channelSetPosition(source, audio::channelSeconds2Bytes(source, seconds), true);
    // What the output stream buffered from before the seek is dropped, so the new point is heard at
    // once (and an output that had ended plays again).
    if (stream != 0) audio::channelSetPosition(stream, 0, true);
    const std::int64_t at = audio::channelGetPosition(source);
    Lock lock(m_mutex);
    const double frames = at > 0 ? static_cast<double>(at) / (4.0 * m_channels) : 0.0;
    m_stretch.clear();
    m_queue.clear();
    m_queueStretched = false;
    m_readFrames = frames;
    m_heardFrames = frames;
    m_ended = false;
    m_seeking = false;
}

int SoundTouchProcessor::soundTouchSetting(int id) const {
    Lock lock(m_mutex);
    return m_stretch.setting(id);
}

// SoundTouch reallocates for the rate and the pitch; these run on the calling (UI) thread.
void SoundTouchProcessor::speedChangedLocked() {
    m_stretch.setTempoPercent(m_tempo);
    m_stretch.setRateFactor(std::clamp(m_rate, kMinRate, kMaxRate));
}

void SoundTouchProcessor::pitchChangedLocked() {
    m_stretch.setPitchSemitones(m_pitch);
}

// ---- Mixing thread ------------------------------------------------------------------------------

bool SoundTouchProcessor::holdsOutputLocked() const {
    return m_ended ? !m_stretch.finished() : m_stretch.ready() > 0;
}

bool SoundTouchProcessor::moveOutputLocked() {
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
void SoundTouchProcessor::beginPullLocked() {
    if (m_ended || !m_stretch.neutral() || !(m_queueStretched || m_stretch.holdsAudio())) return;
    m_stretch.clear();
    m_queue.clear();
    m_queueStretched = false;
    m_heardFrames = m_readFrames;
}

// Neutral settings hand the source on unchanged.
bool SoundTouchProcessor::fillLocked() {
    if (m_ended || m_seeking || m_source == 0) return false;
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
        moveOutputLocked();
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
        moveOutputLocked();
    }
    return true;
}

void SoundTouchProcessor::outputTakenLocked(std::size_t frames) {
    const double perOutput = m_stretch.neutral() ? 1.0 : m_stretch.sourceFramesPerOutput();
    m_heardFrames += static_cast<double>(frames) * perOutput;
}

}  // namespace lirevo

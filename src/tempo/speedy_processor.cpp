#include "tempo/speedy_processor.h"

#include <sonic.h>

#include <algorithm>
#include <cmath>

namespace lirevo {

namespace {

// Frames moved out of Sonic per read, and the queue's size in frames: one fill at the slowest speed
// may make more than the queue holds; the rest waits inside Sonic for the next pull.
constexpr std::size_t kDrainFrames = 4096;
constexpr std::size_t kQueueFrames = 16384;

// Sonic 0.2.0 keeps its resampler's phase across a pitch change and exits the process when that phase
// no longer fits the new ratio; setting the rate resets the phase.
void setSonicPitch(sonicStream sonic, float factor) {
    if (sonicGetPitch(sonic) == factor) return;
    sonicSetPitch(sonic, factor);
    sonicSetRate(sonic, 1.0f);
}

}  // namespace

SpeedyProcessor::~SpeedyProcessor() {
    release();
}

// A Sonic stream whose buffers have already grown to what the mixing thread will ask of them: Sonic
// grows its buffers with realloc on demand, and the mixing thread must not allocate. UI thread.
sonicStreamStruct* SpeedyProcessor::makeSonic() const {
    sonicStream sonic = sonicCreateStream(static_cast<int>(m_sampleRate), m_channels);
    if (sonic == nullptr) return nullptr;
    std::vector<float> silence(kReadFrames * m_channels, 0.0f);
    std::vector<float> out(kDrainFrames * m_channels);
    for (const float pitch : {2.0f, 0.5f}) {
        sonicSetSpeed(sonic, kMinSpeed);
        setSonicPitch(sonic, pitch);
        for (int i = 0; i < 2; ++i)
            sonicWriteFloatToStream(sonic, silence.data(), static_cast<int>(kReadFrames));
        sonicFlushStream(sonic);
        while (sonicReadFloatFromStream(sonic, out.data(), static_cast<int>(kDrainFrames)) > 0) {
        }
    }
    sonicSetSpeed(sonic, 1.0f);
    setSonicPitch(sonic, 1.0f);
    return sonic;
}

audio::Handle SpeedyProcessor::createStream(audio::Handle source, float sampleRate) {
    release();
    audio::ChannelInfo info;
    if (source == 0 || !audio::channelGetInfo(source, info) || info.channels <= 0) return 0;
    const float rate = sampleRate > 0.0f ? sampleRate : static_cast<float>(info.freq);
    if (rate <= 0.0f) return 0;

    {
        Claim claim(*this);
        m_source = source;
        m_sampleRate = rate;
        m_channels = info.channels;
        m_ended = false;
        m_madeFrames = 0.0;
        m_dueFrames = 0.0;
        m_nonlinear = m_settings.nonlinearSpeedup;
        m_read.assign(kReadFrames * m_channels, 0.0f);
        m_drain.assign(kDrainFrames * m_channels, 0.0f);
        m_queue.reset(kQueueFrames * m_channels);
    }
    // No pull runs yet (there is no output stream), so Sonic is made unclaimed.
    sonicStream sonic = makeSonic();
    const bool analysed = !m_nonlinear || m_speedup.configure(static_cast<int>(rate), info.channels);
    if (sonic == nullptr || !analysed) {
        if (sonic) sonicDestroyStream(sonic);
        Claim claim(*this);
        m_source = 0;
        return 0;
    }
    {
        Claim claim(*this);
        m_sonic = sonic;
        applySpeedClaimed();
    }
    return openOutput(rate, info.channels);
}

void SpeedyProcessor::release() {
    closeOutput();
    sonicStream sonic = nullptr;
    {
        Claim claim(*this);
        sonic = m_sonic;
        m_sonic = nullptr;
    }
    if (sonic != nullptr) sonicDestroyStream(sonic);
}

void SpeedyProcessor::applySpeedClaimed() {
    if (m_sonic == nullptr) return;
    sonicSetSpeed(m_sonic, speed());
    setSonicPitch(m_sonic, std::clamp(std::exp2(getPitch() / 12.0f), kMinPitchFactor, kMaxPitchFactor));
}

// The stretcher stays claimed while the source moves (pulls give silence meanwhile).
void SpeedyProcessor::seek(double seconds) {
    // m_source and m_sonic change on this thread only.
    const audio::Handle source = sourceStream();
    if (source == 0 || m_sonic == nullptr) return;
    // A fresh Sonic stream forgets the audio before the seek; it is made (and its buffers grown) here
    // on the UI thread. Should that fail, the old one is flushed and emptied instead.
    sonicStream fresh = makeSonic();
    sonicStream old = nullptr;
    {
        Claim claim(*this);
        audio::channelSetPosition(source, audio::channelSeconds2Bytes(source, seconds), true);
        if (fresh != nullptr) {
            old = m_sonic;
            m_sonic = fresh;
        } else if (m_sonic != nullptr) {
            sonicFlushStream(m_sonic);
            while (sonicReadFloatFromStream(m_sonic, m_drain.data(), static_cast<int>(kDrainFrames)) > 0) {
            }
        }
        if (m_nonlinear) m_speedup.reset();
        m_madeFrames = 0.0;
        m_dueFrames = 0.0;
        applySpeedClaimed();
        flushOutputClaimed();
        m_ended = false;
    }
    if (old != nullptr) sonicDestroyStream(old);
}

// ---- Stretching side (the stretching thread, or the pull of a decoding output stream) -----------

bool SpeedyProcessor::holdsOutputClaimed() const {
    return m_sonic != nullptr && sonicSamplesAvailable(m_sonic) > 0;
}

bool SpeedyProcessor::moveOutputClaimed() {
    if (m_sonic == nullptr) return false;
    const auto channels = static_cast<std::size_t>(m_channels);
    bool moved = false;
    for (;;) {
        const std::size_t room = std::min(kDrainFrames, m_queue.space() / channels);
        if (room == 0) break;
        const int got = sonicReadFloatFromStream(m_sonic, m_drain.data(), static_cast<int>(room));
        if (got <= 0) break;
        m_queue.push(m_drain.data(), static_cast<std::size_t>(got) * channels);
        m_madeFrames += got;
        moved = true;
    }
    return moved;
}

// At the end of the source Sonic is flushed so its tail is heard.
bool SpeedyProcessor::fillClaimed() {
    if (m_ended || m_sonic == nullptr) return false;
    const std::int64_t got = audio::channelGetData(m_source, m_read.data(), m_read.size() * sizeof(float));
    if (got < 0) {
        m_ended = true;
        sonicFlushStream(m_sonic);
        moveOutputClaimed();
        return false;
    }
    const auto frames = static_cast<std::size_t>(got) / (sizeof(float) * m_channels);
    if (frames == 0) return false;
    if (m_nonlinear) {
        const float requested = speed();
        const auto hop = static_cast<std::size_t>(m_speedup.hopFrames());
        m_speedup.setOutputError(m_madeFrames + sonicSamplesAvailable(m_sonic) - m_dueFrames);
        m_dueFrames += static_cast<double>(frames) / requested;
        for (std::size_t at = 0; at < frames; at += hop) {
            const std::size_t n = std::min(hop, frames - at);
            float* chunk = m_read.data() + at * m_channels;
            sonicSetSpeed(m_sonic, m_speedup.nextSpeed(chunk, static_cast<int>(n), requested));
            sonicWriteFloatToStream(m_sonic, chunk, static_cast<int>(n));
        }
    } else {
        sonicWriteFloatToStream(m_sonic, m_read.data(), static_cast<int>(frames));
    }
    moveOutputClaimed();
    return true;
}

}  // namespace lirevo

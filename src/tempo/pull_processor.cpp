#include "tempo/pull_processor.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace lirevo {

PullProcessor::Claim::Claim(const PullProcessor& processor) : m_processor(processor) {
    while (!m_processor.tryClaim()) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

PullProcessor::Claim::~Claim() {
    m_processor.releaseClaim();
}

bool PullProcessor::tryClaim() const {
    bool expected = false;
    return m_claimed.compare_exchange_strong(expected, true, std::memory_order_acquire);
}

void PullProcessor::releaseClaim() const {
    m_claimed.store(false, std::memory_order_release);
}

float PullProcessor::speed() const {
    const float tempo = m_tempo.load(std::memory_order_relaxed);
    const float rate = m_rate.load(std::memory_order_relaxed);
    return std::clamp((tempo + 100.0f) / 100.0f * rate, m_minSpeed, m_maxSpeed);
}

void PullProcessor::setTempo(float percent) {
    m_tempo.store(percent, std::memory_order_relaxed);
    m_speedChanges.fetch_add(1, std::memory_order_release);
}

void PullProcessor::setRate(float factor) {
    m_rate.store(factor, std::memory_order_relaxed);
    m_speedChanges.fetch_add(1, std::memory_order_release);
}

void PullProcessor::setPitch(float semitones) {
    m_pitch.store(semitones, std::memory_order_relaxed);
    Claim claim(*this);
    pitchChangedClaimed();
}

std::size_t PullProcessor::queuedSamples() const {
    Claim claim(*this);
    return m_queue.size();
}

bool PullProcessor::ended() const {
    Claim claim(*this);
    return m_ended;
}

double PullProcessor::length() const {
    const audio::Handle source = sourceStream();
    if (source == 0) return 0.0;
    const std::int64_t bytes = audio::channelGetLength(source);
    return bytes < 0 ? 0.0 : audio::channelBytes2Seconds(source, bytes);
}

double PullProcessor::position() const {
    const audio::Handle source = sourceStream();
    if (source == 0) return 0.0;
    const std::int64_t bytes = audio::channelGetPosition(source);
    return bytes < 0 ? 0.0 : audio::channelBytes2Seconds(source, bytes);
}

audio::Handle PullProcessor::openOutput(float rate, int channels) {
    {
        // Speed changes made before now are in the stretcher already.
        Claim claim(*this);
        m_speedApplied = m_speedChanges.load(std::memory_order_acquire);
    }
    const std::uint32_t flags = audio::kFlagFloat | (m_decodeOutput ? audio::kFlagDecode : 0u);
    const audio::Handle stream =
        audio::streamCreate(static_cast<int>(rate), channels, flags, &PullProcessor::pull, this);
    if (stream == 0) {
        release();
        return 0;
    }
    m_stream.store(stream, std::memory_order_release);
    return stream;
}

void PullProcessor::closeOutput() {
    const audio::Handle stream = m_stream.exchange(0, std::memory_order_acq_rel);
    if (stream != 0) audio::streamFree(stream);
    Claim claim(*this);
    m_source = 0;
    m_ended = false;
    m_queue.clear();
}

// ---- Mixing thread ------------------------------------------------------------------------------

std::size_t PullProcessor::pull(audio::Handle, float* buffer, std::size_t frames, void* user) {
    auto* self = static_cast<PullProcessor*>(user);
    if (!self->tryClaim()) {
        self->m_claimMisses.fetch_add(1, std::memory_order_relaxed);
        std::fill(buffer, buffer + frames * static_cast<std::size_t>(self->m_channels), 0.0f);
        return frames;
    }
    const std::size_t result = self->pullClaimed(buffer, frames);
    self->releaseClaim();
    return result;
}

std::size_t PullProcessor::pullClaimed(float* buffer, std::size_t frames) {
    const std::uint32_t changes = m_speedChanges.load(std::memory_order_acquire);
    if (changes != m_speedApplied) {
        m_speedApplied = changes;
        speedChangedClaimed();
    }
    beginPullClaimed();
    const auto channels = static_cast<std::size_t>(m_channels);
    const std::size_t wanted = frames * channels;
    std::size_t done = 0;
    while (done < wanted) {
        if (!m_queue.empty()) {
            done += m_queue.pop(buffer + done, wanted - done);
            continue;
        }
        if (!runningClaimed()) break;
        if (moveOutputClaimed()) continue;
        if (!fillClaimed() && m_queue.empty()) break;
    }
    outputTakenClaimed(done / channels);
    if (done < wanted) {
        if (m_ended && m_queue.empty() && !holdsOutputClaimed()) return (done / channels) | audio::kStreamEnd;
        // The source has nothing yet: silence keeps the output going.
        std::fill(buffer + done, buffer + wanted, 0.0f);
    }
    return frames;
}

}  // namespace lirevo

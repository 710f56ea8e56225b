#include "tempo/pull_processor.h"

#include <algorithm>

namespace lirevo {

float PullProcessor::speedLocked() const {
    return std::clamp((m_tempo + 100.0f) / 100.0f * m_rate, m_minSpeed, m_maxSpeed);
}

void PullProcessor::setTempo(float percent) {
    Lock lock(m_mutex);
    m_tempo = percent;
    speedChangedLocked();
}

void PullProcessor::setRate(float factor) {
    Lock lock(m_mutex);
    m_rate = factor;
    speedChangedLocked();
}

void PullProcessor::setPitch(float semitones) {
    Lock lock(m_mutex);
    m_pitch = semitones;
    pitchChangedLocked();
}

float PullProcessor::getTempo() const {
    Lock lock(m_mutex);
    return m_tempo;
}

float PullProcessor::getPitch() const {
    Lock lock(m_mutex);
    return m_pitch;
}

float PullProcessor::getRate() const {
    Lock lock(m_mutex);
    return m_rate;
}

audio::Handle PullProcessor::sourceStream() const {
    Lock lock(m_mutex);
    return m_source;
}

audio::Handle PullProcessor::outputStream() const {
    Lock lock(m_mutex);
    return m_stream;
}

std::size_t PullProcessor::queuedSamples() const {
    Lock lock(m_mutex);
    return m_queue.size();
}

bool PullProcessor::ended() const {
    Lock lock(m_mutex);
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
    const std::uint32_t flags = audio::kFlagFloat | (m_decodeOutput ? audio::kFlagDecode : 0u);
    const audio::Handle stream =
        audio::streamCreate(static_cast<int>(rate), channels, flags, &PullProcessor::pull, this);
    if (stream == 0) {
        release();
        return 0;
    }
    Lock lock(m_mutex);
    m_stream = stream;
    return stream;
}

void PullProcessor::closeOutput() {
    audio::Handle stream = 0;
    {
        Lock lock(m_mutex);
        stream = m_stream;
        m_stream = 0;
    }
    if (stream != 0) audio::streamFree(stream);
    Lock lock(m_mutex);
    m_source = 0;
    m_ended = false;
    m_seeking = false;
    m_queue.clear();
}

// ---- Mixing thread ------------------------------------------------------------------------------

std::size_t PullProcessor::pull(audio::Handle, float* buffer, std::size_t frames, void* user) {
    auto* self = static_cast<PullProcessor*>(user);
    Lock lock(self->m_mutex);
    return self->pullLocked(buffer, frames);
}

std::size_t PullProcessor::pullLocked(float* buffer, std::size_t frames) {
    const auto channels = static_cast<std::size_t>(m_channels);
    const std::size_t wanted = frames * channels;
    std::size_t done = 0;
    beginPullLocked();
    while (done < wanted) {
        if (!m_queue.empty()) {
            done += m_queue.pop(buffer + done, wanted - done);
            continue;
        }
        if (m_seeking || !runningLocked()) break;
        if (moveOutputLocked()) continue;
        if (!fillLocked() && m_queue.empty()) break;
    }
    outputTakenLocked(done / channels);
    if (done < wanted) {
        if (m_ended && m_queue.empty() && !holdsOutputLocked()) return (done / channels) | audio::kStreamEnd;
        // The source has nothing yet, or a seek is under way: silence keeps the output going.
        std::fill(buffer + done, buffer + wanted, 0.0f);
    }
    return frames;
}

}  // namespace lirevo

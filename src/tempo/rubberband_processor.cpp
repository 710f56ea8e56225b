#include "tempo/rubberband_processor.h"

#include <algorithm>

namespace lirevo {

namespace {

constexpr std::size_t kOutFrames = 4096;     // frames moved out of Rubber Band at a time
constexpr std::size_t kQueueFrames = 16384;  // the queue; what does not fit waits in Rubber Band

}  // namespace

RubberBandProcessor::~RubberBandProcessor() {
    release();
}

float RubberBandProcessor::limitFractionClaimed() const {
    const int hz = std::clamp(m_settings.tonalityLimit, 0, 20000);
    return hz >= 1 ? static_cast<float>(hz) / m_sampleRate : 0.0f;
}

void RubberBandProcessor::splitClaimed(const float* interleaved, std::size_t frames) {
    const auto channels = static_cast<std::size_t>(m_channels);
    for (std::size_t c = 0; c < channels; ++c) {
        float* out = m_input[c].data();
        for (std::size_t i = 0; i < frames; ++i) out[i] = interleaved[i * channels + c];
    }
}

audio::Handle RubberBandProcessor::createStream(audio::Handle source, float sampleRate) {
    release();
    audio::ChannelInfo info;
    if (source == 0 || !audio::channelGetInfo(source, info) || info.channels <= 0) return 0;
    const float rate = sampleRate > 0.0f ? sampleRate : static_cast<float>(info.freq);
    if (rate < 1000.0f) return 0;
    const auto engine = std::clamp(m_settings.preset, 0, 1) == 1 ? RubberBandStretch::Engine::Faster
                                                                 : RubberBandStretch::Engine::Finer;
    std::vector<float> priming;
    std::size_t primingFrames = 0;
    {
        // No pull runs yet (there is no output stream); the claim is for form and is not held across
        // calls into the layer.
        Claim claim(*this);
        m_source = source;
        m_sampleRate = rate;
        m_channels = info.channels;
        m_ended = false;
        m_queue.reset(kQueueFrames * m_channels);
        if (!m_stretch.configure(m_channels, static_cast<int>(rate), engine, kReadFrames)) {
            m_source = 0;
            return 0;
        }
        m_stretch.setTransposeSemitones(getPitch(), limitFractionClaimed());
        m_stretch.setTimeRatio(1.0 / speed());
        m_stretch.reset();
        m_input.assign(m_channels, std::vector<float>(kReadFrames, 0.0f));
        m_output.assign(m_channels, std::vector<float>(kOutFrames, 0.0f));
        m_inputPointers.resize(m_channels);
        m_outputPointers.resize(m_channels);
        for (int c = 0; c < m_channels; ++c) {
            m_inputPointers[c] = m_input[c].data();
            m_outputPointers[c] = m_output[c].data();
        }
        m_read.assign(kReadFrames * m_channels, 0.0f);
        m_interleave.assign(kOutFrames * m_channels, 0.0f);
        primingFrames = m_stretch.inputLatency() + m_stretch.outputLatency();
        priming.assign(primingFrames * m_channels, 0.0f);
    }

    // Priming: as many source frames as the stretcher's latencies go in at once, so the first pull
    // finds output ready. What was really read is what counts; the error value means an empty source.
    std::int64_t got = 0;
    if (primingFrames > 0)
        got = audio::channelGetData(source, priming.data(), priming.size() * sizeof(float));
    {
        Claim claim(*this);
        if (got < 0) {
            endInputClaimed();
        } else {
            const auto frames = static_cast<std::size_t>(got) / (sizeof(float) * m_channels);
            for (std::size_t at = 0; at < frames; at += kReadFrames) {
                const std::size_t n = std::min(kReadFrames, frames - at);
                splitClaimed(priming.data() + at * m_channels, n);
                m_stretch.push(m_inputPointers.data(), n, false);
            }
        }
    }

    return openOutput(rate, info.channels);
}

void RubberBandProcessor::release() {
    closeOutput();
    Claim claim(*this);
    m_input.clear();
    m_output.clear();
    m_inputPointers.clear();
    m_outputPointers.clear();
}

void RubberBandProcessor::pitchChangedClaimed() {
    m_stretch.setTransposeSemitones(getPitch(), limitFractionClaimed());
}

float RubberBandProcessor::tonalityLimit() const {
    Claim claim(*this);
    return m_stretch.tonalityLimit();
}

bool RubberBandProcessor::formantsPreserved() const {
    Claim claim(*this);
    return m_stretch.formantsPreserved();
}

RubberBandStretch::Engine RubberBandProcessor::engine() const {
    Claim claim(*this);
    return m_stretch.engine();
}

// The stretcher stays claimed while the source moves (pulls give silence meanwhile).
void RubberBandProcessor::seek(double seconds) {
    const audio::Handle source = sourceStream();
    if (source == 0) return;
    Claim claim(*this);
    if (!m_stretch.configured()) return;
    audio::channelSetPosition(source, audio::channelSeconds2Bytes(source, seconds), false);
    // Cheap on purpose: no priming read, and the transposition goes without the tonality limit until
    // the pitch is set again or the next file.
    m_stretch.setTransposeSemitones(getPitch(), 0.0f);
    m_stretch.setTimeRatio(1.0 / speed());
    m_stretch.reset();
    flushOutputClaimed();
    m_ended = false;
}

// ---- Stretching side (the stretching thread, or the pull of a decoding output stream) -----------

// The source ended: Rubber Band processes what it holds, so the tail is heard.
void RubberBandProcessor::endInputClaimed() {
    m_ended = true;
    m_stretch.push(m_inputPointers.data(), 0, true);
}

// Moves what Rubber Band has ready into the queue, as far as the queue has room.
bool RubberBandProcessor::moveOutputClaimed() {
    const auto channels = static_cast<std::size_t>(m_channels);
    bool moved = false;
    for (;;) {
        const std::size_t room = std::min(kOutFrames, m_queue.space() / channels);
        if (room == 0) break;
        const std::size_t got = m_stretch.pull(m_outputPointers.data(), room);
        if (got == 0) break;
        float* out = m_interleave.data();
        for (std::size_t i = 0; i < got; ++i) {
            for (std::size_t c = 0; c < channels; ++c) *out++ = m_output[c][i];
        }
        m_queue.push(m_interleave.data(), got * channels);
        moved = true;
    }
    return moved;
}

// Reads one block of the source into Rubber Band at the current speed. False when nothing was read.
bool RubberBandProcessor::fillClaimed() {
    if (m_ended || m_channels == 0 || m_source == 0) return false;
    const std::int64_t got = audio::channelGetData(m_source, m_read.data(), m_read.size() * sizeof(float));
    if (got < 0) {
        endInputClaimed();
        moveOutputClaimed();
        return false;
    }
    const auto frames = static_cast<std::size_t>(got) / (sizeof(float) * m_channels);
    if (frames == 0) return false;
    splitClaimed(m_read.data(), frames);
    m_stretch.setTimeRatio(1.0 / speed());
    m_stretch.push(m_inputPointers.data(), frames, false);
    moveOutputClaimed();
    return true;
}

}  // namespace lirevo

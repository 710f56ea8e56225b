/*
 * Runs a time-stretching stage between a source stream and an output stream that the audio layer
 * pulls from. For a played output, a stretching thread fills a FrameRing a short look-ahead in
 * front of the mixing thread's pull. A decoding output is stretched inside the pull itself. All
 * stretcher state is guarded by the m_claimed flag, and waiting UI callers raise m_uiWaiting so
 * that the stretching thread steps aside. Speed changes and flushes are handed over as counters,
 * which the other side compares with the values it last saw.
 */
#include "tempo/pull_processor.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace lirevo {

// The fast path takes a free claim at once. Otherwise the waiter is counted so that stretchLoop()
// yields, and the claim is polled every 100 µs until it is won. A thread that already holds a
// claim must not construct another, because it would poll forever.
PullProcessor::Claim::Claim(const PullProcessor& processor) : m_processor(processor) {
    if (m_processor.tryClaim()) return;
    m_processor.m_uiWaiting.fetch_add(1, std::memory_order_acq_rel);
    while (!m_processor.tryClaim()) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    m_processor.m_uiWaiting.fetch_sub(1, std::memory_order_acq_rel);
}

// Releases unconditionally; the constructor returns only after it has claimed.
PullProcessor::Claim::~Claim() {
    m_processor.releaseClaim();
}

bool PullProcessor::tryClaim() const {
    bool expected = false;
    // The acquire on success pairs with the release store in releaseClaim(), so each claimant sees
    // what the previous holder wrote.
    return m_claimed.compare_exchange_strong(expected, true, std::memory_order_acquire);
}

void PullProcessor::releaseClaim() const {
    m_claimed.store(false, std::memory_order_release);
}

float PullProcessor::speed() const {
    const float tempo = m_tempo.load(std::memory_order_relaxed);
    const float rate = m_rate.load(std::memory_order_relaxed);
    // The tempo percent is combined with the rate factor. For example, tempo 50 with rate 1.2
    // gives 1.5 * 1.2 = 1.8, before clamping.
    return std::clamp((tempo + 100.0f) / 100.0f * rate, m_minSpeed, m_maxSpeed);
}

void PullProcessor::setTempo(float percent) {
    m_tempo.store(percent, std::memory_order_relaxed);
    // Takes no claim: the bump makes the stretching side call speedChangedClaimed() on its next
    // pull.
    m_speedChanges.fetch_add(1, std::memory_order_release);
}

void PullProcessor::setRate(float factor) {
    m_rate.store(factor, std::memory_order_relaxed);
    m_speedChanges.fetch_add(1, std::memory_order_release);
}

void PullProcessor::setPitch(float semitones) {
    m_pitch.store(semitones, std::memory_order_relaxed);
    // Unlike tempo and rate, a pitch change is applied at once under a claim.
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
    // A negative length means it could not be read, and it gives 0.
    return bytes < 0 ? 0.0 : audio::channelBytes2Seconds(source, bytes);
}

double PullProcessor::position() const {
    const audio::Handle source = sourceStream();
    if (source == 0) return 0.0;
    const std::int64_t bytes = audio::channelGetPosition(source);
    return bytes < 0 ? 0.0 : audio::channelBytes2Seconds(source, bytes);
}

// Counts in frames, and is 0 without a ring, as for a decoding output or after closeOutput().
std::size_t PullProcessor::framesAhead() const {
    if (!m_ring || m_channels <= 0) return 0;
    const std::uint64_t written = m_written.load(std::memory_order_relaxed);
    // What a flush dropped counts as gone before the pull has skipped it.
    const std::uint64_t read =
        std::max(m_read.load(std::memory_order_relaxed), m_flushTo.load(std::memory_order_relaxed));
    return written > read ? static_cast<std::size_t>(written - read) / static_cast<std::size_t>(m_channels)
                          : 0;
}

audio::Handle PullProcessor::openOutput(float rate, int channels) {
    {
        // Speed changes made before now are in the stretcher already.
        Claim claim(*this);
        // Recorded so that the first pull does not reapply changes that are already in the
        // stretcher.
        m_speedApplied = m_speedChanges.load(std::memory_order_acquire);
    }
    const bool played = !m_decodeOutput;
    if (played) {
        const auto samples = [channels](std::size_t frames) {
            return frames * static_cast<std::size_t>(channels);
        };
        // One callback of the mixing thread may ask for a whole period (up to the update period, 93 ms
        // by default): the ring keeps two of them, or a period's pull would always find it short.
        const int aheadMs = std::max(kAheadMs, 2 * audio::outputConfig().updatePeriodMs);
        // For example, with aheadMs 200 at 48000 Hz, ahead is 9600 frames, and block is 4800
        // clamped to 64..kBlockFrames.
        const auto ahead = static_cast<std::size_t>(rate * static_cast<float>(aheadMs) / 1000.0f);
        // At least two blocks fit in the look-ahead, whatever the rate.
        const std::size_t block = std::clamp<std::size_t>(ahead / 2, 64, kBlockFrames);
        m_aheadSamples = samples(ahead);
        // Sized for the look-ahead plus two blocks of slack.
        m_ring = std::make_unique<audio::FrameRing>(samples(ahead + 2 * block));
        m_block.assign(samples(block), 0.0f);
        // The counters start over with the new ring. m_flushesSeen is set to 0 to match m_flushes,
        // so no flush is pending.
        m_written.store(0, std::memory_order_relaxed);
        m_read.store(0, std::memory_order_relaxed);
        m_outputEnded.store(false, std::memory_order_relaxed);
        m_flushTo.store(0, std::memory_order_relaxed);
        m_flushes.store(0, std::memory_order_relaxed);
        m_flushesSeen = 0;
    }
    const std::uint32_t flags = audio::kFlagFloat | (m_decodeOutput ? audio::kFlagDecode : 0u);
    const audio::Handle stream =
        audio::streamCreate(static_cast<int>(rate), channels, flags, &PullProcessor::pull, this);
    if (stream == 0) {
        release();
        return 0;
    }
    // Published before the stretching thread starts.
    m_stream.store(stream, std::memory_order_release);
    if (played) {
        m_stop.store(false, std::memory_order_relaxed);
        m_stretcher = std::thread([this] { stretchLoop(); });
    }
    return stream;
}

void PullProcessor::closeOutput() {
    // The exchange ensures that only one caller frees the stream.
    const audio::Handle stream = m_stream.exchange(0, std::memory_order_acq_rel);
    if (stream != 0) audio::streamFree(stream);
    // The thread is joined before the ring is reset, because stretchLoop() writes into the ring.
    if (m_stretcher.joinable()) {
        m_stop.store(true, std::memory_order_release);
        m_stretcher.join();
    }
    // No pull and no stretching runs any more.
    m_ring.reset();
    Claim claim(*this);
    m_source = 0;
    m_ended = false;
    m_queue.clear();
}

// Must be called with the claim held. Everything written so far is marked dropped through
// m_flushTo. Clearing m_outputEnded lets stretchLoop() produce again after the end, and the
// counter bump tells pullRing() to skip.
void PullProcessor::flushOutputClaimed() {
    m_queue.clear();
    if (!m_ring) return;
    m_outputEnded.store(false, std::memory_order_relaxed);
    m_flushTo.store(m_written.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_flushes.fetch_add(1, std::memory_order_release);
}

// ---- Stretching thread --------------------------------------------------------------------------

void PullProcessor::stretchLoop() {
    using namespace std::chrono_literals;
    const auto channels = static_cast<std::size_t>(m_channels);
    while (!m_stop.load(std::memory_order_acquire)) {
        const std::size_t space = m_ring->space();
        // A block goes in only while the ring stays within kAheadMs with it.
        const bool full =
            m_ring->capacity() - space + m_block.size() > m_aheadSamples || space < m_block.size();
        if (full || m_outputEnded.load(std::memory_order_relaxed) ||
            m_uiWaiting.load(std::memory_order_acquire) > 0) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        if (!tryClaim()) {
            std::this_thread::sleep_for(200us);
            continue;
        }
        // Checked again with the claim: a seek may have started the output over.
        if (!m_outputEnded.load(std::memory_order_relaxed)) {
            const std::size_t result = pullClaimed(m_block.data(), m_block.size() / channels);
            // The result carries the frame count with the kStreamEnd bit ORed in. The count is
            // masked out and converted to samples.
            const std::size_t count = (result & ~audio::kStreamEnd) * channels;
            m_ring->write(m_block.data(), count);
            // m_written counts samples, which is the same unit that m_read and m_flushTo use.
            m_written.fetch_add(count, std::memory_order_relaxed);
            // After the end, the loop sleeps until a flush clears the flag.
            if ((result & audio::kStreamEnd) != 0) m_outputEnded.store(true, std::memory_order_release);
        }
        releaseClaim();
    }
}

// ---- Mixing thread ------------------------------------------------------------------------------

std::size_t PullProcessor::pull(audio::Handle, float* buffer, std::size_t frames, void* user) {
    auto* self = static_cast<PullProcessor*>(user);
    if (self->m_ring) return self->pullRing(buffer, frames);
    // A decoding output stream: stretched here, on the reading thread.
    if (!self->tryClaim()) {
        std::fill(buffer, buffer + frames * static_cast<std::size_t>(self->m_channels), 0.0f);
        return frames;
    }
    const std::size_t result = self->pullClaimed(buffer, frames);
    self->releaseClaim();
    return result;
}

std::size_t PullProcessor::pullRing(float* buffer, std::size_t frames) {
    const auto channels = static_cast<std::size_t>(m_channels);
    std::uint64_t read = m_read.load(std::memory_order_relaxed);
    const std::uint32_t flushes = m_flushes.load(std::memory_order_acquire);
    // For a flush not yet seen, the ring is skipped up to m_flushTo. read advances by what skip()
    // actually dropped.
    if (flushes != m_flushesSeen) {
        m_flushesSeen = flushes;
        const std::uint64_t to = m_flushTo.load(std::memory_order_relaxed);
        if (to > read) read += m_ring->skip(static_cast<std::size_t>(to - read));
    }
    // Loaded before the read: if the flag is already set, all the stretcher's writes are in the
    // ring. An empty ring after the read then means the output has truly finished.
    const bool ended = m_outputEnded.load(std::memory_order_acquire);
    const std::size_t wanted = frames * channels;
    const std::size_t got = m_ring->read(buffer, wanted);
    m_read.store(read + got, std::memory_order_relaxed);
    if (got < wanted) {
        // Reports only the frames delivered, with the end bit set.
        if (ended && m_ring->available() == 0) return (got / channels) | audio::kStreamEnd;
        // An underrun is counted, and the gap is filled with silence so that the full frame count
        // is returned.
        m_silentPulls.fetch_add(1, std::memory_order_relaxed);
        std::fill(buffer + got, buffer + wanted, 0.0f);
    }
    return frames;
}

// ---- Stretching side (the stretching thread, or the pull of a decoding output stream) -----------

std::size_t PullProcessor::pullClaimed(float* buffer, std::size_t frames) {
    // Pending tempo and rate changes are applied before any output is produced.
    const std::uint32_t changes = m_speedChanges.load(std::memory_order_acquire);
    if (changes != m_speedApplied) {
        m_speedApplied = changes;
        speedChangedClaimed();
    }
    beginPullClaimed();
    const auto channels = static_cast<std::size_t>(m_channels);
    const std::size_t wanted = frames * channels;
    std::size_t done = 0;
    // Drains the queue first. When the queue is empty, it moves finished output from the
    // stretcher, or else feeds it input. It stops when the stretcher is not running, or when
    // feeding fails and nothing has been queued.
    while (done < wanted) {
        if (!m_queue.empty()) {
            done += m_queue.pop(buffer + done, wanted - done);
            continue;
        }
        if (!runningClaimed()) break;
        if (moveOutputClaimed()) continue;
        if (!fillClaimed() && m_queue.empty()) break;
    }
    // Reported in frames, which counts only real output, not the silence added below.
    outputTakenClaimed(done / channels);
    if (done < wanted) {
        // The end is reported only once the source has ended, the queue is empty and the stretcher
        // holds no more output.
        if (m_ended && m_queue.empty() && !holdsOutputClaimed()) return (done / channels) | audio::kStreamEnd;
        // The source has nothing yet: silence keeps the output going.
        std::fill(buffer + done, buffer + wanted, 0.0f);
    }
    return frames;
}

}  // namespace lirevo

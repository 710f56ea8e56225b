#include "audio/source_reader.h"

#include <algorithm>

namespace lirevo::audio {

namespace {

// Frames asked of the source per read, and the seconds the ring holds ahead of the mixer.
constexpr std::size_t kReadFrames = 8192;
constexpr double kAheadSeconds = 2.0;
constexpr std::size_t kMinAheadFrames = 16384;
// How often a reader with a full ring looks again (the mixer never wakes it: it must not signal).
constexpr auto kFullWait = std::chrono::milliseconds(5);
constexpr auto kStallWait = std::chrono::milliseconds(10);
// A consumer waiting for data (one rendering ahead of time) is woken once this many chunks are in (at
// most half of what the ring holds: a full ring waits for room in 5 ms steps), or at the first chunk
// after this long: decoding runs far ahead of such a consumer, and a wake-up per chunk cost a tenth of
// an offline render's time in switches between the two threads.
constexpr int kWakeChunks = 4;
constexpr auto kWakeAfter = std::chrono::milliseconds(2);

// Generations only grow; comparing through the difference keeps this right across a wrap.
bool older(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b) < 0;
}

std::size_t ringSamples(const SourceInfo& info) {
    const auto ahead = std::max(kMinAheadFrames, static_cast<std::size_t>(info.sampleRate * kAheadSeconds));
    return (ahead + kReadFrames) * static_cast<std::size_t>(info.channels);
}

}  // namespace

bool SourceReader::RecordRing::push(const Record& record) {
    const std::size_t head = m_head.load(std::memory_order_relaxed);
    const std::size_t next = (head + 1) % kSize;
    if (next == m_tail.load(std::memory_order_acquire)) return false;
    m_records[head] = record;
    m_head.store(next, std::memory_order_release);
    return true;
}

bool SourceReader::RecordRing::peek(Record& record) const {
    const std::size_t tail = m_tail.load(std::memory_order_relaxed);
    if (tail == m_head.load(std::memory_order_acquire)) return false;
    record = m_records[tail];
    return true;
}

void SourceReader::RecordRing::pop() {
    const std::size_t tail = m_tail.load(std::memory_order_relaxed);
    m_tail.store((tail + 1) % kSize, std::memory_order_release);
}

bool SourceReader::RecordRing::empty() const {
    return m_tail.load(std::memory_order_acquire) == m_head.load(std::memory_order_acquire);
}

bool SourceReader::RecordRing::full() const {
    return (m_head.load(std::memory_order_relaxed) + 1) % kSize == m_tail.load(std::memory_order_acquire);
}

SourceReader::SourceReader(std::unique_ptr<DecodeSource> source)
    : m_source(std::move(source)),
      m_info(m_source->info()),
      m_chunkSamples(kReadFrames * static_cast<std::size_t>(m_info.channels)),
      m_data(ringSamples(m_info)),
      m_chunk(m_chunkSamples),
      m_wakeChunks(std::clamp(static_cast<int>(m_data.capacity() / m_chunkSamples / 2), 1, kWakeChunks)) {
    m_thread = std::thread([this] { run(); });
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_started; });
}

SourceReader::~SourceReader() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_done.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

std::vector<std::string> SourceReader::tags(TagKind kind) const {
    std::lock_guard lock(m_sourceMutex);
    return m_source->tags(kind);
}

// ---- Reader thread -----------------------------------------------------------------------------

SourceReader::Outcome SourceReader::decodeChunk() {
    std::size_t frames = 0;
    bool stalled = false;
    {
        std::lock_guard lock(m_sourceMutex);
        frames = m_source->read(m_chunk.data(), kReadFrames);
        stalled = frames == 0 && m_source->stalled();
    }
    m_chunkPos = 0;
    m_chunkFill = std::min(frames, kReadFrames) * static_cast<std::size_t>(m_info.channels);
    if (frames > 0) return Outcome::Data;
    if (stalled) return Outcome::Stalled;
    // Everything before this point is in the ring already: the generation ends here.
    m_sourceEnded = true;
    m_endGeneration.store(m_generation, std::memory_order_release);
    return Outcome::End;
}

void SourceReader::flushChunk(std::size_t reserve) {
    const auto channels = static_cast<std::size_t>(m_info.channels);
    const std::size_t space = m_data.space();
    const std::size_t room = space > reserve ? (space - reserve) / channels * channels : 0;
    const std::size_t count = std::min(room, m_chunkFill - m_chunkPos);
    if (count == 0 || m_records.full()) return;
    m_data.write(m_chunk.data() + m_chunkPos, count);
    m_records.push({m_generation, static_cast<std::uint32_t>(count)});
    m_chunkPos += count;
}

void SourceReader::run() {
    std::unique_lock lock(m_mutex);
    const auto markStarted = [this] {
        if (!m_started) {
            m_started = true;
            m_done.notify_all();
        }
    };
    while (!m_stop) {
        if (m_seekPending) {
            m_seekPending = false;
            const double target = m_seekTarget;
            const std::uint64_t request = m_seekRequests;
            lock.unlock();
            bool ok = false;
            {
                std::lock_guard source(m_sourceMutex);
                ok = m_source->seek(target);
            }
            if (ok) {
                ++m_generation;
                m_sourceEnded = false;
                // The first chunk goes into the room kept free for it, so the new position plays the
                // moment it is committed.
                if (decodeChunk() == Outcome::Data) flushChunk(0);
                m_latest.store(m_generation, std::memory_order_release);
            }
            lock.lock();
            m_seekOk = ok;
            m_seeksAnswered = request;
            m_done.notify_all();
            continue;
        }
        if (m_sourceEnded) {
            markStarted();
            // A consumer waiting for data must learn that none will come, not sleep out its time-out.
            m_done.notify_all();
            m_wake.wait(lock, [this] { return m_stop || m_seekPending; });
            continue;
        }
        if (m_chunkPos >= m_chunkFill) {
            lock.unlock();
            const Outcome outcome = decodeChunk();
            lock.lock();
            m_stalled.store(outcome == Outcome::Stalled, std::memory_order_relaxed);
            if (outcome == Outcome::Stalled) {
                markStarted();
                if (m_consumerWaiting) m_done.notify_all();
                m_wake.wait_for(lock, kStallWait, [this] { return m_stop || m_seekPending; });
            }
            continue;
        }
        flushChunk(m_chunkSamples);
        if (m_chunkPos >= m_chunkFill) {
            markStarted();
            if (m_consumerWaiting && (++m_chunksForWaiter >= kWakeChunks ||
                                      std::chrono::steady_clock::now() - m_waitStart >= kWakeAfter))
                m_done.notify_all();
        } else {
            markStarted();
            if (m_consumerWaiting) m_done.notify_all();  // the ring is full: plenty to read
            m_wake.wait_for(lock, kFullWait, [this] { return m_stop || m_seekPending; });
        }
    }
    markStarted();
}

// ---- Consumer ----------------------------------------------------------------------------------

std::size_t SourceReader::read(float* out, std::size_t frames) {
    const auto channels = static_cast<std::size_t>(m_info.channels);
    const std::uint32_t committed = m_committed.load(std::memory_order_acquire);
    const std::size_t wanted = frames * channels;
    std::size_t done = 0;
    while (done < wanted) {
        if (m_headLeft == 0) {
            Record record{};
            if (!m_records.peek(record)) break;
            m_records.pop();
            m_headGeneration = record.generation;
            m_headLeft = record.samples;
        }
        if (m_headGeneration != committed) {
            if (!older(m_headGeneration, committed)) break;  // a seek not yet committed
            m_data.skip(m_headLeft);
            m_headLeft = 0;
            continue;
        }
        const std::size_t n = m_data.read(out + done, std::min(m_headLeft, wanted - done));
        done += n;
        m_headLeft -= n;
    }
    return done / channels;
}

void SourceReader::dropOlder(std::uint32_t committed) {
    while (true) {
        if (m_headLeft == 0) {
            Record record{};
            if (!m_records.peek(record) || !older(record.generation, committed)) return;
            m_records.pop();
            m_headGeneration = record.generation;
            m_headLeft = record.samples;
        }
        if (!older(m_headGeneration, committed)) return;
        m_data.skip(m_headLeft);
        m_headLeft = 0;
    }
}

bool SourceReader::atEnd() {
    const std::uint32_t committed = m_committed.load(std::memory_order_acquire);
    if (m_endGeneration.load(std::memory_order_acquire) != committed) return false;
    dropOlder(committed);
    return m_headLeft == 0 && m_records.empty();
}

void SourceReader::commit() {
    const std::uint32_t latest = m_latest.load(std::memory_order_acquire);
    m_committed.store(latest, std::memory_order_release);
    dropOlder(latest);
    m_wake.notify_all();  // room was made
}

void SourceReader::waitReadable(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_consumerWaiting = true;
    m_chunksForWaiter = 0;
    m_waitStart = std::chrono::steady_clock::now();
    m_done.wait_for(lock, timeout, [this] {
        return m_stop || m_headLeft > 0 || !m_records.empty() ||
               m_endGeneration.load(std::memory_order_acquire) ==
                   m_committed.load(std::memory_order_acquire) ||
               m_stalled.load(std::memory_order_relaxed);
    });
    m_consumerWaiting = false;
}

// ---- Any thread / UI side -----------------------------------------------------------------------

bool SourceReader::starved() const {
    return m_data.available() == 0 &&
           m_endGeneration.load(std::memory_order_acquire) != m_committed.load(std::memory_order_acquire);
}

bool SourceReader::seek(double seconds) {
    std::lock_guard serial(m_seekSerial);
    std::unique_lock lock(m_mutex);
    m_seekTarget = seconds;
    m_seekPending = true;
    const std::uint64_t request = ++m_seekRequests;
    m_wake.notify_all();
    m_done.wait(lock, [&] { return m_seeksAnswered >= request || m_stop; });
    return m_seeksAnswered >= request && m_seekOk;
}

}  // namespace lirevo::audio

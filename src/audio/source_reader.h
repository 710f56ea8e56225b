#pragma once
// A decoding source read ahead on a thread of its own into a lock-free ring, so that the thread that
// plays it (the mixing thread) never decodes, reads a file or waits. Internal to the layer.
//
// Threads: the reader thread is the only caller of the source's read() and seek() (tags() is served
// under a mutex shared by the reader and the UI side only). The consumer - the one thread that has
// claimed the owning channel - calls read(), atEnd(), commit() and waitReadable(); read() and atEnd()
// are lock-free and allocation-free. seek() is for the UI side and waits for the reader.
//
// Generations: every chunk in the ring carries the generation of the seek it was decoded after. A seek
// makes a new generation and decodes its first chunk into room the reader always keeps free for it;
// the consumer keeps playing the committed generation until commit() (made with the channel claimed,
// together with the channel's own reset), which drops what is left of the older ones.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/decode_source.h"
#include "audio/frame_ring.h"

namespace lirevo::audio {

class SourceReader {
  public:
    // Starts the reader thread and waits until the first chunk is decoded (or the source ended).
    explicit SourceReader(std::unique_ptr<DecodeSource> source);
    ~SourceReader();
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    const SourceInfo& info() const { return m_info; }
    std::vector<std::string> tags(TagKind kind) const;
    // The source's own answer (DecodeSource::cutShort, which any thread may ask).
    bool cutShort() const { return m_source->cutShort(); }

    // ---- Consumer ----
    // Up to `frames` frames of the committed generation; fewer when the reader is behind.
    std::size_t read(float* out, std::size_t frames);
    // Every frame of the committed generation has been read and the source ended there.
    bool atEnd();
    // Makes the last successful seek's generation the one read() plays.
    void commit();
    // Blocks (not on the mixing thread) until read() has something, the end is reached or the time
    // runs out. For consumers that render ahead of time and want every frame, not real-time silence.
    void waitReadable(std::chrono::milliseconds timeout);

    // ---- Any thread ----
    // Nothing buffered and the end not reached: the consumer would get silence now.
    bool starved() const;

    // ---- UI side ----
    // Moves the source; the new position's audio is held back until commit(). False when the source
    // refuses (the old generation plays on).
    bool seek(double seconds);

  private:
    struct Record {
        std::uint32_t generation;
        std::uint32_t samples;
    };
    // Chunk descriptors, single producer single consumer like the data ring.
    class RecordRing {
      public:
        bool push(const Record& record);
        bool peek(Record& record) const;
        void pop();
        bool empty() const;
        bool full() const;

      private:
        static constexpr std::size_t kSize = 4096;
        Record m_records[kSize] = {};
        std::atomic<std::size_t> m_head{0};
        std::atomic<std::size_t> m_tail{0};
    };

    enum class Outcome { Data, Stalled, End };

    void run();
    // Reader thread: reads the next chunk into m_chunk; false at the end (or a stall of a source that
    // says so). Holds m_sourceMutex only for the read.
    Outcome decodeChunk();
    // Reader thread: moves as much of m_chunk into the ring as fits above `reserve` free samples.
    void flushChunk(std::size_t reserve);
    // Consumer: drops whole chunks older than the committed generation.
    void dropOlder(std::uint32_t committed);

    std::unique_ptr<DecodeSource> m_source;
    SourceInfo m_info;
    std::size_t m_chunkSamples = 0;  // one read's worth; also the room kept free for a seek
    FrameRing m_data;
    RecordRing m_records;

    // Reader thread only.
    std::vector<float> m_chunk;
    std::size_t m_chunkFill = 0;  // samples in m_chunk
    std::size_t m_chunkPos = 0;   // samples already in the ring
    std::uint32_t m_generation = 0;
    bool m_sourceEnded = false;
    int m_wakeChunks = 1;  // chunks a waiting consumer is given at once

    // Consumer only.
    std::uint32_t m_headGeneration = 0;
    std::size_t m_headLeft = 0;  // samples of the current chunk not yet read

    std::atomic<std::uint32_t> m_committed{0};
    std::atomic<std::uint32_t> m_endGeneration{~0u};  // generation whose last chunk is in the ring
    std::atomic<std::uint32_t> m_latest{0};           // generation of the last successful seek
    std::atomic<bool> m_stalled{false};               // the source said it waits for data

    mutable std::mutex m_sourceMutex;  // the source itself: reader thread and tags()
    std::mutex m_mutex;                // requests below; never taken by the consumer's lock-free calls
    std::condition_variable m_wake;    // to the reader: a request, a commit, room, stop
    std::condition_variable m_done;    // from the reader: a seek answered, data written
    bool m_stop = false;
    bool m_seekPending = false;
    double m_seekTarget = 0.0;
    std::uint64_t m_seekRequests = 0;
    std::uint64_t m_seeksAnswered = 0;
    bool m_seekOk = false;
    bool m_started = false;          // the first chunk (or the end) is there
    bool m_consumerWaiting = false;  // in waitReadable, since m_waitStart
    int m_chunksForWaiter = 0;       // chunks written since it began to wait
    std::chrono::steady_clock::time_point m_waitStart;
    std::mutex m_seekSerial;  // one seek at a time from the UI side
    std::thread m_thread;
};

}  // namespace lirevo::audio

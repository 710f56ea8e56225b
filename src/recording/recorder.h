#pragma once
// One recording: the file it writes, the tap on the output stream and the encoder thread between them.
//
// The tap runs on the mixing thread and only copies each block, with its channel count and the rate it
// plays at, into a fixed ring; a block that does not fit is dropped and counted, never waited for. The
// encoder thread converts and writes, hands the file its data at least twice a second and syncs it to
// the disk at the end. The file is written in place under its final name, so a recording cut short
// by a crash or a kill stays readable up to its last second.
//
// Thread: UI thread, except the tap (mixing thread) and the encoder thread inside.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "audio/audio_layer.h"
#include "recording/block_ring.h"
#include "recording/file_writer.h"

namespace lirevo::recording {

// Where the tap sits in an output stream's chain: after every effect, before the engine's volume
// stage (priority -1000000), so volume and mute never reach the file.
inline constexpr int kTapPriority = -999999;

class EncoderPipeline;

class Recorder {
  public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts writing `spec` into fd (taken over: closed by stop, or here on failure) from the output
    // stream. 0 on success, else an AVERROR (negative) or errno (positive).
    int start(int fd, const std::string& path, const FileSpec& spec, audio::Handle output);
    // Moves the tap to a new output stream (another item, another device); nothing when not recording.
    void followOutput(audio::Handle output);
    // Ends the file: the tap comes off, what the ring holds is written, the stream is ended, synced and
    // closed. 0, or the first write error (the file is readable up to there). Nothing when not
    // recording.
    int stop();

    bool recording() const { return m_thread.joinable(); }
    // Non-zero once writing failed: the encoder thread has stopped; stop() closes the file.
    int writeError() const { return m_writeError.load(std::memory_order_acquire); }
    std::uint64_t droppedBlocks() const { return m_dropped.load(std::memory_order_relaxed); }
    const std::string& path() const { return m_path; }

  private:
    static void tap(const float* buffer, std::size_t frames, int channels, float rate, void* user);
    void run();
    void detachTap();

    std::unique_ptr<BlockRing> m_ring;
    std::unique_ptr<EncoderPipeline> m_pipeline;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_writeError{0};
    std::atomic<std::uint64_t> m_dropped{0};
    int m_fd = -1;
    std::string m_path;
    audio::Handle m_output = 0;
    audio::Handle m_tap = 0;
};

}  // namespace lirevo::recording

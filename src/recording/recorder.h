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
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_layer.h"
#include "recording/file_writer.h"

namespace lirevo::recording {

// Where the tap sits in an output stream's chain: after every effect, before the engine's volume
// stage (priority -1000000), so volume and mute never reach the file.
inline constexpr int kTapPriority = -999999;

class EncoderPipeline;

class Recorder {
  public:
    Recorder();
    // Ends a running recording and waits for every file being closed.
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
    // The same without waiting for the disk: the tap comes off at once (recording() is false on
    // return) and the rest runs on a thread of its own, which then calls done with the result.
    void stopInBackground(std::function<void(int error)> done);

    bool recording() const { return m_session != nullptr; }
    // Non-zero once writing failed: the encoder thread has stopped; stop() closes the file.
    int writeError() const;
    std::uint64_t droppedBlocks() const;
    const std::string& path() const { return m_path; }

  private:
    struct Session;
    static void tap(const float* buffer, std::size_t frames, int channels, float rate, void* user);
    static void run(Session& session);
    static int finish(Session& session);
    void detachTap();
    void joinClosers();

    std::unique_ptr<Session> m_session;
    std::vector<std::thread> m_closers;
    std::string m_path;
    audio::Handle m_output = 0;
    audio::Handle m_tap = 0;
};

}  // namespace lirevo::recording

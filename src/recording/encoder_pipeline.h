#pragma once
// What the encoder thread does with each block taken from the tap: converts it (libswresample) from
// the channel count and rate it played at to the file's, and hands it to the file's writer. The rate
// the audio played at, not its source's, is what the file keeps: a faster playback rate is heard in it.
//
// Thread: one at a time (the recorder's encoder thread, or a benchmark feeding it offline).

#include <cstddef>
#include <memory>
#include <vector>

#include "recording/file_writer.h"

struct SwrContext;

namespace lirevo::recording {

class EncoderPipeline {
  public:
    EncoderPipeline(std::unique_ptr<FileWriter> writer, const FileSpec& spec);
    ~EncoderPipeline();
    EncoderPipeline(const EncoderPipeline&) = delete;
    EncoderPipeline& operator=(const EncoderPipeline&) = delete;

    // `frames` interleaved frames of `channels` channels played at `rate` Hz. False once writing failed.
    bool feed(const float* data, std::size_t frames, int channels, float rate);
    bool flush();
    // The converter's and the encoder's last frames, the container's end. The descriptor stays open.
    bool finish();
    // 0, an AVERROR (negative) or an errno (positive).
    int error() const;
    const FileSpec& spec() const { return m_spec; }

  private:
    bool configure(int channels, int rate);
    bool drainConverter();

    std::unique_ptr<FileWriter> m_writer;
    FileSpec m_spec;
    SwrContext* m_swr = nullptr;  // null while the input matches the file
    int m_inChannels = 0;
    int m_inRate = 0;
    std::vector<float> m_converted;
    int m_error = 0;
};

}  // namespace lirevo::recording

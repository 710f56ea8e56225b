#pragma once
// An encoder writing one audio file into a descriptor the recorder opened. It takes interleaved float
// frames at the file's own rate and channel count.
//
// Thread: one at a time (the recorder's encoder thread, or a benchmark).

#include <cstddef>
#include <memory>

namespace lirevo::recording {

struct FileSpec {
    int format = 0;  // recording_name.h Format
    int rate = 44100;
    int channels = 2;
    int bitrateKbps = 192;  // MP3 (constant) and Ogg Vorbis (nominal)
};

// The spec a file of this format gets for audio at `rate` with `channels`: MP3 keeps to its rates
// (8-48 kHz; above goes to 48 kHz) and to stereo, its bitrate to 32..320 kbps; Vorbis to 45..500.
FileSpec fileSpecFor(int format, int rate, int channels, int bitrateKbps);

class FileWriter {
  public:
    virtual ~FileWriter() = default;
    // False on a write failure: error() says why, and what reached the file before stays readable.
    virtual bool write(const float* frames, std::size_t count) = 0;
    // Hands everything encoded so far to the descriptor (not yet to the disk).
    virtual bool flush() = 0;
    // Ends the stream (the encoder's last frames, the container's closing sizes). The caller then
    // syncs and closes the descriptor.
    virtual bool finish() = 0;
    // The failure: an FFmpeg error (AVERROR, negative) or an errno (positive).
    virtual int error() const = 0;
};

// A writer for spec over fd (not taken over). Null on failure, with the reason in error (an AVERROR
// when the encoder is missing or refuses the spec).
std::unique_ptr<FileWriter> openWavWriter(const FileSpec& spec, int fd, int& error);
std::unique_ptr<FileWriter> openCodecWriter(const FileSpec& spec, int fd, int& error);
inline std::unique_ptr<FileWriter> openWriter(const FileSpec& spec, int fd, int& error) {
    return spec.format == 0 ? openWavWriter(spec, fd, error) : openCodecWriter(spec, fd, error);
}

}  // namespace lirevo::recording

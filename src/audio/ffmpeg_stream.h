#pragma once
// One FFmpeg demuxer + decoder pair producing interleaved float frames at the stream's own rate and
// channel count. Shared by the local-file source and the network source; not a DecodeSource itself.
//
// Threads: one thread at a time (the file source's driver, or the network source's decode thread
// after the open on the calling thread).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/decode_source.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct AVDictionary;

namespace lirevo::audio {

class FfmpegStream {
  public:
    FfmpegStream();
    ~FfmpegStream();
    FfmpegStream(const FfmpegStream&) = delete;
    FfmpegStream& operator=(const FfmpegStream&) = delete;

    // Opens, probes, picks the best audio stream and decodes the first frames. options is consumed;
    // prepare (may be empty) sets up the context before the open (interrupt callback, io_open).
    // Returns 0 or an error code of the audio layer, or -1 when the open itself failed (the caller
    // maps lastAvError(): files and URLs differ).
    int open(const std::string& url, AVDictionary** options,
             const std::function<void(AVFormatContext*)>& prepare);

    // The next decoded frames, interleaved, replacing the content of out. Returns frames, 0 at the end
    // (or after an unrecoverable read error: see readError()).
    std::size_t decodeNext(std::vector<float>& out);

    // Seeks so that the next decodeNext() starts exactly at frame `frame` (counted from the first
    // frame the stream produced). false when the container refuses.
    bool seekToFrame(std::int64_t frame);

    const SourceInfo& info() const { return m_info; }
    // Metadata of the container and of the audio stream, "KEY=value".
    std::vector<std::string> metadata() const;
    std::vector<std::string> chapters() const;
    // The demuxer's short name ("ogg", "mp3", "mov,mp4,m4a,3gp,3g2,mj2", ...).
    std::string formatName() const;
    AVFormatContext* formatContext() const { return m_fmt; }

    int lastAvError() const { return m_lastAvError; }
    int readError() const { return m_readError; }

    // Called on the decoding thread after each packet of the audio stream is read.
    void setPacketHook(std::function<void()> hook) { m_packetHook = std::move(hook); }

  private:
    bool convert(AVFrame* frame, std::vector<float>& out);
    std::int64_t frameStartSample(const AVFrame* frame) const;

    AVFormatContext* m_fmt = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwrContext* m_swr = nullptr;
    int m_swrFormat = -1;
    int m_streamIndex = -1;
    bool m_draining = false;
    bool m_ended = false;
    std::int64_t m_origin = INT64_MIN;  // stream sample of the first frame produced
    std::int64_t m_dropUntil = -1;      // after a seek: drop frames before this (origin-relative)
    std::vector<float> m_first;         // frames decoded by open(), returned by the first decodeNext()
    bool m_haveFirst = false;
    int m_lastAvError = 0;
    int m_readError = 0;
    SourceInfo m_info;
    std::function<void()> m_packetHook;
};

// The audio layer's error code for a failed FFmpeg open of a local file.
int mapFileOpenError(int averror);

}  // namespace lirevo::audio

// MP3 (libmp3lame, constant bitrate), Ogg Vorbis (libvorbis, nominal bitrate) and 16-bit FLAC through
// libavcodec and libavformat, written through an AVIOContext over the recorder's descriptor (avio_open
// would open the path again and truncate it).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "recording/file_writer.h"

namespace lirevo::recording {

namespace {

// One container the codec writer supports: the FileSpec format number it serves, the libavformat
// muxer name and the encoder name.
struct CodecRow {
    int format;
    const char* muxer;
    const char* encoder;
    AVSampleFormat preferred[3];  // the first the encoder takes is used
};
// openCodecWriter takes the row whose format equals spec.format, and any other format fails with
// EINVAL. The Vorbis and FLAC rows repeat one sample format, so the encoder either takes it or the
// open fails.
constexpr CodecRow kCodecs[] = {
    {1, "mp3", "libmp3lame", {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S32P}},
    {2, "ogg", "libvorbis", {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLTP}},
    {3, "flac", "flac", {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16}},
};

// Size of the buffer the AVIOContext fills before it calls writeAll.
constexpr int kIoBufferBytes = 64 * 1024;

// The AVIOContext write callback; opaque points at the writer's m_fd. It loops over short writes
// and EINTR, so it either writes every byte or returns errno as an AVERROR.
int writeAll(void* opaque, std::uint8_t* data, int size) {
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, static_cast<std::size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

// The seek callback, which lets a muxer go back to earlier bytes, such as closing sizes.
// AVSEEK_SIZE asks for the file length, which fstat answers. AVSEEK_FORCE is a flag bit, so it is
// masked off before lseek.
std::int64_t seekTo(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

// True when the encoder lists the format among its sample_fmts, or lists none at all.
bool takes(const AVCodec* codec, AVSampleFormat format) {
    if (codec->sample_fmts == nullptr) return true;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == format) return true;
    }
    return false;
}

// Clamps to [-1, 1], scales by 32767 and rounds: 1.0 and 2.0 both give 32767, and -2.0 gives
// -32767.
std::int16_t toS16(float v) {
    return static_cast<std::int16_t>(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
}

// Lays `frames` interleaved floats out in the frame's sample format.
void fill(AVFrame* frame, const float* in, int frames, int channels) {
    // Planar formats get one plane per channel in extended_data; packed S16 stays interleaved in
    // data[0].
    switch (static_cast<AVSampleFormat>(frame->format)) {
        case AV_SAMPLE_FMT_FLTP:
            for (int c = 0; c < channels; ++c) {
                auto* out = reinterpret_cast<float*>(frame->extended_data[c]);
                // Splits the interleaved input by channel: sample i of channel c sits at in[i *
                // channels + c], so for stereo in[0], in[2], … go to plane 0.
                for (int i = 0; i < frames; ++i) out[i] = in[i * channels + c];
            }
            break;
        case AV_SAMPLE_FMT_S16P:
            for (int c = 0; c < channels; ++c) {
                auto* out = reinterpret_cast<std::int16_t*>(frame->extended_data[c]);
                for (int i = 0; i < frames; ++i) out[i] = toS16(in[i * channels + c]);
            }
            break;
        case AV_SAMPLE_FMT_S32P:
            for (int c = 0; c < channels; ++c) {
                auto* out = reinterpret_cast<std::int32_t*>(frame->extended_data[c]);
                for (int i = 0; i < frames; ++i)
                    out[i] = static_cast<std::int32_t>(toS16(in[i * channels + c])) * 65536;
            }
            break;
        // Since open only picks from the rows' preferred formats, only S16 (the FLAC row) reaches
        // here.
        default: {  // AV_SAMPLE_FMT_S16
            auto* out = reinterpret_cast<std::int16_t*>(frame->data[0]);
            for (int i = 0; i < frames * channels; ++i) out[i] = toS16(in[i]);
            break;
        }
    }
}

// The FileWriter over libavcodec and libavformat. open must return 0 before write is used. After a
// failed open, the destructor frees whatever was allocated, and it runs finish only when the
// header was written.
class CodecWriter final : public FileWriter {
  public:
    explicit CodecWriter(int fd) : m_fd(fd) {}
    ~CodecWriter() override { release(); }

    // Returns 0 or an AVERROR and stops at the first failure, leaving partial state to release().
    // The codec settings come before avcodec_open2, the stream parameters are copied from the
    // opened context, and the header is written only once pb is set.
    int open(const CodecRow& row, const FileSpec& spec) {
        const AVCodec* codec = avcodec_find_encoder_by_name(row.encoder);
        if (codec == nullptr) return AVERROR_ENCODER_NOT_FOUND;
        int result = avformat_alloc_output_context2(&m_format, nullptr, row.muxer, nullptr);
        if (result < 0) return result;
        m_codec = avcodec_alloc_context3(codec);
        if (m_codec == nullptr) return AVERROR(ENOMEM);
        // Stays NONE until a preferred format the encoder takes is found; if none is found, open
        // returns EINVAL.
        m_codec->sample_fmt = AV_SAMPLE_FMT_NONE;
        for (AVSampleFormat f : row.preferred) {
            if (takes(codec, f)) {
                m_codec->sample_fmt = f;
                break;
            }
        }
        if (m_codec->sample_fmt == AV_SAMPLE_FMT_NONE) return AVERROR(EINVAL);
        m_codec->sample_rate = spec.rate;
        av_channel_layout_default(&m_codec->ch_layout, spec.channels);
        // One tick per sample, so pts counts frames: a 1152-frame packet at 44100 Hz advances it
        // by 1152.
        m_codec->time_base = AVRational{1, spec.rate};
        // FLAC gets no bitrate; for the others, 192 kbps becomes 192000.
        if (spec.format != 3) m_codec->bit_rate = static_cast<std::int64_t>(spec.bitrateKbps) * 1000;
        // A muxer that wants global headers needs the encoder to put its setup in extradata.
        if ((m_format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((result = avcodec_open2(m_codec, codec, nullptr)) < 0) return result;

        AVStream* stream = avformat_new_stream(m_format, nullptr);
        if (stream == nullptr) return AVERROR(ENOMEM);
        if ((result = avcodec_parameters_from_context(stream->codecpar, m_codec)) < 0) return result;
        stream->time_base = m_codec->time_base;

        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
        if (buffer == nullptr) return AVERROR(ENOMEM);
        // write_flag is 1 and there is no read callback. The callbacks get m_fd's address, which
        // stays valid for the writer's life.
        m_io = avio_alloc_context(buffer, kIoBufferBytes, 1, &m_fd, nullptr, &writeAll, &seekTo);
        if (m_io == nullptr) {
            av_free(buffer);
            return AVERROR(ENOMEM);
        }
        // release() frees m_io itself and clears pb before freeing the format context.
        m_format->pb = m_io;
        AVDictionary* options = nullptr;
        // Ogg pages close at least twice a second, so a cut-off file keeps all but the last moment.
        if (spec.format == 2) av_dict_set(&options, "page_duration", "500000", 0);
        result = avformat_write_header(m_format, &options);
        av_dict_free(&options);
        if (result < 0) return result;
        // From here on, release() calls finish, so the trailer still gets written.
        m_headerWritten = true;

        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (m_frame == nullptr || m_packet == nullptr) return AVERROR(ENOMEM);
        m_channels = spec.channels;
        // An encoder that reports no fixed frame size is fed 1024-frame chunks.
        m_frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : 1024;
        // Room for two codec frames of interleaved floats; stereo MP3 with 1152-frame frames needs
        // 4608.
        m_pending.reserve(static_cast<std::size_t>(m_frameSize * m_channels) * 2);
        return 0;
    }

    // count is in frames, not floats. Input is buffered until a whole codec frame exists, and
    // leftovers move to the front. With 1152-frame MP3 frames, feeding 1000 and then 500 frames
    // encodes one frame and keeps 348.
    bool write(const float* frames, std::size_t count) override {
        if (m_error != 0) return false;
        m_pending.insert(m_pending.end(), frames, frames + count * static_cast<std::size_t>(m_channels));
        const std::size_t whole = static_cast<std::size_t>(m_frameSize * m_channels);
        std::size_t used = 0;
        while (m_pending.size() - used >= whole) {
            if (!encode(m_pending.data() + used, m_frameSize)) return false;
            used += whole;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(used));
        return true;
    }

    bool flush() override {
        if (m_error != 0) return false;
        // A muxer that holds data back (Ogg's open page) lets it go; then the I/O buffer.
        if ((m_format->oformat->flags & AVFMT_ALLOW_FLUSH) != 0) {
            const int result = av_write_frame(m_format, nullptr);
            if (result < 0) return fail(result);
        }
        avio_flush(m_io);
        // A failing write callback leaves its error in m_io->error; fail keeps it unless an
        // earlier error exists.
        return m_io->error >= 0 ? true : fail(m_io->error);
    }

    // Runs once; later calls only report. A leftover shorter than a codec frame is encoded as one
    // short frame: 348 leftover frames give nb_samples 348.
    bool finish() override {
        if (m_finished) return m_error == 0;
        m_finished = true;
        if (m_error == 0 && !m_pending.empty()) {
            encode(m_pending.data(),
                   static_cast<int>(m_pending.size() / static_cast<std::size_t>(m_channels)));
            m_pending.clear();
        }
        // Even after a write failure the encoder is drained and the trailer written: the closing sizes
        // land inside what the file already holds.
        const int drained = sendAndWrite(nullptr);
        const int trailer = av_write_trailer(m_format);
        avio_flush(m_io);
        // The first error in order wins: an earlier write error, then the drain, the trailer, and
        // finally the I/O.
        if (m_error == 0 && drained < 0 && drained != AVERROR_EOF) m_error = drained;
        if (m_error == 0 && trailer < 0) m_error = trailer;
        if (m_error == 0 && m_io->error < 0) m_error = m_io->error;
        return m_error == 0;
    }

    int error() const override { return m_error; }

  private:
    // Keeps the first error; later failures never overwrite it.
    bool fail(int error) {
        if (m_error == 0) m_error = error;
        return false;
    }

    bool encode(const float* data, int frames) {
        // A fresh buffer for each frame, so a buffer the encoder may still hold is not
        // overwritten.
        av_frame_unref(m_frame);
        m_frame->format = m_codec->sample_fmt;
        m_frame->nb_samples = frames;
        m_frame->sample_rate = m_codec->sample_rate;
        int result = av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout);
        if (result >= 0) result = av_frame_get_buffer(m_frame, 0);
        if (result < 0) return fail(result);
        fill(m_frame, data, frames, m_channels);
        // pts runs in samples: after three 1152-frame frames, the next one starts at 3456.
        m_frame->pts = m_pts;
        m_pts += frames;
        result = sendAndWrite(m_frame);
        return result >= 0 ? true : fail(result);
    }

    // Sends one frame (or null to drain), then writes each ready packet, rescaled from the codec's
    // time base to the stream's, which the muxer may have changed in write_header. EAGAIN and EOF
    // mean there are no more packets for now, so they return 0.
    int sendAndWrite(AVFrame* frame) {
        int result = avcodec_send_frame(m_codec, frame);
        if (result < 0) return result;
        while ((result = avcodec_receive_packet(m_codec, m_packet)) >= 0) {
            m_packet->stream_index = 0;
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_format->streams[0]->time_base);
            const int written = av_write_frame(m_format, m_packet);
            av_packet_unref(m_packet);
            if (written < 0) return written;
        }
        return result == AVERROR(EAGAIN) || result == AVERROR_EOF ? 0 : result;
    }

    // Also runs after a failed open; the libav free functions accept null pointers.
    void release() {
        if (m_headerWritten && !m_finished) finish();
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        if (m_io != nullptr) {
            // avio_context_free leaves the buffer alone, so it is freed first through
            // m_io->buffer.
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
        if (m_format != nullptr) {
            m_format->pb = nullptr;
            avformat_free_context(m_format);
            m_format = nullptr;
        }
    }

    // Not owned: the recorder syncs and closes it.
    int m_fd;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVIOContext* m_io = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_headerWritten = false;
    bool m_finished = false;
    int m_channels = 2;
    int m_frameSize = 1024;
    std::int64_t m_pts = 0;
    std::vector<float> m_pending;  // interleaved frames short of a whole codec frame
    // The first failure, as an AVERROR or an errno.
    int m_error = 0;
};

}  // namespace

// Clamps format to 0..3 and channels to 1..8. MP3 at 96000 Hz, 6 channels and 400 kbps becomes
// 48000 Hz, stereo and 320 kbps; at 44000 Hz it becomes 44100.
FileSpec fileSpecFor(int format, int rate, int channels, int bitrateKbps) {
    FileSpec spec{std::clamp(format, 0, 3), rate, std::clamp(channels, 1, 8), bitrateKbps};
    if (spec.format == 1) {
        static constexpr int kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
        // The lowest MP3 rate not below the audio's (so nothing audible is lost), else 48 kHz.
        const int* at = std::lower_bound(std::begin(kMp3Rates), std::end(kMp3Rates), rate);
        spec.rate = at == std::end(kMp3Rates) ? 48000 : *at;
        spec.channels = std::min(spec.channels, 2);
        spec.bitrateKbps = std::clamp(bitrateKbps, 32, 320);
    } else if (spec.format == 2) {
        spec.bitrateKbps = std::clamp(bitrateKbps, 45, 500);
    }
    return spec;
}

// Sets error to 0 and returns the writer on success; on failure it returns null and destroys the
// partly opened writer.
std::unique_ptr<FileWriter> openCodecWriter(const FileSpec& spec, int fd, int& error) {
    const CodecRow* row = std::find_if(std::begin(kCodecs), std::end(kCodecs),
                                       [&](const CodecRow& r) { return r.format == spec.format; });
    if (row == std::end(kCodecs)) {
        error = AVERROR(EINVAL);
        return nullptr;
    }
    auto writer = std::make_unique<CodecWriter>(fd);
    error = writer->open(*row, spec);
    if (error < 0) return nullptr;
    return writer;
}

}  // namespace lirevo::recording

/*
 * Decodes the one chosen audio stream of a container into interleaved 32-bit float frames, with
 * libavformat demuxing, libavcodec decoding and libswresample changing sample formats. open()
 * probes, picks the best audio stream, discards the rest, opens its decoder, fills the info and
 * decodes the first chunk, so an undecodable file fails at open; decodeNext hands that chunk out
 * first. decodeNext runs the send-packet and receive-frame loop, drains the decoder at end of
 * input or on a read error, and trims frames before a seek target. Positions are frames counted
 * from the first decoded frame's timestamp, which seekToFrame adds back when it converts a target
 * into stream time.
 */
#include "audio/ffmpeg_stream.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

#include "audio/audio_layer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace lirevo::audio {

namespace {

// Consecutive undecodable packets after which a stream counts as ended rather than looping forever.
constexpr int kMaxConsecutiveErrors = 500;

// Frames decoded and dropped before a seek target for lossy codecs that name no pre-roll: four MP3
// frames, more than its bit reservoir and overlap reach back.
constexpr std::int64_t kLossySeekPreroll = 4 * 1152;

// Seconds with a dot whatever the process locale, three decimals.
std::string formatSeconds(double seconds) {
    // std::to_chars ignores the locale; 83.5 becomes "83.500".
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 3);
    return std::string(buf, result.ptr);
}

}  // namespace

// Out of memory becomes kErrMem, path and permission errors kErrFileOpen, a missing decoder
// kErrCodec, and anything else, probe failures included, kErrFileForm.
int mapFileOpenError(int averror) {
    switch (averror) {
        case AVERROR(ENOMEM):
            return kErrMem;
        case AVERROR(ENOENT):
        case AVERROR(EACCES):
        case AVERROR(EISDIR):
        case AVERROR(EPERM):
        case AVERROR(ENOTDIR):
        case AVERROR(ENAMETOOLONG):
        case AVERROR(ELOOP):
            return kErrFileOpen;
        case AVERROR_DECODER_NOT_FOUND:
            return kErrCodec;
        default:
            return kErrFileForm;
    }
}

FfmpegStream::FfmpegStream() = default;

// Each of these frees accepts a pointer to null, so a stream whose open failed partway is freed
// the same way.
FfmpegStream::~FfmpegStream() {
    swr_free(&m_swr);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_fmt);
}

// Returns 0, a layer error code, or -1 when avformat_open_input failed (the caller then maps
// lastAvError). The options dictionary is freed on every path. prepare runs on the fresh context
// before the open.
int FfmpegStream::open(const std::string& url, AVDictionary** options,
                       const std::function<void(AVFormatContext*)>& prepare) {
    m_fmt = avformat_alloc_context();
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_fmt || !m_frame || !m_packet) {
        av_dict_free(options);
        return kErrMem;
    }
    if (prepare) prepare(m_fmt);

    int ret = avformat_open_input(&m_fmt, url.c_str(), nullptr, options);
    av_dict_free(options);
    if (ret < 0) {
        m_fmt = nullptr;  // freed by avformat_open_input on failure
        m_lastAvError = ret;
        return -1;
    }
    ret = avformat_find_stream_info(m_fmt, nullptr);
    if (ret < 0) {
        m_lastAvError = ret;
        return ret == AVERROR(ENOMEM) ? kErrMem : kErrFileForm;
    }

    const AVCodec* decoder = nullptr;
    ret = av_find_best_stream(m_fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (ret < 0) {
        m_lastAvError = ret;
        return ret == AVERROR_DECODER_NOT_FOUND ? kErrCodec : kErrFileForm;
    }
    m_streamIndex = ret;
    AVStream* stream = m_fmt->streams[m_streamIndex];
    // Discarding the other streams makes the demuxer drop their packets; decodeNext still skips
    // any that arrive.
    for (unsigned i = 0; i < m_fmt->nb_streams; ++i)
        if (static_cast<int>(i) != m_streamIndex) m_fmt->streams[i]->discard = AVDISCARD_ALL;
    if (!decoder) return kErrCodec;

    m_codec = avcodec_alloc_context3(decoder);
    if (!m_codec) return kErrMem;
    if (avcodec_parameters_to_context(m_codec, stream->codecpar) < 0) return kErrFileForm;
    // Gives the decoder the stream time base, which frameStartSample assumes when it rescales
    // best_effort_timestamp.
    m_codec->pkt_timebase = stream->time_base;
    ret = avcodec_open2(m_codec, decoder, nullptr);
    if (ret < 0) {
        m_lastAvError = ret;
        return ret == AVERROR(ENOMEM) ? kErrMem : kErrCodec;
    }
    // Later code divides by both the rate and the channel count, so zero or negative values are
    // refused here.
    if (m_codec->sample_rate <= 0 || m_codec->ch_layout.nb_channels <= 0) return kErrFileForm;

    const AVCodecParameters* par = stream->codecpar;
    m_info.sampleRate = m_codec->sample_rate;
    m_info.channels = m_codec->ch_layout.nb_channels;
    m_info.codec = decoder->name;
    // Prefers the container duration, in AV_TIME_BASE units, then the stream's in its own time
    // base; when neither is positive, lengthSeconds is not set here.
    if (m_fmt->duration != AV_NOPTS_VALUE && m_fmt->duration > 0)
        m_info.lengthSeconds = static_cast<double>(m_fmt->duration) / AV_TIME_BASE;
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        m_info.lengthSeconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    // The stream's bitrate wins over the container's; 320000 bit/s is stored as 320.
    const std::int64_t bitRate = par->bit_rate > 0 ? par->bit_rate : m_fmt->bit_rate;
    m_info.bitrateKbps = bitRate > 0 ? static_cast<int>(bitRate / 1000) : 0;
    const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
    // Bits per sample are filled only for lossless codecs, preferring the raw sample width to the
    // coded one.
    if (desc && (desc->props & AV_CODEC_PROP_LOSSLESS)) {
        m_info.bitsPerSample =
            par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : par->bits_per_coded_sample;
    }

    // Decode the first frames now: a file that probes but does not decode fails here, not later.
    m_first.clear();
    const std::size_t frames = decodeNext(m_first);
    if (frames == 0) {
        // A first decode of 0 frames is mapped: out of memory, a sample format swr could not take
        // (the -2 mark from convert), or else a malformed file.
        if (m_lastAvError == AVERROR(ENOMEM)) return kErrMem;
        if (m_swrFormat == -2) return kErrFormat;
        return kErrFileForm;
    }
    // The next decodeNext returns this chunk instead of decoding.
    m_haveFirst = true;
    return 0;
}

// Rescales the frame's timestamp from the stream time base to samples at the output rate: with
// time base 1/1000, timestamp 500 at 44100 Hz gives 22050. INT64_MIN marks a frame without a
// timestamp.
std::int64_t FfmpegStream::frameStartSample(const AVFrame* frame) const {
    const std::int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return INT64_MIN;
    const AVStream* stream = m_fmt->streams[m_streamIndex];
    return av_rescale_q(ts, stream->time_base, AVRational{1, m_info.sampleRate});
}

bool FfmpegStream::convert(AVFrame* frame, std::vector<float>& out) {
    const int channels = m_info.channels;
    if (frame->ch_layout.nb_channels != channels || frame->sample_rate != m_info.sampleRate) {
        // A mid-stream layout or rate change would need resampling or remixing; treat as the end.
        return false;
    }
    const std::size_t samples =
        static_cast<std::size_t>(frame->nb_samples) * static_cast<std::size_t>(channels);
    out.resize(samples);
    // Packed float is copied as is; any other format, planar float included, goes through swr.
    if (frame->format == AV_SAMPLE_FMT_FLT) {
        std::memcpy(out.data(), frame->data[0], samples * sizeof(float));
        return true;
    }
    // The converter is rebuilt only when the sample format changes. Input and output share layout
    // and rate, so it changes sample format and interleaving only.
    if (!m_swr || m_swrFormat != frame->format) {
        swr_free(&m_swr);
        AVChannelLayout layout;
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, channels);
        else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
            return false;
        const int ret =
            swr_alloc_set_opts2(&m_swr, &layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &layout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (ret < 0 || swr_init(m_swr) < 0) {
            swr_free(&m_swr);
            // open() reads this -2 as kErrFormat.
            m_swrFormat = -2;  // the sample format cannot be converted
            return false;
        }
        m_swrFormat = frame->format;
    }
    std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(out.data());
    // Rates are equal, so at most nb_samples frames come out, which fits the buffer sized above;
    // out is then cut to what was written.
    const int got = swr_convert(m_swr, &dst, frame->nb_samples,
                                const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got < 0) return false;
    out.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(channels));
    return true;
}

std::size_t FfmpegStream::decodeNext(std::vector<float>& out) {
    // Swaps the chunk decoded at open() into out, so its frames reach the caller once without a
    // copy.
    if (m_haveFirst) {
        m_haveFirst = false;
        out.swap(m_first);
        return out.size() / static_cast<std::size_t>(m_info.channels);
    }
    out.clear();
    // Stays ended, returning 0, until seekToFrame clears the flag.
    if (m_ended) return 0;
    int errors = 0;
    // errors counts consecutive failed receives and sends; an accepted packet resets it, and at
    // kMaxConsecutiveErrors the stream ends.
    while (errors < kMaxConsecutiveErrors) {
        int ret = avcodec_receive_frame(m_codec, m_frame);
        if (ret == 0) {
            const std::int64_t start = frameStartSample(m_frame);
            // The origin is fixed by the first decoded frame (0 when it has no timestamp), and
            // every later position is relative to it.
            if (m_origin == INT64_MIN) m_origin = start == INT64_MIN ? 0 : start;
            const bool ok = convert(m_frame, out);
            av_frame_unref(m_frame);
            if (!ok) {
                m_ended = true;
                out.clear();
                return 0;
            }
            std::size_t frames = out.size() / static_cast<std::size_t>(m_info.channels);
            // With m_dropUntil 44100 and a 1152-frame chunk starting at relative frame 43000, drop
            // is 1100, so 1100 frames are erased and 52 returned. A chunk ending before the target
            // (drop >= frames) is skipped whole and dropping goes on. A frame without a timestamp
            // ends dropping and is returned whole.
            if (m_dropUntil >= 0) {
                // The first frames after a seek: drop what lies before the target.
                if (start != INT64_MIN) {
                    const std::int64_t rel = start - m_origin;
                    const std::int64_t drop = m_dropUntil - rel;
                    if (drop >= static_cast<std::int64_t>(frames)) continue;
                    if (drop > 0) {
                        out.erase(out.begin(), out.begin() + drop * m_info.channels);
                        frames -= static_cast<std::size_t>(drop);
                    }
                }
                m_dropUntil = -1;
            }
            if (frames == 0) continue;
            return frames;
        }
        // The decoder reports EOF only after the null packet sent at end of input has drained it.
        if (ret == AVERROR_EOF) {
            m_ended = true;
            return 0;
        }
        if (ret != AVERROR(EAGAIN)) {
            ++errors;
            continue;
        }
        // EAGAIN while draining means nothing more will come.
        if (m_draining) {
            m_ended = true;
            return 0;
        }
        // At end of input or on a read error, a non-EOF error is kept in m_readError, and a null
        // packet starts draining, so frames still inside the decoder are received before the EOF.
        ret = av_read_frame(m_fmt, m_packet);
        if (ret < 0) {
            if (ret != AVERROR_EOF) m_readError = ret;
            m_lastAvError = ret;
            m_draining = true;
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        // Packets of other streams are skipped without counting as errors.
        if (m_packet->stream_index != m_streamIndex) {
            av_packet_unref(m_packet);
            continue;
        }
        if (m_packetHook) m_packetHook();
        ret = avcodec_send_packet(m_codec, m_packet);
        av_packet_unref(m_packet);
        // Out of memory ends the stream at once; other send failures count toward the limit.
        if (ret < 0 && ret != AVERROR(EAGAIN)) {
            m_lastAvError = ret;
            if (ret == AVERROR(ENOMEM)) break;
            ++errors;
        } else {
            errors = 0;
        }
    }
    m_ended = true;
    return 0;
}

// frame is relative to m_origin. An MP3 at 44100 Hz seeking to frame 441000 (10 s) gets a pre-roll
// of 4608, so the seek aims at 436392 plus origin, rescaled to the stream time base; decodeNext
// later drops everything before 441000.
bool FfmpegStream::seekToFrame(std::int64_t frame) {
    if (frame < 0) return false;
    const AVStream* stream = m_fmt->streams[m_streamIndex];
    const std::int64_t origin = m_origin == INT64_MIN ? 0 : m_origin;
    // Codecs with a seek pre-roll (Opus: 80 ms) need that much decoded before the target to converge.
    // Lossy codecs without one still need their previous frames (MP3's bit reservoir and overlap, AAC's
    // overlap): start a few frames early and drop them.
    std::int64_t preroll = std::max(0, stream->codecpar->seek_preroll);
    const AVCodecDescriptor* desc = avcodec_descriptor_get(stream->codecpar->codec_id);
    // Lossless codecs with no declared pre-roll seek exactly to the target.
    if (preroll == 0 && !(desc && (desc->props & AV_CODEC_PROP_LOSSLESS))) preroll = kLossySeekPreroll;
    // Not clamped at 0: a stream whose first packet has a negative time (AAC priming) seeks before it.
    const std::int64_t from = frame - preroll;
    const std::int64_t ts = av_rescale_q(from + origin, AVRational{1, m_info.sampleRate}, stream->time_base);
    auto seekTo = [this](std::int64_t target) {
        if (av_seek_frame(m_fmt, m_streamIndex, target, AVSEEK_FLAG_BACKWARD) >= 0) return true;
        // Some demuxers only seek through the generic entry point.
        return avformat_seek_file(m_fmt, m_streamIndex, INT64_MIN, target, target, 0) >= 0;
    };
    // When the target is earlier than the stream start and the demuxer refused it, a second try
    // goes to the start time.
    const std::int64_t first = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // A time before the first packet is refused by some demuxers (MP3): then the first packet.
    if (!seekTo(ts) && !(ts < first && seekTo(first))) return false;
    avcodec_flush_buffers(m_codec);
    m_draining = false;
    m_ended = false;
    m_readError = 0;
    // The chunk kept from open() belongs to the old place and must not be returned after the seek.
    m_haveFirst = false;
    m_first.clear();
    m_dropUntil = frame;
    return true;
}

// Collects container metadata, then the chosen stream's, as key=value lines, keeping only the
// first copy of an identical line. Empty when nothing is open.
std::vector<std::string> FfmpegStream::metadata() const {
    std::vector<std::string> out;
    auto add = [&out](const AVDictionary* dict) {
        const AVDictionaryEntry* e = nullptr;
        while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
            std::string line = std::string(e->key) + "=" + e->value;
            if (std::find(out.begin(), out.end(), line) == out.end()) out.push_back(std::move(line));
        }
    };
    if (!m_fmt) return out;
    add(m_fmt->metadata);
    if (m_streamIndex >= 0) add(m_fmt->streams[m_streamIndex]->metadata);
    return out;
}

// One line per chapter with times scaled by that chapter's time base: a start of 90000 at 1/1000
// gives "90.000". A missing title leaves the third field empty.
std::vector<std::string> FfmpegStream::chapters() const {
    std::vector<std::string> out;
    if (!m_fmt) return out;
    for (unsigned i = 0; i < m_fmt->nb_chapters; ++i) {
        const AVChapter* c = m_fmt->chapters[i];
        const double tb = av_q2d(c->time_base);
        const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0);
        out.push_back(formatSeconds(static_cast<double>(c->start) * tb) + "\t" +
                      formatSeconds(static_cast<double>(c->end) * tb) + "\t" + (title ? title->value : ""));
    }
    return out;
}

// The demuxer name, which may be a comma-separated list; empty when nothing is open.
std::string FfmpegStream::formatName() const {
    return m_fmt && m_fmt->iformat ? m_fmt->iformat->name : "";
}

}  // namespace lirevo::audio

// Network sources: http(s) streams, ICY radio and HLS through FFmpeg, decoded on a thread of the
// source's own into a lock-free ring that read() drains without blocking.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/audio_layer.h"
#include "audio/ffmpeg_source.h"
#include "audio/ffmpeg_stream.h"
#include "audio/frame_ring.h"
#include "audio/tls_failure.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

namespace lirevo::audio {

namespace {

constexpr const char* kUrlProtocols = "http,https,tls,tcp,crypto";
constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";
constexpr int kMinBufferMs = 100;
constexpr int kMaxBufferMs = 120000;
// How long the decode thread sleeps while the ring is full.
constexpr auto kFullWait = std::chrono::milliseconds(10);

bool startsWithNoCase(const std::string& text, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Shared by the interrupt callback, the io_open hook and the source; outlives the AVFormatContext.
struct NetContext {
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> deadlineUs{0};    // av_gettime_relative() limit for the open; 0: none
    const std::atomic<bool>* cancel = nullptr;  // the caller's, during the open only
    AVDictionary* ioOptions = nullptr;          // applied to every connection the demuxer opens

    ~NetContext() { av_dict_free(&ioOptions); }
};

int interruptCallback(void* opaque) {
    auto* ctx = static_cast<NetContext*>(opaque);
    if (ctx->stop.load(std::memory_order_relaxed)) return 1;
    if (ctx->cancel && ctx->cancel->load(std::memory_order_relaxed)) return 1;
    const std::int64_t deadline = ctx->deadlineUs.load(std::memory_order_relaxed);
    return deadline != 0 && av_gettime_relative() > deadline ? 1 : 0;
}

// Every connection the demuxer opens (the first one, HLS playlists and segments, redirects inside
// the http protocol excepted, which inherit from their parent) gets the whitelist, the TLS checks and
// the time-outs. FFmpeg's HLS demuxer forwards only a few options to its segments by itself.
int ioOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
    auto* ctx = static_cast<NetContext*>(s->opaque);
    AVDictionary* opts = nullptr;
    if (options) av_dict_copy(&opts, *options, 0);
    av_dict_copy(&opts, ctx->ioOptions, 0);
    const int ret = avio_open2(pb, url, flags, &s->interrupt_callback, &opts);
    if (options) {
        av_dict_free(options);
        *options = opts;
    } else {
        av_dict_free(&opts);
    }
    return ret;
}

std::string optionString(AVIOContext* pb, const char* name) {
    if (!pb) return {};
    std::uint8_t* value = nullptr;
    if (av_opt_get(pb, name, AV_OPT_SEARCH_CHILDREN, &value) < 0 || !value) return {};
    std::string text(reinterpret_cast<const char*>(value));
    av_free(value);
    return text;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The StreamTitle value of an ICY metadata block; empty when absent.
std::string streamTitleOf(const std::string& meta) {
    const std::string key = "StreamTitle='";
    const std::size_t at = meta.find(key);
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size();
    const std::size_t end = meta.find("';", start);
    return meta.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Why a bare TCP connection to the URL's host fails, or 0 when it succeeds: tells a name or connection
// failure apart from one that came later (TLS, the stream), which FFmpeg all report as EIO.
int tcpProbe(const std::string& url, AVIOInterruptCB* interrupt, const AVDictionary* streamOptions,
             bool https) {
    char proto[16], host[256], path[8];
    int port = -1;
    av_url_split(proto, sizeof proto, nullptr, 0, host, sizeof host, &port, path, sizeof path, url.c_str());
    if (port <= 0) port = https ? 443 : 80;
    char probeUrl[300];
    std::snprintf(probeUrl, sizeof probeUrl, "tcp://%s:%d", host, port);
    AVDictionary* opts = nullptr;
    // The stream's own time-out.
    if (const AVDictionaryEntry* e = av_dict_get(streamOptions, "timeout", nullptr, 0)) {
        av_dict_set(&opts, "timeout", e->value, 0);
    }
    av_dict_set(&opts, "protocol_whitelist", "tcp", 0);
    AVIOContext* pb = nullptr;
    const int ret = avio_open2(&pb, probeUrl, AVIO_FLAG_READ, interrupt, &opts);
    av_dict_free(&opts);
    if (pb) avio_closep(&pb);
    return ret < 0 ? ret : 0;
}

int mapNetworkError(int averror) {
    switch (averror) {
        case AVERROR(ENOMEM):
            return kErrMem;
        case AVERROR(ECONNREFUSED):
        case AVERROR(EHOSTUNREACH):
        case AVERROR(ECONNRESET):
        case AVERROR(EIO):  // the tcp protocol's answer to an unknown host name
            return kErrFileOpen;
        case AVERROR(ETIMEDOUT):
        case AVERROR_EXIT:  // our own open deadline
            return kErrTimeout;
        case AVERROR(ENETUNREACH):
        case AVERROR(ENETDOWN):
            return kErrNoNet;
        case AVERROR_INVALIDDATA:
            return kErrFileForm;
        case AVERROR_DECODER_NOT_FOUND:
            return kErrCodec;
        default:
            return kErrUnknown;
    }
}

// A network stream. Threads: the decode thread (m_thread) is the only producer of m_ring and the only
// caller into m_stream while it runs; read()/seek()/position()/stalled() come from the driving thread
// (one at a time); tags() and info() from any thread.
class FfmpegUrlSource final : public DecodeSource {
  public:
    FfmpegUrlSource(std::unique_ptr<FfmpegStream> stream, std::unique_ptr<NetContext> net,
                    const UrlSourceOptions& options)
        : m_stream(std::move(stream)),
          m_net(std::move(net)),
          m_info(m_stream->info()),
          m_ring(ringSamples(m_stream->info(), options.bufferMs)) {
        m_live = m_info.lengthSeconds < 0;
        const std::size_t capacityFrames = m_ring.capacity() / static_cast<std::size_t>(m_info.channels);
        const int percent = std::clamp(options.prebufferPercent, 0, 100);
        m_prebufferFrames =
            std::max<std::size_t>(1, capacityFrames * static_cast<std::size_t>(percent) / 100);
        // Keep a little room so a full chunk always fits once the consumer drained some.
        if (m_prebufferFrames + 4096 > capacityFrames)
            m_prebufferFrames = capacityFrames > 4096 ? capacityFrames - 4096 : 1;

        AVIOContext* pb = m_stream->formatContext()->pb;
        const std::string mime = optionString(pb, "mime_type");
        if (!mime.empty()) m_httpHeaders.push_back("Content-Type: " + mime);
        m_icyHeaders = splitLines(optionString(pb, "icy_metadata_headers"));
        m_metadata = m_stream->metadata();
        m_chapters = m_stream->chapters();
        m_hasMetaKind = metadataTagKind(m_stream->formatName(), m_metaKind);
        pollIcy(false);  // a block that came with the first data
        m_stream->setPacketHook([this] { pollIcy(true); });
        startThread();
    }

    ~FfmpegUrlSource() override { stopThread(); }

    const SourceInfo& info() const override { return m_info; }

    std::size_t read(float* out, std::size_t frames) override {
        const auto channels = static_cast<std::size_t>(m_info.channels);
        const bool ended = m_ended.load(std::memory_order_acquire);
        const std::size_t available = m_ring.available() / channels;
        if (!m_released.load(std::memory_order_relaxed)) {
            if (available < m_prebufferFrames && !ended) return 0;
            m_released.store(true, std::memory_order_relaxed);
        }
        const std::size_t n = std::min(frames, available);
        m_ring.read(out, n * channels);
        // Ran dry while the stream goes on: fill up again before playing on.
        if (n == 0 && !ended) m_released.store(false, std::memory_order_relaxed);
        m_position.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
        return n;
    }

    bool seek(double seconds) override {
        if (m_live || !std::isfinite(seconds) || seconds < 0 || seconds > m_info.lengthSeconds + 0.001)
            return false;
        stopThread();
        m_net->stop.store(false);  // the seek itself reads from the network: do not interrupt it
        const auto frame = static_cast<std::int64_t>(std::llround(seconds * m_info.sampleRate));
        const bool ok = m_stream->seekToFrame(frame);
        if (ok) {
            m_ring.clear();
            m_chunk.clear();
            m_chunkPos = 0;
            m_ended.store(false, std::memory_order_relaxed);
            m_cutShort.store(false, std::memory_order_relaxed);
            m_released.store(false, std::memory_order_relaxed);
            m_position.store(frame, std::memory_order_relaxed);
        }
        startThread();
        return ok;
    }

    double position() const override {
        return static_cast<double>(m_position.load(std::memory_order_relaxed)) / m_info.sampleRate;
    }

    // True while more audio will come but read() gives none: also when the stream ended after a read()
    // that returned 0, as long as frames are left, so that 0 plus !stalled() always means the end.
    bool decodesAhead() const override { return true; }

    bool cutShort() const override { return m_cutShort.load(std::memory_order_acquire); }

    bool stalled() const override {
        const bool ended = m_ended.load(std::memory_order_acquire);
        const std::size_t available = m_ring.available();
        if (ended && available == 0) return false;
        return !m_released.load(std::memory_order_relaxed) || available == 0;
    }

    std::vector<std::string> tags(TagKind kind) const override {
        switch (kind) {
            case TagKind::Http:
                return m_httpHeaders;
            case TagKind::Icy:
                return m_icyHeaders;
            case TagKind::Meta: {
                std::lock_guard lock(m_metaMutex);
                if (m_meta.empty()) return {};
                return {m_meta};
            }
            case TagKind::Chapters:
                return m_chapters;
            default:
                return m_hasMetaKind && kind == m_metaKind ? m_metadata : std::vector<std::string>{};
        }
    }

    void setEventCallback(std::function<void(SourceEvent)> callback) override {
        std::lock_guard lock(m_callbackMutex);
        m_callback = std::move(callback);
    }

  private:
    static std::size_t ringSamples(const SourceInfo& info, int bufferMs) {
        const auto ms = static_cast<std::size_t>(std::clamp(bufferMs, kMinBufferMs, kMaxBufferMs));
        const std::size_t frames =
            std::max<std::size_t>(static_cast<std::size_t>(info.sampleRate) * ms / 1000, 8192);
        return frames * static_cast<std::size_t>(info.channels);
    }

    void fire(SourceEvent event) {
        std::lock_guard lock(m_callbackMutex);
        if (m_callback) m_callback(event);
    }

    // Decode thread (and the constructor, before it starts).
    void pollIcy(bool notify) {
        std::string block = optionString(m_stream->formatContext()->pb, "icy_metadata_packet");
        if (block.empty() || block == m_lastBlock) return;
        m_lastBlock = block;
        const std::string title = streamTitleOf(block);
        if (!m_meta.empty() && title == m_lastTitle) return;
        m_lastTitle = title;
        {
            std::lock_guard lock(m_metaMutex);
            m_meta = block;
        }
        if (notify) fire(SourceEvent::MetadataChanged);
    }

    void startThread() {
        m_net->stop.store(false);
        m_thread = std::thread([this] { run(); });
    }

    void stopThread() {
        m_net->stop.store(true);  // also ends a blocked network read through the interrupt callback
        if (m_thread.joinable()) m_thread.join();
    }

    void run() {
        const auto channels = static_cast<std::size_t>(m_info.channels);
        while (!m_net->stop.load(std::memory_order_relaxed)) {
            if (m_chunkPos >= m_chunk.size()) {
                m_chunkPos = 0;
                if (m_stream->decodeNext(m_chunk) == 0) {
                    m_chunk.clear();
                    if (m_net->stop.load()) return;  // interrupted, not ended: a seek or the destructor
                    // A connection that closes before the length it announced, or times out, is a
                    // read error (FFmpeg's http protocol checks the length); a whole file ends
                    // without one.
                    const bool failed = m_stream->readError() != 0;
                    m_cutShort.store(failed, std::memory_order_relaxed);
                    m_ended.store(true, std::memory_order_release);
                    if (!m_live && !failed && !m_downloadFired) {
                        m_downloadFired = true;
                        fire(SourceEvent::DownloadComplete);
                    }
                    return;
                }
            }
            // Whole frames only, so the consumer never sees half a frame.
            const std::size_t room = m_ring.space() / channels * channels;
            const std::size_t n = std::min(room, m_chunk.size() - m_chunkPos);
            if (n > 0) {
                m_ring.write(m_chunk.data() + m_chunkPos, n);
                m_chunkPos += n;
            } else {
                std::this_thread::sleep_for(kFullWait);
            }
        }
    }

    std::unique_ptr<FfmpegStream> m_stream;
    std::unique_ptr<NetContext> m_net;
    SourceInfo m_info;
    FrameRing m_ring;
    bool m_live = false;
    std::size_t m_prebufferFrames = 1;
    std::thread m_thread;

    // Decode thread only (or while it is stopped).
    std::vector<float> m_chunk;
    std::size_t m_chunkPos = 0;
    std::string m_lastBlock;
    std::string m_lastTitle;
    bool m_downloadFired = false;

    std::atomic<bool> m_ended{false};     // written by the decode thread
    std::atomic<bool> m_cutShort{false};  // written by the decode thread before m_ended
    std::atomic<bool> m_released{false};  // written by the driving thread: prebuffer reached
    std::atomic<std::int64_t> m_position{0};

    // Fixed after construction (the demuxer may touch its own copies on the decode thread).
    std::vector<std::string> m_httpHeaders;
    std::vector<std::string> m_icyHeaders;
    std::vector<std::string> m_metadata;
    std::vector<std::string> m_chapters;
    TagKind m_metaKind = TagKind::Ogg;
    bool m_hasMetaKind = false;
    mutable std::mutex m_metaMutex;
    std::string m_meta;
    std::mutex m_callbackMutex;
    std::function<void(SourceEvent)> m_callback;
};

AVDictionary* buildOptions(const UrlSourceOptions& options) {
    const std::int64_t timeoutUs = static_cast<std::int64_t>(std::max(options.timeoutMs, 1)) * 1000;
    AVDictionary* dict = nullptr;
    av_dict_set(&dict, "protocol_whitelist", kUrlProtocols, 0);
    av_dict_set(&dict, "icy", "1", 0);
    av_dict_set(&dict, "user_agent", options.userAgent.c_str(), 0);
    av_dict_set_int(&dict, "rw_timeout", timeoutUs, 0);
    av_dict_set_int(&dict, "timeout", timeoutUs, 0);
    // A broken live stream ends rather than reconnecting behind the player's back.
    av_dict_set(&dict, "reconnect", "0", 0);
    av_dict_set(&dict, "reconnect_streamed", "0", 0);
    av_dict_set(&dict, "tls_verify", "1", 0);
    av_dict_set(&dict, "ca_file", options.caFile.empty() ? kSystemCaBundle : options.caFile.c_str(), 0);
    return dict;
}

}  // namespace

std::vector<std::string> urlOpenOptions(const UrlSourceOptions& options) {
    AVDictionary* dict = buildOptions(options);
    std::vector<std::string> lines;
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
        lines.push_back(std::string(e->key) + "=" + e->value);
    av_dict_free(&dict);
    return lines;
}

SourceResult openFfmpegUrl(const std::string& url, const UrlSourceOptions& options) {
    SourceResult result;
    const bool https = startsWithNoCase(url, "https://");
    if (!https && !startsWithNoCase(url, "http://")) {
        result.error = kErrIllParam;
        return result;
    }
    auto net = std::make_unique<NetContext>();
    net->ioOptions = buildOptions(options);
    const int timeoutMs = std::max(options.timeoutMs, 1);
    net->deadlineUs = av_gettime_relative() + static_cast<std::int64_t>(timeoutMs) * 1000;
    net->cancel = options.cancel;

    NetContext* ctx = net.get();
    AVDictionary* openOptions = buildOptions(options);
    // FFmpeg matches protocol names case-sensitively.
    const std::size_t schemeEnd = url.find(':');
    std::string ffmpegUrl = (https ? "https" : "http") + url.substr(schemeEnd);
    auto stream = std::make_unique<FfmpegStream>();
    const int error = stream->open(ffmpegUrl, &openOptions, [ctx](AVFormatContext* fmt) {
        fmt->interrupt_callback.callback = interruptCallback;
        fmt->interrupt_callback.opaque = ctx;
        fmt->opaque = ctx;
        fmt->io_open = ioOpen;
    });
    if (error != 0) {
        int code = error;
        if (error == -1) {
            const int averror = stream->lastAvError();
            code = mapNetworkError(averror);
            if (averror == AVERROR(EIO)) {
                // EIO: a name that does not resolve, a TLS failure, or a stream cut short.
                AVIOInterruptCB cb{interruptCallback, ctx};
                const int tcp = tcpProbe(ffmpegUrl, &cb, ctx->ioOptions, https);
                if (tcp != 0) {
                    code = mapNetworkError(tcp);
                } else if (https) {
                    // FFmpeg gives no cause for a failed handshake: a checking and an unchecked one tell.
                    switch (probeTlsFailure(ffmpegUrl, options.caFile, timeoutMs, &cb)) {
                        case TlsFailure::CertificateNotTrusted:
                            code = kErrCertificate;
                            break;
                        case TlsFailure::HandshakeFailed:
                            code = kErrSsl;
                            break;
                        case TlsFailure::None:
                            code = kErrUnknown;
                            break;
                    }
                } else {
                    code = kErrUnknown;
                }
            }
        }
        result.error = code;
        return result;
    }
    net->deadlineUs = 0;  // from now on rw_timeout bounds each read
    // The caller's flag is not ours to read once the open is done.
    net->cancel = nullptr;
    UrlSourceOptions kept = options;
    kept.cancel = nullptr;
    result.source = std::make_unique<FfmpegUrlSource>(std::move(stream), std::move(net), kept);
    return result;
}

}  // namespace lirevo::audio

#pragma once
// Where decoded audio comes from: one object per open file, URL, MIDI file or module, producing
// interleaved 32-bit float frames at its own sample rate and channel count.
//
// Threads: a source is created on the UI thread and then driven by one thread at a time. The layer
// gives every source whose decodesAhead() is false a reader thread of its own (source_reader.h), so
// read() and seek() of such a source never run on the mixing thread and may block. A source that says
// decodesAhead() (network sources) already decodes on its own thread into a buffer: its read() is
// called by the mixing thread and must neither block, lock, allocate nor log.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lirevo::audio {

// The tag blocks a stream can expose, as the tag reader asks for them.
enum class TagKind {
    Id3v1,     // the raw 128-byte block at the end of a local file
    Id3v2,     // the raw ID3v2 block at the start of a local file (header included)
    Ogg,       // Vorbis/Opus/FLAC comments, "KEY=value"
    Ape,       // APEv2 items, "KEY=value"
    Mp4,       // iTunes-style MP4 metadata, "KEY=value" as FFmpeg names them
    Wma,       // ASF metadata, "KEY=value"
    RiffInfo,  // RIFF INFO chunk, "KEY=value"
    Http,      // HTTP response headers of a URL stream, "Name: value"
    Icy,       // ICY headers of a URL stream, "icy-name: value"
    Meta,      // the current in-stream metadata, e.g. "StreamTitle='Artist - Song';"
    Chapters,  // chapters FFmpeg found: "start_seconds<TAB>end_seconds<TAB>title"
};

struct SourceInfo {
    int sampleRate = 44100;
    int channels = 2;
    double lengthSeconds = -1.0;  // -1: unknown (a live stream)
    int bitrateKbps = 0;          // 0: none reported
    bool variableBitrate = false;
    int bitsPerSample = 0;  // of the original (16, 24; 0 for lossy codecs)
    std::string codec;      // FFmpeg's codec name, or "midi", "module"
};

enum class SourceEvent {
    MetadataChanged,   // a network stream's in-stream title changed
    DownloadComplete,  // a network stream that is not live has been read to its end
};

class DecodeSource {
  public:
    virtual ~DecodeSource() = default;

    virtual const SourceInfo& info() const = 0;

    // Up to `frames` interleaved frames into out; returns the frames written. 0 means the end, unless
    // stalled() is true (a network source waiting for data).
    virtual std::size_t read(float* out, std::size_t frames) = 0;

    // Moves to the given time; false when the source cannot seek (live streams) or the time is past
    // the end. The next read() starts there.
    virtual bool seek(double seconds) = 0;

    // Time of the next frame read() will produce.
    virtual double position() const = 0;

    virtual bool stalled() const { return false; }

    // True once the source has stopped before its end because reading failed (a network stream
    // whose connection broke or timed out); false for an end reached whole and while it goes on. Any
    // thread.
    virtual bool cutShort() const { return false; }

    // True when read() only takes what a thread of the source's own has decoded (see above).
    virtual bool decodesAhead() const { return false; }

    virtual std::vector<std::string> tags(TagKind kind) const = 0;

    // Set once by the owning channel before playback; the source may call it from any thread.
    virtual void setEventCallback(std::function<void(SourceEvent)> callback) { (void)callback; }
};

// Error codes as the player maps them to messages (shared with audio_layer.h).
struct SourceResult {
    std::unique_ptr<DecodeSource> source;
    int error = 0;
};

struct FileSourceOptions {
    std::string soundFont;  // MIDI: SoundFont path; empty: the General MIDI SoundFont Debian installs
    bool sincInterpolation = false;
    int maxVoices = 128;
};

struct UrlSourceOptions {
    std::string userAgent = "Lirevo/1.0";
    int timeoutMs = 30000;      // connect and read time-out
    int bufferMs = 10000;       // network buffer
    int prebufferPercent = 50;  // of bufferMs, before read() returns data
    std::string caFile;         // empty: the system bundle
    // While the open is under way only: set to true, it gives up at once (error kErrFileOpen). Must
    // outlive the open call; never read after it returns.
    const std::atomic<bool>* cancel = nullptr;
};

// Local files: FFmpeg for everything it decodes, FluidSynth for MIDI (.mid .midi .kar .rmi), libopenmpt
// for tracker modules. The path is opened as a file and nothing else.
SourceResult openFileSource(const std::string& path, const FileSourceOptions& options);

// http and https only (HLS included); ICY metadata requested; TLS certificates checked.
SourceResult openUrlSource(const std::string& url, const UrlSourceOptions& options);

}  // namespace lirevo::audio

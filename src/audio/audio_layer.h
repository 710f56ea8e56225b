#pragma once
// Our audio library: decoding streams, pull streams, one output device and the mixing thread that
// plays them, with 32-bit handles and numbered error codes.
//
// Handles are never reused while the process runs; 0 means "none" or failure, and errorGetCode() then
// says why. A freed handle answers kErrHandle ("no longer valid"), never a crash.
//
// Real-time contract (kept by every change to the layer): the mixing callback never takes a lock that
// another thread takes, never waits, never reads a file or the network, never allocates, frees or logs.
// - Every local source (FFmpeg file, MIDI, module) decodes on a reader thread of its own into a
//   lock-free ring; network sources already do so on theirs. Seeks are requests to the reader: the
//   chunks carry a generation, and those from before a seek are dropped when it is committed.
// - UI-side changes reach the mixer through atomics (play state, volume, rate, taken over at the
//   start of a block) or by claiming the channel with one compare-and-swap for a few microseconds
//   (DSP and effect attach/detach, effect parameters, the reset after a seek); the mixer never waits for a
//   claim: it plays that channel silent for the block. Work that may allocate is done by the claiming side,
//   never by the mixer.
// - The channel list the mixer plays is published by pointer; what leaves it is freed by the UI side
//   once the callback that could still see it has ended. Position, length and status reads are
//   snapshots the mixer publishes in atomics. End syncs leave the mixer through a fixed ring drained
//   by the sync thread.
//
// Threads: every call is meant for the UI thread, except channelGetData() (also called by pull
// procedures on the mixing thread) and errorGetCode() (per thread). DSP procedures, built-in effects'
// process() and pull procedures run on the mixing thread and are bound by the contract above. Sync
// procedures are delivered through the sync dispatcher (the UI thread in the program).
//
// Positions and lengths in bytes count interleaved 32-bit float samples: bytes = frames x channels x 4.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/decode_source.h"

namespace lirevo::audio {

using Handle = std::uint32_t;

enum ErrorCode : int {
    kOk = 0,
    kErrMem = 1,
    kErrFileOpen = 2,
    kErrDriver = 3,
    kErrHandle = 5,
    kErrFormat = 6,
    kErrPosition = 7,
    kErrInit = 8,
    kErrStart = 9,
    kErrSsl = 10,
    kErrAlready = 14,
    kErrNotAudio = 17,
    kErrIllType = 19,
    kErrIllParam = 20,
    kErrNo3D = 21,
    kErrDevice = 23,
    kErrNoPlay = 24,
    kErrNotFile = 27,
    kErrNoNet = 32,
    kErrCreate = 33,
    kErrNotAvail = 37,
    kErrDecode = 38,
    kErrTimeout = 40,
    kErrFileForm = 41,
    kErrCodec = 44,
    kErrEnded = 45,
    kErrCertificate = 1000,  // ours: the server's TLS certificate is not trusted (self-signed, expired, ...)
    kErrUnknown = -1,
};

// The error of the calling thread's last call (kOk after a success).
int errorGetCode();

// ---- Output device -------------------------------------------------------------------------------

struct DeviceInfo {
    std::string name;
    bool enabled = false;
    bool isDefault = false;
};

// Devices are numbered from 1 in the order the system lists them; false past the last.
bool getDeviceInfo(int index, DeviceInfo& info);

struct OutputConfig {
    int bufferMs = 500;        // how much audio is mixed ahead
    int updatePeriodMs = 100;  // how often the mixing thread tops the buffer up
};
void setConfig(const OutputConfig& config);
OutputConfig outputConfig();

// Opens the device (1..n, or -1 for the system default) for 44100 Hz stereo float output and starts
// the mixing thread. kErrAlready when already initialised, kErrDevice for a bad index, kErrInit/
// kErrDriver when the device cannot be opened.
bool init(int device, int sampleRate = 44100);
// Stops the mixing thread, frees every channel and closes the device.
bool free();
bool isInitialized();
int currentDevice();  // -1: system default; 0: not initialised
bool pauseOutput();   // silence the device (channels keep their state)
bool startOutput();

// ---- Streams ------------------------------------------------------------------------------------

enum StreamFlags : std::uint32_t {
    kFlagFloat = 0x100,          // always the case here; accepted for clarity
    kFlagDecode = 0x200000,      // a decoding channel: pulled with channelGetData, never played itself
    kFlagBlock = 0x100000,       // URL streams: download in blocks, do not keep the whole stream
    kFlagStatusTags = 0x800000,  // URL streams: keep HTTP/ICY headers for channelGetTags
    kFlagMidiSinc = 0x800000,    // MIDI streams: sinc interpolation
};

Handle streamCreateFile(const std::string& path, std::uint32_t flags);
Handle streamCreateUrl(const std::string& url, std::uint32_t flags, const UrlSourceOptions& options = {});

// MIDI with an explicit SoundFont (0: the default font).
Handle midiStreamCreateFile(const std::string& path, std::uint32_t flags, Handle font);
Handle midiFontInit(const std::string& path);
bool midiFontFree(Handle font);
bool midiSetDefaultFont(Handle font);  // 0: back to the General MIDI font of the system
void midiSetVoices(int voices);

// A channel over a source the caller made: decoding when kFlagDecode is given, playable otherwise. The
// layer owns the source from then on. Used by the file and URL calls above, and by tests and tools that
// bring their own DecodeSource.
Handle streamCreateFromSource(std::unique_ptr<DecodeSource> source, std::uint32_t flags);

// A stream whose audio comes from proc, called on the mixing thread (or inside channelGetData for a
// decoding pull stream). proc fills up to `frames` frames and returns how many it wrote; returning
// kStreamEnd (or'ed with the count) ends the stream after those frames.
inline constexpr std::size_t kStreamEnd = std::size_t(1) << (sizeof(std::size_t) * 8 - 1);
using StreamProc = std::size_t (*)(Handle stream, float* buffer, std::size_t frames, void* user);
Handle streamCreate(int sampleRate, int channels, std::uint32_t flags, StreamProc proc, void* user);

bool streamFree(Handle stream);

// ---- Channels -----------------------------------------------------------------------------------

enum class Activity { Stopped = 0, Playing = 1, Stalled = 2, Paused = 3 };

bool channelPlay(Handle channel, bool restart = false);
bool channelPause(Handle channel);
// Moves a stopped channel straight to paused without playing a frame (a stream reopened in place of a
// paused one). kErrAlready when it is already paused or playing.
bool channelPlayPaused(Handle channel);
bool channelStop(Handle channel);
// Stopped with errorGetCode() == kErrHandle when the handle is gone.
Activity channelIsActive(Handle channel);

// Bytes; -1 when unknown (live streams) or on error.
std::int64_t channelGetLength(Handle channel);
std::int64_t channelGetPosition(Handle channel);
// flush: drop what is buffered so the new position is heard at once.
bool channelSetPosition(Handle channel, std::int64_t bytes, bool flush = true);
double channelBytes2Seconds(Handle channel, std::int64_t bytes);
std::int64_t channelSeconds2Bytes(Handle channel, double seconds);

struct ChannelInfo {
    int freq = 0;  // the source's sample rate
    int channels = 0;
    int bitsPerSample = 0;
    std::string codec;
    bool isDecoding = false;
    bool variableBitrate = false;  // the source says so (an MP3 with a Xing or VBRI header)
};
bool channelGetInfo(Handle channel, ChannelInfo& info);

// Up to `bytes` bytes of float samples from a decoding channel (its DSP procedures applied); returns
// the bytes written, 0 when nothing is available yet, -1 at the end or on error.
std::int64_t channelGetData(Handle channel, float* buffer, std::size_t bytes);

enum class Attribute : std::uint32_t {
    Freq = 1,      // playback sample rate in Hz (changes speed and pitch together)
    Volume = 2,    // 0..1 linear gain of the channel
    Bitrate = 12,  // kbps, read only
    Buffer = 13,   // seconds of audio buffered ahead
};
bool channelSetAttribute(Handle channel, Attribute attribute, float value);
bool channelGetAttribute(Handle channel, Attribute attribute, float& value);

// The tag block of that kind from the channel's source; empty when there is none.
std::vector<std::string> channelGetTags(Handle channel, TagKind kind);

// True when the decoding channel's source stopped before its end because reading failed (a network
// stream whose connection broke: DecodeSource::cutShort); false otherwise, and for a handle that is
// gone (kErrHandle) or a channel that is not decoding (kErrNotAvail).
bool channelCutShort(Handle channel);

// ---- Syncs, DSP procedures, built-in effects -----------------------------------------------------

enum class SyncType : std::uint32_t {
    End = 2,                        // the channel reached its end
    Meta = 4,                       // a network stream's metadata changed
    DownloadComplete = 0x80000007,  // once: a network stream was read to its end
};
using SyncProc = std::function<void(Handle sync, Handle channel)>;

// How sync procedures reach the program's UI thread: the dispatcher receives a callable and must run
// it there. Without one, syncs run on the thread that noticed the event. Set before init().
void setSyncDispatcher(std::function<void(std::function<void()>)> dispatcher);

Handle channelSetSync(Handle channel, SyncType type, SyncProc proc);
bool channelRemoveSync(Handle channel, Handle sync);

// buffer holds `frames` interleaved frames of `channels` channels; process in place.
using DspProc = void (*)(Handle dsp, Handle channel, float* buffer, std::size_t frames, int channels,
                         void* user);
// Higher priority runs first; equal priorities run in the order they were set.
Handle channelSetDSP(Handle channel, DspProc proc, void* user, int priority);
bool channelRemoveDSP(Handle channel, Handle dsp);

// A read-only look at the chain where `priority` places it, with the rate the channel plays at (the
// Freq attribute, in Hz: a faster rate means these frames last less). Runs on the mixing thread under
// the contract above. The Volume attribute applies after every slot, so a tap never sees it. Removed
// with channelRemoveDSP; once that returns, proc is not running and will not run again.
using TapProc = void (*)(const float* buffer, std::size_t frames, int channels, float playRate, void* user);
Handle channelSetTap(Handle channel, TapProc proc, void* user, int priority);

// A built-in effect: pure DSP owned by the layer once set on a channel.
class BuiltInEffect {
  public:
    virtual ~BuiltInEffect() = default;
    // Mixing thread.
    virtual void process(float* buffer, std::size_t frames, int channels, int sampleRate) = 0;
    virtual void reset() = 0;
    // UI thread; params points to the effect's own parameter struct.
    virtual bool setParameters(const void* params) = 0;
    virtual bool getParameters(void* params) const = 0;
};
Handle channelSetFX(Handle channel, std::unique_ptr<BuiltInEffect> effect, int priority);
bool channelRemoveFX(Handle channel, Handle fx);
bool fxSetParameters(Handle fx, const void* params);
bool fxGetParameters(Handle fx, void* params);

}  // namespace lirevo::audio

#pragma once
// One channel of the audio layer: a decoding stream, a tempo stream over a decoding channel, or a pull
// stream fed by a procedure. Internal to the layer.
//
// Ownership: the registry owns every Channel. Fields marked "audio lock" are read and written only
// with ChannelRegistry::lock() held, or by the one thread that has claimed the channel (see
// `claimed`). The mixing thread holds the lock for a whole callback, so it never sees a half-made
// change.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_layer.h"
#include "audio/decode_source.h"
#include "audio/resampler.h"
#include "audio/tempo_stream.h"

namespace lirevo::audio {

enum class ChannelKind { Decode, Tempo, Pull };

// Output frames mixed per block, and input frames a channel buffers ahead of its resampler: the
// scratch buffers below are sized from these once, when the channel is made.
inline constexpr std::size_t kBlockOutFrames = 1024;
inline constexpr std::size_t kBlockInFrames = 4096;
inline constexpr std::size_t kTempoChunkFrames = 1024;
inline constexpr int kMaxChannels = 8;

// A DSP procedure or a built-in effect in a channel's chain.
struct DspSlot {
    Handle handle = 0;
    int priority = 0;
    DspProc proc = nullptr;
    void* user = nullptr;
    std::unique_ptr<BuiltInEffect> effect;  // set for built-in effects, then proc is null
};

struct SyncSlot {
    Handle handle = 0;
    SyncType type = SyncType::End;
    SyncProc proc;
};

enum class PlayState { Stopped, Playing, Paused };

struct Channel {
    Handle handle = 0;
    ChannelKind kind = ChannelKind::Decode;
    std::uint32_t flags = 0;
    bool playable = false;  // not a decoding channel: the mixer plays it
    SourceInfo info;        // rate and channel count of the audio this channel produces

    // Decode
    std::unique_ptr<DecodeSource> source;
    // Tempo: the decoding channel read through SoundTouch (null once that channel is freed).
    Channel* input = nullptr;
    bool ownsInput = false;
    std::unique_ptr<TempoStream> tempo;
    // The tempo channel reading this one, if any.
    Channel* usedBy = nullptr;
    // Pull
    StreamProc proc = nullptr;
    void* user = nullptr;

    // ---- audio lock ----
    PlayState state = PlayState::Stopped;
    bool ended = false;            // the chain has given its last frame
    bool tailPushed = false;       // the resampler has its closing silence
    bool endPosted = false;        // the End sync of this end was posted (decoding channels)
    bool downloadReached = false;  // the source said its download completed
    bool downloadDone = false;     // ...and a DownloadComplete sync has been told
    double positionFrames = 0.0;   // in this channel's own timeline (the source's, for tempo streams)
    float freq = 0.0f;             // playback rate in Hz
    float volume = 1.0f;
    float appliedVolume = 1.0f;  // where the volume ramp ended last block
    float bufferSeconds = 0.0f;
    float tempoPercent = 0.0f, tempoPitch = 0.0f, tempoFreq = 0.0f;
    bool preventClick = false;  // kept for callers; SoundTouch has no such setting
    std::vector<DspSlot> dsp;   // in run order: priority high to low, then insertion order
    std::vector<SyncSlot> syncs;

    // Set by a thread that works on the channel outside the lock (a seek, a decode for
    // channelGetData); the mixing thread then leaves the channel (and what reads from it) alone.
    std::atomic<bool> claimed{false};

    // Scratch, sized at creation; only the thread rendering the channel touches it.
    std::vector<float> scratch;     // kBlockInFrames x channels
    std::vector<float> tempoInput;  // kTempoChunkFrames x input channels (tempo channels)
    std::vector<float> resampled;   // kBlockOutFrames x channels
    Resampler resampler;
    std::array<float, kMaxChannels> toLeft{};  // down-mix weights to the stereo output
    std::array<float, kMaxChannels> toRight{};

    int channels() const { return info.channels; }
    int rate() const { return info.sampleRate; }
    std::int64_t bytesPerFrame() const { return std::int64_t(info.channels) * 4; }
};

// Fills the scratch buffers and the down-mix weights for the channel's rate and channel count.
void prepareChannelBuffers(Channel& channel);

}  // namespace lirevo::audio

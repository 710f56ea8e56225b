#pragma once
// One channel of the audio layer: a decoding stream or a pull stream fed by a procedure. Internal to the
// layer.
//
// Ownership: the registry owns every Channel. Three kinds of fields:
// - "render": touched only by the thread that has claimed the channel (`claimed`, one compare-and-swap;
//   the mixing thread claims each channel it renders for one block and skips one it cannot claim, other
//   threads wait for it). UI-side changes to the DSP chain and effect parameters, and the reset
//   after a seek are made this way, for microseconds at a time.
// - atomics: written on one side and read on the other without waiting (play state, volume, rate,
//   the position and end snapshots).
// - "registry": read and written with the registry's lock held, which the mixing thread never takes.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_layer.h"
#include "audio/decode_source.h"
#include "audio/resampler.h"
#include "audio/source_reader.h"

namespace lirevo::audio {

enum class ChannelKind { Decode, Pull };

// Output frames mixed per block, and input frames a channel buffers ahead of its resampler: the
// scratch buffers below are sized from these once, when the channel is made.
inline constexpr std::size_t kBlockOutFrames = 1024;
inline constexpr std::size_t kBlockInFrames = 4096;
inline constexpr int kMaxChannels = 8;

// A DSP procedure or a built-in effect in a channel's chain.
struct DspSlot {
    Handle handle = 0;
    int priority = 0;
    DspProc proc = nullptr;
    void* user = nullptr;
    std::unique_ptr<BuiltInEffect> effect;  // set for built-in effects, then proc is null
    TapProc tap = nullptr;                  // set for taps, then proc is null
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

    // Decode: a source read ahead on its own thread, or (network sources, which buffer on their own
    // thread) the source itself.
    std::unique_ptr<SourceReader> reader;
    std::unique_ptr<DecodeSource> source;
    // Pull
    StreamProc proc = nullptr;
    void* user = nullptr;

    // ---- atomics ----
    std::atomic<PlayState> state{PlayState::Stopped};
    std::atomic<float> freq{0.0f};  // playback rate in Hz
    std::atomic<float> volume{1.0f};
    std::atomic<bool> snapVolume{false};     // the next block starts at `volume` without a ramp
    std::atomic<bool> endedShown{false};     // `ended`, for status reads
    std::atomic<double> positionShown{0.0};  // `positionFrames`, for position reads
    std::atomic<bool> claimed{false};
    // UI-side calls working on the channel with the registry lock released (a seek waiting for the
    // reader, a tag read): freeing waits for them.
    std::atomic<int> pins{0};

    // ---- render ----
    bool ended = false;                // the chain has given its last frame
    bool tailPushed = false;           // the resampler has its closing silence
    bool endPosted = false;            // the End sync of this end was posted (decoding channels)
    double positionFrames = 0.0;       // in this channel's own timeline
    float appliedVolume = 1.0f;        // where the volume ramp ended last block
    bool effectsResetPending = false;  // a flush asked for the effects' memories to be cleared
    std::vector<DspSlot> dsp;          // in run order: priority high to low, then insertion order
    // Scratch, sized at creation.
    std::vector<float> scratch;    // kBlockInFrames x channels
    std::vector<float> resampled;  // kBlockOutFrames x channels
    Resampler resampler;
    std::array<float, kMaxChannels> toLeft{};  // down-mix weights to the stereo output
    std::array<float, kMaxChannels> toRight{};

    // ---- registry ----
    bool downloadReached = false;  // the source said its download completed
    bool downloadDone = false;     // ...and a DownloadComplete sync has been told
    float bufferSeconds = 0.0f;
    std::vector<SyncSlot> syncs;

    int channels() const { return info.channels; }
    int rate() const { return info.sampleRate; }
    std::int64_t bytesPerFrame() const { return std::int64_t(info.channels) * 4; }

    // One compare-and-swap; never waits.
    bool tryClaim() {
        bool expected = false;
        return claimed.compare_exchange_strong(expected, true, std::memory_order_acquire);
    }
    void release() { claimed.store(false, std::memory_order_release); }
};

// Fills the scratch buffers and the down-mix weights for the channel's rate and channel count.
void prepareChannelBuffers(Channel& channel);

}  // namespace lirevo::audio

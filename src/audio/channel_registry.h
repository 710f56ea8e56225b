#pragma once
// The layer's shared state: every channel and every sync, DSP, effect and SoundFont handle, guarded by
// the registry lock, and the view of it the mixing thread reads without any lock. Internal to the layer.
//
// Lock rules: the registry lock is taken by UI-side calls, the sync delivery thread and source
// workers, never by the mixing thread. Holding it, a thread may wait for a channel's claim only if
// no claim holder ever takes the lock before releasing (non-mixing channelGetData releases its claim
// before it locks again). Handles come from one counter and are never reused.
//
// The mix view is published by pointer (release) and read by the mixing thread at the start of a
// callback; a view, and any channel that left it, is freed only after waitForMixer() has seen the
// callback that might still hold it end.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/channel.h"

namespace lirevo::audio {

enum class ObjectType { Sync, Dsp, Fx, Font };

// A handle that is not a channel: which kind, and the channel it hangs on (0 for fonts).
struct LayerObject {
    ObjectType type = ObjectType::Sync;
    Handle channel = 0;
    std::string path;  // fonts
};

// What the mixing thread plays and may look up (channelGetData from a pull procedure). Immutable once
// published.
struct MixView {
    std::vector<Channel*> outputs;                      // playable channels, in creation order
    std::vector<std::pair<Handle, Channel*>> byHandle;  // every channel, sorted by handle
    Channel* find(Handle handle) const;
};

struct LayerState {
    std::recursive_mutex lock;
    std::unordered_map<Handle, std::unique_ptr<Channel>> channels;
    std::unordered_map<Handle, LayerObject> objects;
    Handle lastHandle = 0;

    // Published after every change of `channels` (registry lock held); read by the mixing thread.
    std::atomic<MixView*> view{nullptr};
    // Odd while a callback runs; bumped at its start and end.
    std::atomic<std::uint64_t> callbackSeq{0};
    // Blocks where a playing channel gave fewer frames than asked without having ended (starved or
    // claimed by another thread), and callbacks, for tests and benchmarks.
    std::atomic<std::uint64_t> shortBlocks{0};
    std::atomic<std::uint64_t> claimSkips{0};  // of shortBlocks: the channel was claimed elsewhere
    std::atomic<std::uint64_t> callbacks{0};

    // Device (written by init/free on the UI thread).
    bool initialized = false;
    int device = 0;
    std::atomic<int> deviceRate{44100};
    OutputConfig config;

    // MIDI defaults for streams opened from files.
    Handle defaultFont = 0;
    int midiVoices = 128;

    Handle newHandle();
    Channel* channel(Handle handle);
    // Channel of a sync/DSP/effect handle of that type, or null.
    Channel* ownerOf(Handle object, ObjectType type);
};

LayerState& layer();

// Registry lock held: publishes a new view of `channels` and frees the old one once the mixing thread
// is done with it.
void publishView(LayerState& state);
// Returns once no callback that started before the call is still running. Not on the mixing thread.
void waitForMixer();
// Waits (sleeping, not spinning) until the calling thread holds the channel's claim.
void claimWaiting(Channel& channel);

// The calling thread's last error.
void setError(int code);
// Sets the error and returns false/0/-1 at the call site in one line.
inline bool fail(int code) {
    setError(code);
    return false;
}
inline bool succeed() {
    setError(kOk);
    return true;
}

// True on the thread running the mixer (set inside the audio callback).
bool onMixingThread();
void markMixingThread();

}  // namespace lirevo::audio

namespace lirevo::audio {
// UI thread, device closed: frees every channel (defined with the channel calls).
void freeAllChannels();
}  // namespace lirevo::audio

#pragma once
// The layer's shared state: every channel and every sync, DSP, effect and SoundFont handle, the list
// the mixer plays, and the one audio lock that guards them. Internal to the layer.
//
// Lock rules: the audio lock is held by the mixing thread for a whole callback and by other threads
// only for short work that neither decodes, opens or frees sources, nor calls into SDL. It is
// recursive so that a pull procedure may call channelGetData from inside the callback. Handles come
// from one counter and are never reused.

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

struct LayerState {
    std::recursive_mutex lock;
    std::unordered_map<Handle, std::unique_ptr<Channel>> channels;
    std::unordered_map<Handle, LayerObject> objects;
    std::vector<Channel*> outputs;  // playable channels, in creation order
    Handle lastHandle = 0;

    // Device (written by init/free on the UI thread, read by the callback under the lock).
    bool initialized = false;
    int device = 0;
    int deviceRate = 44100;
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

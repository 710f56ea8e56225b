#include "audio/channel_registry.h"

namespace lirevo::audio {

namespace {
thread_local int t_error = kOk;
thread_local bool t_mixing = false;
}  // namespace

LayerState& layer() {
    static LayerState state;
    return state;
}

Handle LayerState::newHandle() {
    // 2^32 - 1 handles per process run; 0 stays "none".
    ++lastHandle;
    if (lastHandle == 0) {
        ++lastHandle;
    }
    return lastHandle;
}

Channel* LayerState::channel(Handle handle) {
    const auto it = channels.find(handle);
    return it == channels.end() ? nullptr : it->second.get();
}

Channel* LayerState::ownerOf(Handle object, ObjectType type) {
    const auto it = objects.find(object);
    if (it == objects.end() || it->second.type != type) {
        return nullptr;
    }
    return channel(it->second.channel);
}

void setError(int code) {
    t_error = code;
}

int errorGetCode() {
    return t_error;
}

bool onMixingThread() {
    return t_mixing;
}

void markMixingThread() {
    t_mixing = true;
}

}  // namespace lirevo::audio

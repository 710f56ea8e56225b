/*
 * Holds the layer's one shared state and the lock-free handoff between it and the mixing thread.
 * publishView rebuilds a handle-sorted table and the list of playable channels from the registry
 * map, swaps it into the atomic pointer, then waits on the callback sequence counter before the
 * old view is destroyed, so a callback that loaded the old pointer finishes with it first. Error
 * codes and the mixing-thread mark are thread_local, so each thread reads only what it set itself.
 */
#include "audio/channel_registry.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace lirevo::audio {

namespace {
thread_local int t_error = kOk;
thread_local bool t_mixing = false;
}  // namespace

LayerState& layer() {
    static LayerState state;
    return state;
}

// Binary search over byHandle, which publishView sorted by handle; an absent handle gives null,
// never a neighbouring entry.
Channel* MixView::find(Handle handle) const {
    const auto it = std::lower_bound(byHandle.begin(), byHandle.end(), handle,
                                     [](const auto& entry, Handle h) { return entry.first < h; });
    return it != byHandle.end() && it->first == handle ? it->second : nullptr;
}

void publishView(LayerState& state) {
    auto view = std::make_unique<MixView>();
    view->byHandle.reserve(state.channels.size());
    for (const auto& [handle, channel] : state.channels) {
        view->byHandle.emplace_back(handle, channel.get());
    }
    std::sort(view->byHandle.begin(), view->byHandle.end());
    for (const auto& entry : view->byHandle) {
        if (entry.second->playable) {
            view->outputs.push_back(entry.second);  // handles grow: creation order
        }
    }
    // The old view is kept in a unique_ptr and freed only when this function returns, after
    // waitForMixer, so no callback that started before the exchange can still be reading it.
    std::unique_ptr<MixView> old(state.view.exchange(view.release(), std::memory_order_acq_rel));
    waitForMixer();
}

void waitForMixer() {
    const std::uint64_t seq = layer().callbackSeq.load(std::memory_order_seq_cst);
    // Even means no callback is running now. Odd means one is, and the loop sleeps until the
    // counter moves: with seq 7 it returns on reading 8.
    if (seq % 2 == 0) {
        return;
    }
    while (layer().callbackSeq.load(std::memory_order_seq_cst) == seq) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void claimWaiting(Channel& channel) {
    while (!channel.tryClaim()) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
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

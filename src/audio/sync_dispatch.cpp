/*
 * Carries sync events from where they are noticed to the registered sync procedures. On the mixing
 * thread, postSyncEvent only pushes into a fixed lock-free ring and releases a semaphore;
 * deliveryLoop drains that ring on g_thread between startSyncThread and stopSyncThread. Any other
 * thread calls deliver directly. deliver copies the matching sync slots under the layer lock, then
 * hands each call to the dispatcher set by setSyncDispatcher, or runs it in place, and each call
 * rechecks that its sync still exists.
 */
#include "audio/sync_dispatch.h"

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "audio/channel_registry.h"

namespace lirevo::audio {

namespace {

struct SyncEvent {
    Handle channel = 0;
    SyncType type = SyncType::End;
};

// Single producer (the mixing thread), single consumer (the delivery thread).
class EventRing {
  public:
    // One slot always stays unused so that head == tail means empty, which leaves room for 255
    // events. The release store of m_head publishes the written slot to pop's acquire load.
    bool push(const SyncEvent& event) {
        const auto head = m_head.load(std::memory_order_relaxed);
        const auto next = (head + 1) % kSize;
        if (next == m_tail.load(std::memory_order_acquire)) {
            return false;  // full: the event is lost rather than the thread blocked
        }
        m_events[head] = event;
        m_head.store(next, std::memory_order_release);
        return true;
    }
    // The acquire load pairs with push's release store, so the slot is fully written before it is
    // read. The release store of m_tail hands the slot back to push.
    bool pop(SyncEvent& event) {
        const auto tail = m_tail.load(std::memory_order_relaxed);
        if (tail == m_head.load(std::memory_order_acquire)) {
            return false;
        }
        event = m_events[tail];
        m_tail.store((tail + 1) % kSize, std::memory_order_release);
        return true;
    }

  private:
    static constexpr std::size_t kSize = 256;
    std::array<SyncEvent, kSize> m_events{};
    std::atomic<std::size_t> m_head{0};
    std::atomic<std::size_t> m_tail{0};
};

EventRing g_ring;
std::counting_semaphore<1 << 20> g_wake{0};
std::atomic<bool> g_stop{false};
std::thread g_thread;

std::mutex g_dispatcherMutex;
std::function<void(std::function<void()>)> g_dispatcher;

bool syncAlive(Handle sync) {
    auto& state = layer();
    std::lock_guard lock(state.lock);
    return state.ownerOf(sync, ObjectType::Sync) != nullptr;
}

// Slots are copied under the layer lock and called after it is released, so the procedures, and
// the syncAlive check inside each call, run without the lock held.
void deliver(Handle channelHandle, SyncType type) {
    struct Pending {
        Handle sync;
        SyncProc proc;
    };
    std::vector<Pending> pending;
    {
        auto& state = layer();
        std::lock_guard lock(state.lock);
        Channel* channel = state.channel(channelHandle);
        if (channel == nullptr) {
            return;
        }
        if (type == SyncType::DownloadComplete) {
            // Once per channel; kept for a sync set later when nobody was listening yet.
            channel->downloadReached = true;
            if (channel->downloadDone) {
                return;
            }
        }
        for (const auto& slot : channel->syncs) {
            if (slot.type == type) {
                pending.push_back({slot.handle, slot.proc});
            }
        }
        // downloadDone is set only when some DownloadComplete sync was found, so an event nobody
        // listens to does not use up the single delivery.
        if (type == SyncType::DownloadComplete && !pending.empty()) {
            channel->downloadDone = true;
        }
    }
    // The dispatcher is copied under its own mutex, so setSyncDispatcher can replace it while
    // calls are being handed out.
    std::function<void(std::function<void()>)> dispatcher;
    {
        std::lock_guard lock(g_dispatcherMutex);
        dispatcher = g_dispatcher;
    }
    for (auto& p : pending) {
        // Each call captures the handles and its moved procedure by value, because a dispatcher
        // may run it later on another thread; syncAlive then skips syncs removed in between.
        auto call = [sync = p.sync, channelHandle, proc = std::move(p.proc)] {
            if (syncAlive(sync)) {
                proc(sync, channelHandle);
            }
        };
        if (dispatcher) {
            dispatcher(std::move(call));
        } else {
            // Without a dispatcher, the procedure runs on the delivering thread itself.
            call();
        }
    }
}

void deliveryLoop() {
    while (true) {
        (void)g_wake.try_acquire_for(std::chrono::milliseconds(50));
        SyncEvent event;
        // The whole ring is drained before g_stop is checked, so events pushed before the stop's
        // wake are still delivered.
        while (g_ring.pop(event)) {
            deliver(event.channel, event.type);
        }
        if (g_stop.load()) {
            return;
        }
    }
}

}  // namespace

void setSyncDispatcher(std::function<void(std::function<void()>)> dispatcher) {
    std::lock_guard lock(g_dispatcherMutex);
    g_dispatcher = std::move(dispatcher);
}

void postSyncEvent(Handle channel, SyncType type) {
    if (onMixingThread()) {
        // The semaphore is released only after a successful push, so wakes never outnumber queued
        // events.
        if (g_ring.push({channel, type})) {
            g_wake.release();
        }
        return;
    }
    deliver(channel, type);
}

void startSyncThread() {
    // A second start keeps the running thread.
    if (g_thread.joinable()) {
        return;
    }
    // g_stop is cleared before the thread starts, so a restart after stopSyncThread does not exit
    // at once.
    g_stop = false;
    g_thread = std::thread(deliveryLoop);
}

void stopSyncThread() {
    if (!g_thread.joinable()) {
        return;
    }
    g_stop = true;
    // The release wakes the loop immediately instead of letting it wait out its 50 ms time-out.
    g_wake.release();
    g_thread.join();
    // Events the device produced after the last drain belong to channels that are being freed.
    SyncEvent event;
    while (g_ring.pop(event)) {
    }
}

}  // namespace lirevo::audio

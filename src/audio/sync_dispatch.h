#pragma once
// Getting sync events from where they are noticed to the sync procedures. Internal to the layer.
//
// The mixing thread may neither allocate nor call the program's dispatcher, so it writes events into a
// fixed ring that a delivery thread (running while the device is open) drains. Any other thread (a
// network source's worker, the UI thread inside channelGetData) delivers at once. Delivery looks up
// the channel's syncs of that type and hands each call to the dispatcher; the call checks again that
// the sync still exists before running it.

#include <functional>

#include "audio/audio_layer.h"

namespace lirevo::audio {

// Any thread. Events for channels or syncs that are gone by then are dropped.
void postSyncEvent(Handle channel, SyncType type);

// UI thread: start and stop the delivery thread with the device.
void startSyncThread();
void stopSyncThread();

}  // namespace lirevo::audio

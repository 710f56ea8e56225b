// Channel, sync, DSP and effect calls of the audio layer. UI thread, except channelGetData (any
// thread, including pull procedures on the mixing thread) and errorGetCode.
//
// The registry lock guards lookups and registry fields only; the mixing thread never takes it. What
// the mixer reads goes through atomics (play state, volume, rate) or is changed with the channel
// claimed for a few microseconds (DSP chain, effect parameters, the reset after a seek). Waiting for a claim
// never happens with the registry lock held. Work that may take long (a seek waiting for the reader, freeing
// sources) runs with the lock released, the channel pinned; objects taken out of the registry are destroyed
// after the mixer is done with them.

#include "audio/audio_layer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <utility>

#include "audio/channel_registry.h"
#include "audio/mixer.h"
#include "audio/sync_dispatch.h"

namespace lirevo::audio {

namespace {

using Lock = std::unique_lock<std::recursive_mutex>;
using Doomed = std::vector<std::unique_ptr<Channel>>;

constexpr float kMinRateFactor = 0.25f;
constexpr float kMaxRateFactor = 4.0f;
constexpr float kMaxVolume = 16.0f;

bool validFormat(const SourceInfo& info) {
    return info.sampleRate >= 1000 && info.sampleRate <= 768000 && info.channels >= 1 &&
           info.channels <= kMaxChannels;
}

bool isStalled(const Channel& channel) {
    if (channel.kind != ChannelKind::Decode) {
        return false;
    }
    return channel.reader ? channel.reader->starved() : channel.source->stalled();
}

// Finds the channel and claims it, sleeping with the lock released while another thread renders it.
// Returns with the lock held; null (error set) when the handle is gone.
Channel* claimByHandle(Lock& lock, Handle handle) {
    auto& state = layer();
    while (true) {
        Channel* channel = state.channel(handle);
        if (channel == nullptr) {
            setError(kErrHandle);
            return nullptr;
        }
        if (channel->tryClaim()) {
            return channel;
        }
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        lock.lock();
    }
}

// Keeps a channel alive while a call works on it with the registry lock released.
class Pin {
  public:
    explicit Pin(Channel* channel) : m_channel(channel) {
        if (m_channel) m_channel->pins.fetch_add(1, std::memory_order_acq_rel);
    }
    ~Pin() {
        if (m_channel) m_channel->pins.fetch_sub(1, std::memory_order_acq_rel);
    }
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

  private:
    Channel* m_channel;
};

// Takes the channel out of the registry into `doomed`. Lock held; the caller publishes the view.
void detach(LayerState& state, Channel* channel, Doomed& doomed) {
    const Handle handle = channel->handle;
    std::erase_if(state.objects, [handle](const auto& entry) { return entry.second.channel == handle; });
    const auto it = state.channels.find(handle);
    doomed.push_back(std::move(it->second));
    state.channels.erase(it);
}

// After detach() and a new view: waits until nothing renders what left and frees it. No lock held.
void retire(Doomed& doomed) {
    using namespace std::chrono_literals;
    // Pins first: a pinned call (a seek) still claims the channel before it lets go.
    for (auto& channel : doomed) {
        while (channel->pins.load(std::memory_order_acquire) != 0) {
            std::this_thread::sleep_for(100us);
        }
        claimWaiting(*channel);
    }
    doomed.clear();  // sources and reader threads close here
}

// Registers a channel made outside the lock; its handle was reserved before.
Handle addChannel(std::unique_ptr<Channel> channel) {
    auto& state = layer();
    Lock lock(state.lock);
    const Handle handle = channel->handle;
    state.channels.emplace(handle, std::move(channel));
    publishView(state);
    setError(kOk);
    return handle;
}

Handle reserveHandle() {
    auto& state = layer();
    Lock lock(state.lock);
    return state.newHandle();
}

// Decoding channels need no device; playable ones are only made while one is open.
bool deviceReadyFor(std::uint32_t flags) {
    if ((flags & kFlagDecode) != 0) {
        return true;
    }
    return isInitialized();
}

SyncType syncTypeFor(SourceEvent event) {
    return event == SourceEvent::MetadataChanged ? SyncType::Meta : SyncType::DownloadComplete;
}

}  // namespace

// ---- Creation and freeing ---------------------------------------------------------------------

Handle streamCreateFromSource(std::unique_ptr<DecodeSource> source, std::uint32_t flags) {
    if (!source) {
        setError(kErrIllParam);
        return 0;
    }
    if (!validFormat(source->info())) {
        setError(kErrFormat);
        return 0;
    }
    if (!deviceReadyFor(flags)) {
        setError(kErrInit);
        return 0;
    }
    auto channel = std::make_unique<Channel>();
    channel->handle = reserveHandle();
    channel->kind = ChannelKind::Decode;
    channel->flags = flags;
    channel->playable = (flags & kFlagDecode) == 0;
    channel->info = source->info();
    channel->freq = static_cast<float>(channel->info.sampleRate);
    channel->dsp.reserve(8);
    prepareChannelBuffers(*channel);
    source->setEventCallback(
        [handle = channel->handle](SourceEvent event) { postSyncEvent(handle, syncTypeFor(event)); });
    if (source->decodesAhead()) {
        channel->source = std::move(source);
    } else {
        channel->reader = std::make_unique<SourceReader>(std::move(source));
    }
    return addChannel(std::move(channel));
}

Handle streamCreate(int sampleRate, int channels, std::uint32_t flags, StreamProc proc, void* user) {
    SourceInfo info;
    info.sampleRate = sampleRate;
    info.channels = channels;
    info.lengthSeconds = -1.0;
    info.codec = "pcm";
    info.bitsPerSample = 32;
    if (proc == nullptr || !validFormat(info)) {
        setError(proc == nullptr ? kErrIllParam : kErrFormat);
        return 0;
    }
    if (!deviceReadyFor(flags)) {
        setError(kErrInit);
        return 0;
    }
    auto channel = std::make_unique<Channel>();
    channel->handle = reserveHandle();
    channel->kind = ChannelKind::Pull;
    channel->flags = flags;
    channel->playable = (flags & kFlagDecode) == 0;
    channel->info = info;
    channel->freq = static_cast<float>(sampleRate);
    channel->proc = proc;
    channel->user = user;
    channel->dsp.reserve(8);
    prepareChannelBuffers(*channel);
    return addChannel(std::move(channel));
}

bool streamFree(Handle stream) {
    if (onMixingThread()) {
        return fail(kErrNotAvail);
    }
    Doomed doomed;
    {
        auto& state = layer();
        Lock lock(state.lock);
        Channel* channel = state.channel(stream);
        if (channel == nullptr) {
            return fail(kErrHandle);
        }
        detach(state, channel, doomed);
        publishView(state);
    }
    retire(doomed);
    return succeed();
}

void freeAllChannels() {
    Doomed doomed;
    {
        auto& state = layer();
        Lock lock(state.lock);
        for (auto& [handle, channel] : state.channels) {
            doomed.push_back(std::move(channel));
        }
        state.channels.clear();
        publishView(state);
        std::erase_if(state.objects, [](const auto& entry) { return entry.second.type != ObjectType::Font; });
    }
    retire(doomed);
}

// ---- Transport ------------------------------------------------------------------------------------

namespace {

// Puts the channel where a seek to `frames` leaves it. Claimed.
void resetAfterSeek(Channel& channel, double frames, bool flush) {
    if (channel.reader) {
        channel.reader->commit();
    }
    channel.positionFrames = frames;
    resetPlayback(channel, flush);
    publishRenderState(channel);
}

// Moves the channel to `frames` of its own timeline. A source with a reader is sought by its reader
// while the old audio plays on; the channel is claimed only for the reset. A source that buffers on
// its own thread is sought with the channel claimed (the mixer leaves it silent meanwhile).
bool seekChannel(Handle handle, double frames, bool flush) {
    using namespace std::chrono_literals;
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        return fail(kErrHandle);
    }
    if (channel->kind == ChannelKind::Pull) {
        if (frames != 0.0) {
            return fail(kErrNotAvail);
        }
        // A pull stream restarts from its procedure's point of view: drop what is buffered.
        channel = claimByHandle(lock, handle);
        if (channel == nullptr) {
            return false;
        }
        channel->positionFrames = 0.0;
        resetPlayback(*channel, flush);
        publishRenderState(*channel);
        channel->release();
        return succeed();
    }
    const double length = channel->info.lengthSeconds;
    const double seconds = frames / channel->rate();
    if (length >= 0.0 && seconds > length) {
        return fail(kErrPosition);
    }
    Pin pin(channel);
    lock.unlock();

    const auto claim = [&] {
        while (!channel->tryClaim()) {
            std::this_thread::sleep_for(100us);
        }
    };

    bool ok = false;
    if (channel->reader) {
        ok = channel->reader->seek(seconds);
        if (ok) {
            claim();
            resetAfterSeek(*channel, frames, flush);
            channel->release();
        }
    } else {
        claim();
        ok = channel->source->seek(seconds);
        if (ok) {
            resetAfterSeek(*channel, frames, flush);
        }
        channel->release();
    }
    return ok ? succeed() : fail(kErrPosition);
}

}  // namespace

bool channelPlay(Handle handle, bool restart) {
    auto& state = layer();
    {
        Lock lock(state.lock);
        Channel* channel = state.channel(handle);
        if (channel == nullptr) {
            return fail(kErrHandle);
        }
        if (!channel->playable) {
            return fail(kErrDecode);
        }
        if (!state.initialized) {
            return fail(kErrInit);
        }
    }
    if (restart && !seekChannel(handle, 0.0, true)) {
        return false;
    }
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        return fail(kErrHandle);
    }
    channel->state.store(PlayState::Playing, std::memory_order_release);
    return succeed();
}

bool channelPause(Handle handle) {
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        return fail(kErrHandle);
    }
    if (!channel->playable) {
        return fail(kErrDecode);
    }
    PlayState playing = PlayState::Playing;
    if (channel->state.compare_exchange_strong(playing, PlayState::Paused, std::memory_order_acq_rel)) {
        return succeed();
    }
    return fail(playing == PlayState::Paused ? kErrAlready : kErrNoPlay);
}

bool channelPlayPaused(Handle handle) {
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        return fail(kErrHandle);
    }
    if (!channel->playable) {
        return fail(kErrDecode);
    }
    PlayState stopped = PlayState::Stopped;
    if (!channel->state.compare_exchange_strong(stopped, PlayState::Paused, std::memory_order_acq_rel)) {
        return fail(kErrAlready);
    }
    return succeed();
}

bool channelStop(Handle handle) {
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        return fail(kErrHandle);
    }
    channel->state.store(PlayState::Stopped, std::memory_order_release);
    return succeed();
}

Activity channelIsActive(Handle handle) {
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        setError(kErrHandle);
        return Activity::Stopped;
    }
    setError(kOk);
    if (!channel->playable) {
        // A decoding channel is active until its end has been read.
        if (channel->endedShown.load(std::memory_order_acquire)) {
            return Activity::Stopped;
        }
        return isStalled(*channel) ? Activity::Stalled : Activity::Playing;
    }
    switch (channel->state.load(std::memory_order_acquire)) {
        case PlayState::Paused:
            return Activity::Paused;
        case PlayState::Playing:
            return isStalled(*channel) ? Activity::Stalled : Activity::Playing;
        case PlayState::Stopped:
            break;
    }
    return Activity::Stopped;
}

std::int64_t channelGetLength(Handle handle) {
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        setError(kErrHandle);
        return -1;
    }
    if (channel->kind == ChannelKind::Pull || channel->info.lengthSeconds < 0.0) {
        setError(kErrNotAvail);
        return -1;
    }
    setError(kOk);
    const auto frames =
        static_cast<std::int64_t>(std::llround(channel->info.lengthSeconds * channel->rate()));
    return frames * channel->bytesPerFrame();
}

std::int64_t channelGetPosition(Handle handle) {
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        setError(kErrHandle);
        return -1;
    }
    setError(kOk);
    const double position = channel->positionShown.load(std::memory_order_relaxed);
    const auto frames = static_cast<std::int64_t>(std::floor(position + 1e-6));
    return frames * channel->bytesPerFrame();
}

bool channelSetPosition(Handle handle, std::int64_t bytes, bool flush) {
    if (onMixingThread()) {
        return fail(kErrNotAvail);
    }
    std::int64_t bytesPerFrame = 0;
    {
        auto& state = layer();
        Lock lock(state.lock);
        Channel* channel = state.channel(handle);
        if (channel == nullptr) {
            return fail(kErrHandle);
        }
        bytesPerFrame = channel->bytesPerFrame();
    }
    if (bytes < 0) {
        return fail(kErrPosition);
    }
    return seekChannel(handle, static_cast<double>(bytes / bytesPerFrame), flush);
}

double channelBytes2Seconds(Handle handle, std::int64_t bytes) {
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        setError(kErrHandle);
        return -1.0;
    }
    if (bytes < 0) {
        setError(kErrIllParam);
        return -1.0;
    }
    setError(kOk);
    return static_cast<double>(bytes / channel->bytesPerFrame()) / channel->rate();
}

std::int64_t channelSeconds2Bytes(Handle handle, double seconds) {
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        setError(kErrHandle);
        return -1;
    }
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > 1e9) {
        setError(kErrIllParam);
        return -1;
    }
    setError(kOk);
    const auto frames = static_cast<std::int64_t>(std::floor(seconds * channel->rate() + 1e-6));
    return frames * channel->bytesPerFrame();
}

bool channelGetInfo(Handle handle, ChannelInfo& info) {
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        return fail(kErrHandle);
    }
    info.freq = channel->rate();
    info.channels = channel->channels();
    info.bitsPerSample = channel->info.bitsPerSample;
    info.codec = channel->info.codec;
    info.isDecoding = !channel->playable;
    info.variableBitrate = channel->info.variableBitrate;
    return succeed();
}

std::int64_t channelGetData(Handle handle, float* buffer, std::size_t bytes) {
    Channel* channel = nullptr;
    if (onMixingThread()) {
        // A pull procedure inside the callback: the published view, no lock.
        const MixView* view = layer().view.load(std::memory_order_seq_cst);
        channel = view != nullptr ? view->find(handle) : nullptr;
        if (channel == nullptr) {
            setError(kErrHandle);
            return -1;
        }
        if (!channel->tryClaim()) {
            setError(kOk);
            return 0;  // another thread is working on it
        }
    } else {
        auto& state = layer();
        Lock lock(state.lock);
        channel = state.channel(handle);
        if (channel == nullptr) {
            setError(kErrHandle);
            return -1;
        }
        if (!channel->playable && buffer != nullptr && !channel->tryClaim()) {
            setError(kOk);
            return 0;  // another thread is seeking or reading it
        }
    }
    if (channel->playable || buffer == nullptr) {
        if (onMixingThread()) {
            channel->release();
        }
        setError(channel->playable ? kErrNotAvail : kErrIllParam);
        return -1;
    }
    // Claimed: the channel stays alive (freeing waits for the claim) and is ours alone.
    const std::size_t frames = bytes / static_cast<std::size_t>(channel->bytesPerFrame());
    applyPending(*channel);
    const std::size_t got = produce(*channel, buffer, frames);
    bool postEnd = false;
    if (channel->ended && !channel->endPosted) {
        channel->endPosted = true;
        postEnd = true;
    }
    const bool finished = got == 0 && channel->ended;
    const std::int64_t written = static_cast<std::int64_t>(got) * channel->bytesPerFrame();
    publishRenderState(*channel);
    channel->release();
    if (postEnd) {
        postSyncEvent(handle, SyncType::End);
    }
    if (finished) {
        setError(kErrEnded);
        return -1;
    }
    setError(kOk);
    return written;
}

// ---- Attributes ---------------------------------------------------------------------------------

bool channelSetAttribute(Handle handle, Attribute attribute, float value) {
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        return fail(kErrHandle);
    }
    if (!std::isfinite(value)) {
        return fail(kErrIllParam);
    }
    const auto rate = static_cast<float>(channel->rate());
    switch (attribute) {
        case Attribute::Freq:
            // 0 goes back to the source's own rate.
            channel->freq.store(
                value == 0.0f ? rate : std::clamp(value, rate * kMinRateFactor, rate * kMaxRateFactor),
                std::memory_order_relaxed);
            return succeed();
        case Attribute::Volume:
            channel->volume.store(std::clamp(value, 0.0f, kMaxVolume), std::memory_order_relaxed);
            if (channel->state.load(std::memory_order_acquire) != PlayState::Playing) {
                channel->snapVolume.store(true, std::memory_order_release);  // ramp only what is heard
            }
            return succeed();
        case Attribute::Bitrate:
            return fail(kErrIllType);  // read only
        case Attribute::Buffer:
            channel->bufferSeconds = std::clamp(value, 0.0f, 60.0f);
            return succeed();
        default:
            break;
    }
    return fail(kErrIllType);
}

bool channelGetAttribute(Handle handle, Attribute attribute, float& value) {
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        return fail(kErrHandle);
    }
    switch (attribute) {
        case Attribute::Freq:
            value = channel->freq.load(std::memory_order_relaxed);
            return succeed();
        case Attribute::Volume:
            value = channel->volume.load(std::memory_order_relaxed);
            return succeed();
        case Attribute::Bitrate:
            value = static_cast<float>(channel->info.bitrateKbps);
            return succeed();
        case Attribute::Buffer:
            value = channel->bufferSeconds;
            return succeed();
        default:
            break;
    }
    return fail(kErrIllType);
}

std::vector<std::string> channelGetTags(Handle handle, TagKind kind) {
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        setError(kErrHandle);
        return {};
    }
    if (channel->kind != ChannelKind::Decode) {
        setError(kErrNotAvail);  // tags live on the decoding channel, not on what wraps it
        return {};
    }
    // A reader may be inside a slow read of the source: wait for it with the lock released.
    Pin pin(channel);
    lock.unlock();
    auto tags = channel->reader ? channel->reader->tags(kind) : channel->source->tags(kind);
    setError(tags.empty() ? kErrNotAvail : kOk);
    return tags;
}

bool channelCutShort(Handle handle) {
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        setError(kErrHandle);
        return false;
    }
    if (channel->kind != ChannelKind::Decode) {
        setError(kErrNotAvail);
        return false;
    }
    setError(kOk);
    // An atomic read on the source's side: no need to let go of the lock.
    return channel->reader ? channel->reader->cutShort() : channel->source->cutShort();
}

// ---- Syncs, DSP procedures, effects ---------------------------------------------------------------

Handle channelSetSync(Handle handle, SyncType type, SyncProc proc) {
    if (onMixingThread()) {
        setError(kErrNotAvail);
        return 0;
    }
    if (!proc) {
        setError(kErrIllParam);
        return 0;
    }
    if (type != SyncType::End && type != SyncType::Meta && type != SyncType::DownloadComplete) {
        setError(kErrIllType);
        return 0;
    }
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        setError(kErrHandle);
        return 0;
    }
    const Handle sync = state.newHandle();
    state.objects[sync] = LayerObject{ObjectType::Sync, handle, {}};
    channel->syncs.push_back(SyncSlot{sync, type, std::move(proc)});
    // A download that completed before anyone listened is still told once.
    const bool lateDownload =
        type == SyncType::DownloadComplete && channel->downloadReached && !channel->downloadDone;
    lock.unlock();
    if (lateDownload) {
        postSyncEvent(handle, SyncType::DownloadComplete);
    }
    setError(kOk);
    return sync;
}

bool channelRemoveSync(Handle handle, Handle sync) {
    if (onMixingThread()) {
        return fail(kErrNotAvail);
    }
    SyncProc doomed;
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr || state.ownerOf(sync, ObjectType::Sync) != channel) {
        return fail(kErrHandle);
    }
    state.objects.erase(sync);
    const auto it = std::find_if(channel->syncs.begin(), channel->syncs.end(),
                                 [sync](const SyncSlot& slot) { return slot.handle == sync; });
    if (it != channel->syncs.end()) {
        doomed = std::move(it->proc);
        channel->syncs.erase(it);
    }
    lock.unlock();
    return succeed();
}

namespace {

// Higher priority first; a new slot goes after every slot of the same priority. Lock held; claims the
// channel for the insertion (which may allocate: this is not the mixing thread).
Handle insertSlot(Lock& lock, Handle channelHandle, DspSlot slot, ObjectType type) {
    auto& state = layer();
    Channel* channel = claimByHandle(lock, channelHandle);
    if (channel == nullptr) {
        return 0;
    }
    slot.handle = state.newHandle();
    state.objects[slot.handle] = LayerObject{type, channel->handle, {}};
    const auto at = std::find_if(channel->dsp.begin(), channel->dsp.end(),
                                 [&](const DspSlot& s) { return s.priority < slot.priority; });
    const Handle handle = slot.handle;
    channel->dsp.insert(at, std::move(slot));
    channel->release();
    setError(kOk);
    return handle;
}

// Takes the slot out of its channel's chain; the caller destroys it after unlocking.
bool removeSlot(Lock& lock, Handle handle, Handle slotHandle, ObjectType type, DspSlot& removed) {
    auto& state = layer();
    Channel* channel = state.channel(handle);
    if (channel == nullptr || state.ownerOf(slotHandle, type) != channel) {
        return fail(kErrHandle);
    }
    channel = claimByHandle(lock, handle);
    if (channel == nullptr || state.ownerOf(slotHandle, type) != channel) {
        if (channel != nullptr) {
            channel->release();
        }
        return fail(kErrHandle);
    }
    state.objects.erase(slotHandle);
    const auto it = std::find_if(channel->dsp.begin(), channel->dsp.end(),
                                 [slotHandle](const DspSlot& s) { return s.handle == slotHandle; });
    if (it != channel->dsp.end()) {
        removed = std::move(*it);
        channel->dsp.erase(it);
    }
    channel->release();
    return succeed();
}

}  // namespace

Handle channelSetDSP(Handle handle, DspProc proc, void* user, int priority) {
    if (onMixingThread()) {
        setError(kErrNotAvail);
        return 0;
    }
    if (proc == nullptr) {
        setError(kErrIllParam);
        return 0;
    }
    auto& state = layer();
    Lock lock(state.lock);
    DspSlot slot;
    slot.priority = priority;
    slot.proc = proc;
    slot.user = user;
    return insertSlot(lock, handle, std::move(slot), ObjectType::Dsp);
}

bool channelRemoveDSP(Handle handle, Handle dsp) {
    if (onMixingThread()) {
        return fail(kErrNotAvail);
    }
    DspSlot removed;
    auto& state = layer();
    Lock lock(state.lock);
    return removeSlot(lock, handle, dsp, ObjectType::Dsp, removed);
}

Handle channelSetTap(Handle handle, TapProc proc, void* user, int priority) {
    if (onMixingThread()) {
        setError(kErrNotAvail);
        return 0;
    }
    if (proc == nullptr) {
        setError(kErrIllParam);
        return 0;
    }
    auto& state = layer();
    Lock lock(state.lock);
    DspSlot slot;
    slot.priority = priority;
    slot.tap = proc;
    slot.user = user;
    return insertSlot(lock, handle, std::move(slot), ObjectType::Dsp);
}

Handle channelSetFX(Handle handle, std::unique_ptr<BuiltInEffect> effect, int priority) {
    if (onMixingThread()) {
        setError(kErrNotAvail);
        return 0;
    }
    if (!effect) {
        setError(kErrIllParam);
        return 0;
    }
    auto& state = layer();
    Lock lock(state.lock);
    DspSlot slot;
    slot.priority = priority;
    slot.effect = std::move(effect);
    return insertSlot(lock, handle, std::move(slot), ObjectType::Fx);
}

bool channelRemoveFX(Handle handle, Handle fx) {
    if (onMixingThread()) {
        return fail(kErrNotAvail);
    }
    DspSlot removed;  // destroyed after the lock is released (declared first)
    auto& state = layer();
    Lock lock(state.lock);
    return removeSlot(lock, handle, fx, ObjectType::Fx, removed);
}

namespace {

// Runs `use` on the effect with its channel claimed, so that the mixing thread is not inside it.
template <class Use>
bool withEffect(Handle fx, const void* params, Use use) {
    if (onMixingThread()) {
        return fail(kErrNotAvail);
    }
    auto& state = layer();
    Lock lock(state.lock);
    Channel* owner = state.ownerOf(fx, ObjectType::Fx);
    if (owner == nullptr) {
        return fail(kErrHandle);
    }
    if (params == nullptr) {
        return fail(kErrIllParam);
    }
    Channel* channel = claimByHandle(lock, owner->handle);
    if (channel == nullptr || state.ownerOf(fx, ObjectType::Fx) != channel) {
        if (channel != nullptr) {
            channel->release();
        }
        return fail(kErrHandle);
    }
    BuiltInEffect* effect = nullptr;
    for (auto& slot : channel->dsp) {
        if (slot.handle == fx) {
            effect = slot.effect.get();
        }
    }
    const bool ok = effect != nullptr && use(*effect);
    channel->release();
    return ok ? succeed() : fail(effect == nullptr ? kErrHandle : kErrIllParam);
}

}  // namespace

bool fxSetParameters(Handle fx, const void* params) {
    return withEffect(fx, params, [params](BuiltInEffect& effect) { return effect.setParameters(params); });
}

bool fxGetParameters(Handle fx, void* params) {
    return withEffect(fx, params, [params](BuiltInEffect& effect) { return effect.getParameters(params); });
}

}  // namespace lirevo::audio

// Channel, sync, DSP and effect calls of the audio layer. UI thread, except channelGetData (any
// thread, including pull procedures on the mixing thread) and errorGetCode.
//
// Work that may take long (reading or seeking a source, freeing one) happens with the audio lock
// released: the channel is marked claimed under the lock, worked on, then released under the lock.
// Objects taken out of the registry are destroyed after the lock is dropped.

#include "audio/audio_layer.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <mutex>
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

// The source whose read position a seek moves, or null when the channel cannot seek.
DecodeSource* seekableSource(Channel& channel) {
    if (channel.kind == ChannelKind::Decode) {
        return channel.source.get();
    }
    if (channel.kind == ChannelKind::Tempo && channel.input != nullptr &&
        channel.input->kind == ChannelKind::Decode) {
        return channel.input->source.get();
    }
    return nullptr;
}

bool isStalled(const Channel& channel) {
    if (channel.kind == ChannelKind::Decode) {
        return channel.source->stalled();
    }
    if (channel.kind == ChannelKind::Tempo && channel.input != nullptr &&
        channel.input->kind == ChannelKind::Decode) {
        return channel.input->source->stalled();
    }
    return false;
}

// Takes the channel (and what a tempo channel owns) out of the registry into `doomed`. Lock held.
void detach(LayerState& state, Channel* channel, Doomed& doomed) {
    const Handle handle = channel->handle;
    std::erase(state.outputs, channel);
    std::erase_if(state.objects, [handle](const auto& entry) { return entry.second.channel == handle; });
    if (channel->usedBy != nullptr) {
        channel->usedBy->input = nullptr;
        channel->usedBy = nullptr;
    }
    Channel* input = channel->input;
    if (input != nullptr) {
        input->usedBy = nullptr;
        channel->input = nullptr;
    }
    const auto it = state.channels.find(handle);
    doomed.push_back(std::move(it->second));
    state.channels.erase(it);
    if (input != nullptr && channel->ownsInput) {
        detach(state, input, doomed);
    }
}

// Registers a channel made outside the lock; its handle was reserved before.
Handle addChannel(std::unique_ptr<Channel> channel) {
    auto& state = layer();
    Lock lock(state.lock);
    const Handle handle = channel->handle;
    if (channel->playable) {
        state.outputs.push_back(channel.get());
    }
    state.channels.emplace(handle, std::move(channel));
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

// Tempo settings that map one to one onto SoundTouch settings.
struct TempoSetting {
    Attribute attribute;
    int soundTouchId;
    float min;
    float max;
};
constexpr TempoSetting kTempoSettings[] = {
    {Attribute::TempoUseAAFilter, SETTING_USE_AA_FILTER, 0.0f, 1.0f},
    {Attribute::TempoAAFilterLength, SETTING_AA_FILTER_LENGTH, 8.0f, 128.0f},
    {Attribute::TempoUseQuickAlgo, SETTING_USE_QUICKSEEK, 0.0f, 1.0f},
    {Attribute::TempoSequenceMs, SETTING_SEQUENCE_MS, 0.0f, 1000.0f},
    {Attribute::TempoSeekWindowMs, SETTING_SEEKWINDOW_MS, 0.0f, 1000.0f},
    {Attribute::TempoOverlapMs, SETTING_OVERLAP_MS, 0.0f, 1000.0f},
};

const TempoSetting* tempoSetting(Attribute attribute) {
    for (const auto& setting : kTempoSettings) {
        if (setting.attribute == attribute) {
            return &setting;
        }
    }
    return nullptr;
}

bool isTempoAttribute(Attribute attribute) {
    return static_cast<std::uint32_t>(attribute) >= 0x10000;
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
    channel->source = std::move(source);
    return addChannel(std::move(channel));
}

Handle tempoCreate(Handle sourceHandle, std::uint32_t flags) {
    auto& state = layer();
    SourceInfo info;
    {
        Lock lock(state.lock);
        Channel* source = state.channel(sourceHandle);
        if (source == nullptr) {
            setError(kErrHandle);
            return 0;
        }
        if (source->playable) {
            setError(kErrDecode);
            return 0;
        }
        if (source->usedBy != nullptr) {
            setError(kErrAlready);
            return 0;
        }
        info = source->info;
    }
    if (!deviceReadyFor(flags)) {
        setError(kErrInit);
        return 0;
    }
    auto channel = std::make_unique<Channel>();
    channel->handle = reserveHandle();
    channel->kind = ChannelKind::Tempo;
    channel->flags = flags;
    channel->playable = (flags & kFlagDecode) == 0;
    channel->info = info;
    channel->freq = static_cast<float>(info.sampleRate);
    channel->tempoFreq = static_cast<float>(info.sampleRate);
    channel->ownsInput = (flags & kFlagFreeSource) != 0;
    channel->dsp.reserve(8);
    channel->tempo = std::make_unique<TempoStream>();
    // Largest single put is one tempo chunk; the warm-up inside sizes SoundTouch for it.
    channel->tempo->setup(info.sampleRate, info.channels, kTempoChunkFrames);
    prepareChannelBuffers(*channel);

    Lock lock(state.lock);
    Channel* source = state.channel(sourceHandle);
    if (source == nullptr || source->usedBy != nullptr) {
        setError(source == nullptr ? kErrHandle : kErrAlready);
        return 0;
    }
    channel->input = source;
    source->usedBy = channel.get();
    // The tempo stream's timeline is the source's: start where the source stands.
    channel->positionFrames = source->positionFrames;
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
        if (channel->claimed.load()) {
            return fail(kErrAlready);
        }
        detach(state, channel, doomed);
    }
    doomed.clear();  // sources close here, with the audio lock free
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
        state.outputs.clear();
        std::erase_if(state.objects, [](const auto& entry) { return entry.second.type != ObjectType::Font; });
    }
    doomed.clear();
}

// ---- Transport ------------------------------------------------------------------------------------

namespace {

// Moves the channel to `frames` of its own timeline. The source is sought with the lock released.
bool seekChannel(Handle handle, double frames, bool flush) {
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
        channel->positionFrames = 0.0;
        resetPlayback(*channel, flush);
        return succeed();
    }
    DecodeSource* source = seekableSource(*channel);
    if (source == nullptr) {
        return fail(kErrNotAvail);
    }
    const double length = channel->info.lengthSeconds;
    const double seconds = frames / channel->rate();
    if (length >= 0.0 && seconds > length) {
        return fail(kErrPosition);
    }
    Channel* input = channel->kind == ChannelKind::Tempo ? channel->input : nullptr;
    if (channel->claimed.load() || (input != nullptr && input->claimed.load())) {
        return fail(kErrAlready);
    }
    channel->claimed = true;
    if (input != nullptr) {
        input->claimed = true;
    }
    lock.unlock();
    const bool ok = source->seek(seconds);
    if (ok && channel->tempo) {
        channel->tempo->clear();
    }
    lock.lock();
    if (ok) {
        channel->positionFrames = frames;
        resetPlayback(*channel, flush);
        if (input != nullptr) {
            input->positionFrames = frames;
            resetPlayback(*input, flush);
        }
    }
    channel->claimed = false;
    if (input != nullptr) {
        input->claimed = false;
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
    channel->state = PlayState::Playing;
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
    if (channel->state == PlayState::Paused) {
        return fail(kErrAlready);
    }
    if (channel->state != PlayState::Playing) {
        return fail(kErrNoPlay);
    }
    channel->state = PlayState::Paused;
    return succeed();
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
    if (channel->state == PlayState::Paused || channel->state == PlayState::Playing) {
        return fail(kErrAlready);
    }
    channel->state = PlayState::Paused;
    return succeed();
}

bool channelStop(Handle handle) {
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        return fail(kErrHandle);
    }
    channel->state = PlayState::Stopped;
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
        if (channel->ended) {
            return Activity::Stopped;
        }
        return isStalled(*channel) ? Activity::Stalled : Activity::Playing;
    }
    switch (channel->state) {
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
    const auto frames = static_cast<std::int64_t>(std::floor(channel->positionFrames + 1e-6));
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
    info.isTempo = channel->kind == ChannelKind::Tempo;
    return succeed();
}

std::int64_t channelGetData(Handle handle, float* buffer, std::size_t bytes) {
    auto& state = layer();
    Lock lock(state.lock);
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        setError(kErrHandle);
        return -1;
    }
    if (channel->playable) {
        setError(kErrNotAvail);
        return -1;
    }
    if (buffer == nullptr) {
        setError(kErrIllParam);
        return -1;
    }
    const std::size_t frames = bytes / static_cast<std::size_t>(channel->bytesPerFrame());
    if (channel->claimed.load()) {
        setError(kOk);
        return 0;  // another thread is seeking or reading it
    }
    std::size_t got = 0;
    if (onMixingThread()) {
        got = produce(*channel, buffer, frames);
    } else {
        channel->claimed = true;
        lock.unlock();
        got = produce(*channel, buffer, frames);
        lock.lock();
        channel->claimed = false;
    }
    bool postEnd = false;
    if (channel->ended && !channel->endPosted) {
        channel->endPosted = true;
        postEnd = true;
    }
    const bool finished = got == 0 && channel->ended;
    const std::int64_t written = static_cast<std::int64_t>(got) * channel->bytesPerFrame();
    lock.unlock();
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
    if (isTempoAttribute(attribute) && channel->kind != ChannelKind::Tempo) {
        return fail(kErrIllType);
    }
    switch (attribute) {
        case Attribute::Freq:
            // 0 goes back to the source's own rate.
            channel->freq =
                value == 0.0f ? rate : std::clamp(value, rate * kMinRateFactor, rate * kMaxRateFactor);
            return succeed();
        case Attribute::Volume:
            channel->volume = std::clamp(value, 0.0f, kMaxVolume);
            if (channel->state != PlayState::Playing) {
                channel->appliedVolume = channel->volume;  // ramp only what is being heard
            }
            return succeed();
        case Attribute::Bitrate:
            return fail(kErrIllType);  // read only
        case Attribute::Buffer:
            channel->bufferSeconds = std::clamp(value, 0.0f, 60.0f);
            return succeed();
        case Attribute::TempoPercent:
            channel->tempoPercent = std::clamp(value, -95.0f, 5000.0f);
            channel->tempo->setTempoPercent(channel->tempoPercent);
            return succeed();
        case Attribute::TempoPitch:
            channel->tempoPitch = std::clamp(value, -60.0f, 60.0f);
            channel->tempo->setPitchSemitones(channel->tempoPitch);
            return succeed();
        case Attribute::TempoFreq:
            channel->tempoFreq =
                value == 0.0f ? rate : std::clamp(value, rate * kMinRateFactor, rate * kMaxRateFactor);
            channel->tempo->setRateFactor(channel->tempoFreq / rate);
            return succeed();
        case Attribute::TempoPreventClick:
            // SoundTouch has no such switch; the value is kept so callers read back what they set.
            channel->preventClick = value != 0.0f;
            return succeed();
        default:
            break;
    }
    if (const TempoSetting* setting = tempoSetting(attribute)) {
        const int v = static_cast<int>(std::lround(std::clamp(value, setting->min, setting->max)));
        return channel->tempo->setSetting(setting->soundTouchId, v) ? succeed() : fail(kErrIllParam);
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
    if (isTempoAttribute(attribute) && channel->kind != ChannelKind::Tempo) {
        return fail(kErrIllType);
    }
    switch (attribute) {
        case Attribute::Freq:
            value = channel->freq;
            return succeed();
        case Attribute::Volume:
            value = channel->volume;
            return succeed();
        case Attribute::Bitrate:
            value = static_cast<float>(channel->info.bitrateKbps);
            return succeed();
        case Attribute::Buffer:
            value = channel->bufferSeconds;
            return succeed();
        case Attribute::TempoPercent:
            value = channel->tempoPercent;
            return succeed();
        case Attribute::TempoPitch:
            value = channel->tempoPitch;
            return succeed();
        case Attribute::TempoFreq:
            value = channel->tempoFreq;
            return succeed();
        case Attribute::TempoPreventClick:
            value = channel->preventClick ? 1.0f : 0.0f;
            return succeed();
        default:
            break;
    }
    if (const TempoSetting* setting = tempoSetting(attribute)) {
        value = static_cast<float>(channel->tempo->setting(setting->soundTouchId));
        return succeed();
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
    // Sources answer tags from what they hold already, so this stays short under the lock.
    auto tags = channel->source->tags(kind);
    setError(tags.empty() ? kErrNotAvail : kOk);
    return tags;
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

// Higher priority first; a new slot goes after every slot of the same priority.
Handle insertSlot(Channel& channel, DspSlot slot, ObjectType type) {
    auto& state = layer();
    slot.handle = state.newHandle();
    state.objects[slot.handle] = LayerObject{type, channel.handle, {}};
    const auto at = std::find_if(channel.dsp.begin(), channel.dsp.end(),
                                 [&](const DspSlot& s) { return s.priority < slot.priority; });
    const Handle handle = slot.handle;
    channel.dsp.insert(at, std::move(slot));
    return handle;
}

// Takes the slot out of its channel's chain; the caller destroys it after unlocking.
bool removeSlot(Handle handle, Handle slotHandle, ObjectType type, DspSlot& removed) {
    auto& state = layer();
    Channel* channel = state.channel(handle);
    if (channel == nullptr || state.ownerOf(slotHandle, type) != channel) {
        return fail(kErrHandle);
    }
    state.objects.erase(slotHandle);
    const auto it = std::find_if(channel->dsp.begin(), channel->dsp.end(),
                                 [slotHandle](const DspSlot& s) { return s.handle == slotHandle; });
    if (it != channel->dsp.end()) {
        removed = std::move(*it);
        channel->dsp.erase(it);
    }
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
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        setError(kErrHandle);
        return 0;
    }
    DspSlot slot;
    slot.priority = priority;
    slot.proc = proc;
    slot.user = user;
    setError(kOk);
    return insertSlot(*channel, std::move(slot), ObjectType::Dsp);
}

bool channelRemoveDSP(Handle handle, Handle dsp) {
    if (onMixingThread()) {
        return fail(kErrNotAvail);
    }
    DspSlot removed;
    auto& state = layer();
    Lock lock(state.lock);
    return removeSlot(handle, dsp, ObjectType::Dsp, removed);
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
    Channel* channel = state.channel(handle);
    if (channel == nullptr) {
        setError(kErrHandle);
        return 0;
    }
    DspSlot slot;
    slot.priority = priority;
    slot.effect = std::move(effect);
    setError(kOk);
    return insertSlot(*channel, std::move(slot), ObjectType::Fx);
}

bool channelRemoveFX(Handle handle, Handle fx) {
    if (onMixingThread()) {
        return fail(kErrNotAvail);
    }
    DspSlot removed;  // destroyed after the lock is released (declared first)
    auto& state = layer();
    Lock lock(state.lock);
    return removeSlot(handle, fx, ObjectType::Fx, removed);
}

namespace {

BuiltInEffect* findEffect(Handle fx) {
    auto& state = layer();
    Channel* channel = state.ownerOf(fx, ObjectType::Fx);
    if (channel == nullptr) {
        return nullptr;
    }
    for (auto& slot : channel->dsp) {
        if (slot.handle == fx) {
            return slot.effect.get();
        }
    }
    return nullptr;
}

}  // namespace

bool fxSetParameters(Handle fx, const void* params) {
    auto& state = layer();
    Lock lock(state.lock);
    BuiltInEffect* effect = findEffect(fx);
    if (effect == nullptr) {
        return fail(kErrHandle);
    }
    if (params == nullptr) {
        return fail(kErrIllParam);
    }
    return effect->setParameters(params) ? succeed() : fail(kErrIllParam);
}

bool fxGetParameters(Handle fx, void* params) {
    auto& state = layer();
    Lock lock(state.lock);
    BuiltInEffect* effect = findEffect(fx);
    if (effect == nullptr) {
        return fail(kErrHandle);
    }
    if (params == nullptr) {
        return fail(kErrIllParam);
    }
    return effect->getParameters(params) ? succeed() : fail(kErrIllParam);
}

}  // namespace lirevo::audio

// The output device through SDL2: enumeration, opening the device whose callback is the mixing
// thread, pause and resume. UI thread only, except audioCallback (SDL's audio thread).
//
// The callback takes no lock: it reads the published mix view (channel_registry.h) and marks its start
// and end in callbackSeq so that UI-side calls know when it is done with what they retire.

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "audio/audio_layer.h"
#include "audio/channel_registry.h"
#include "audio/mixer.h"
#include "audio/sync_dispatch.h"

namespace lirevo::audio {

namespace {

SDL_AudioDeviceID g_device = 0;

void audioCallback(void* /*user*/, Uint8* stream, int length) {
    markMixingThread();
    auto* mix = reinterpret_cast<float*>(stream);
    const std::size_t frames = static_cast<std::size_t>(length) / (2 * sizeof(float));
    auto& state = layer();
    state.callbackSeq.fetch_add(1, std::memory_order_seq_cst);
    mixOutputs(mix, frames);
    state.callbacks.fetch_add(1, std::memory_order_relaxed);
    state.callbackSeq.fetch_add(1, std::memory_order_seq_cst);
}

// Callback period in frames: the largest power of two not above the update period, 64..16384.
Uint16 callbackFrames(int rate, int updatePeriodMs) {
    const long wanted = std::max(64L, static_cast<long>(rate) * updatePeriodMs / 1000);
    long frames = 64;
    while (frames * 2 <= wanted && frames < 16384) {
        frames *= 2;
    }
    return static_cast<Uint16>(frames);
}

// Brings SDL's audio subsystem up for the duration of a query when the layer has not done so.
class AudioSubsystem {
  public:
    AudioSubsystem() : m_ok(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {}
    ~AudioSubsystem() {
        if (m_ok) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    AudioSubsystem(const AudioSubsystem&) = delete;
    AudioSubsystem& operator=(const AudioSubsystem&) = delete;
    bool ok() const { return m_ok; }

  private:
    bool m_ok;
};

std::string defaultDeviceName() {
    char* name = nullptr;
    SDL_AudioSpec format;
    std::string result;
    if (SDL_GetDefaultAudioInfo(&name, &format, 0) == 0 && name != nullptr) {
        result = name;
    }
    SDL_free(name);
    return result;
}

}  // namespace

bool getDeviceInfo(int index, DeviceInfo& info) {
    AudioSubsystem subsystem;
    if (!subsystem.ok()) {
        return fail(kErrInit);
    }
    const int count = SDL_GetNumAudioDevices(0);
    if (index < 1 || index > count) {
        return fail(kErrDevice);
    }
    const char* name = SDL_GetAudioDeviceName(index - 1, 0);
    if (name == nullptr) {
        return fail(kErrDevice);
    }
    info.name = name;
    info.enabled = true;
    const std::string fallback = defaultDeviceName();
    if (!fallback.empty()) {
        info.isDefault = info.name == fallback;
    } else {
        info.isDefault = index == 1;
    }
    return succeed();
}

void setConfig(const OutputConfig& config) {
    auto& state = layer();
    std::lock_guard lock(state.lock);
    state.config.bufferMs = std::clamp(config.bufferMs, 10, 5000);
    state.config.updatePeriodMs = std::clamp(config.updatePeriodMs, 5, 500);
    setError(kOk);
}

OutputConfig outputConfig() {
    auto& state = layer();
    std::lock_guard lock(state.lock);
    return state.config;
}

bool init(int device, int sampleRate) {
    auto& state = layer();
    OutputConfig config;
    {
        std::lock_guard lock(state.lock);
        if (state.initialized) {
            return fail(kErrAlready);
        }
        config = state.config;
    }
    if (sampleRate < 8000 || sampleRate > 192000) {
        return fail(kErrIllParam);
    }
    if (device != -1 && device < 1) {
        return fail(kErrDevice);
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return fail(kErrInit);
    }
    std::string name;
    if (device > 0) {
        if (device > SDL_GetNumAudioDevices(0) || SDL_GetAudioDeviceName(device - 1, 0) == nullptr) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return fail(kErrDevice);
        }
        name = SDL_GetAudioDeviceName(device - 1, 0);
    }
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = callbackFrames(sampleRate, config.updatePeriodMs);
    want.callback = audioCallback;
    SDL_AudioSpec have;
    // No allowed changes: SDL converts our float stereo at this rate to whatever the device takes.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(device > 0 ? name.c_str() : nullptr, 0, &want, &have, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return fail(kErrInit);
    }
    {
        std::lock_guard lock(state.lock);
        state.initialized = true;
        state.device = device;
        state.deviceRate = have.freq;
    }
    g_device = id;
    startSyncThread();
    SDL_PauseAudioDevice(id, 0);
    return succeed();
}

bool free() {
    auto& state = layer();
    {
        std::lock_guard lock(state.lock);
        if (!state.initialized) {
            return fail(kErrInit);
        }
    }
    // Closing waits for a running callback.
    SDL_CloseAudioDevice(g_device);
    g_device = 0;
    stopSyncThread();
    freeAllChannels();
    {
        std::lock_guard lock(state.lock);
        state.initialized = false;
        state.device = 0;
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return succeed();
}

bool isInitialized() {
    auto& state = layer();
    std::lock_guard lock(state.lock);
    return state.initialized;
}

int currentDevice() {
    auto& state = layer();
    std::lock_guard lock(state.lock);
    return state.initialized ? state.device : 0;
}

bool pauseOutput() {
    if (!isInitialized()) {
        return fail(kErrInit);
    }
    SDL_PauseAudioDevice(g_device, 1);
    return succeed();
}

bool startOutput() {
    if (!isInitialized()) {
        return fail(kErrInit);
    }
    SDL_PauseAudioDevice(g_device, 0);
    return succeed();
}

}  // namespace lirevo::audio

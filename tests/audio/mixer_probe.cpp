#include "mixer_probe.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace lirevo::audio::test {

namespace {

constexpr std::size_t kSlots = std::size_t(1) << 20;

thread_local bool t_inside = false;

SDL_AudioCallback g_callback = nullptr;
std::atomic<double> g_periodUs{0.0};
std::atomic<std::uint64_t> g_count{0};
// Preallocated so the timing adds no allocation to the callback it watches.
std::unique_ptr<std::atomic<std::uint32_t>[]> g_durationsNs(new std::atomic<std::uint32_t>[ kSlots ]);

void timedCallback(void* user, Uint8* stream, int length) {
    t_inside = true;
    const auto start = std::chrono::steady_clock::now();
    g_callback(user, stream, length);
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count();
    t_inside = false;
    // One writer (the mixing thread): the slot is written before the count that publishes it.
    const std::uint64_t slot = g_count.load(std::memory_order_relaxed);
    g_durationsNs[slot % kSlots].store(static_cast<std::uint32_t>(std::min<long long>(ns, UINT32_MAX)),
                                       std::memory_order_relaxed);
    g_count.store(slot + 1, std::memory_order_release);
}

}  // namespace

bool insideMixerCallback() {
    return t_inside;
}

void probeReset() {
    g_count.store(0, std::memory_order_relaxed);
}

std::vector<double> probeDurationsUs() {
    const std::uint64_t count = std::min<std::uint64_t>(g_count.load(std::memory_order_acquire), kSlots);
    std::vector<double> out(count);
    for (std::uint64_t i = 0; i < count; ++i)
        out[i] = g_durationsNs[i].load(std::memory_order_relaxed) / 1000.0;
    return out;
}

double probePeriodUs() {
    return g_periodUs.load();
}

}  // namespace lirevo::audio::test

// The layer's call lands here (this definition is in the executable, so it is the one linked); SDL's
// own is found behind it.
extern "C" SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture,
                                                 const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                                 int allowed_changes) {
    using Open = SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
    static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "SDL_OpenAudioDevice"));
    using namespace lirevo::audio::test;
    SDL_AudioSpec wrapped = *desired;
    if (desired->callback != nullptr) {
        g_callback = desired->callback;
        wrapped.callback = timedCallback;
    }
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id =
        real(device, iscapture, &wrapped, obtained ? obtained : &have, allowed_changes);
    const SDL_AudioSpec& got = obtained ? *obtained : have;
    if (id != 0 && got.freq > 0) g_periodUs.store(1e6 * got.samples / got.freq);
    return id;
}

// Audio benchmarks over the real layer and engine; one measurement per process, printed as one JSON
// line on stdout, so bench/audio/run.sh can interleave them with the reference players and take
// medians.
//
//   audio_bench render <file> decode|tempo <tempo percent>
//       Offline render as fast as it goes: decoding channel (-> SoundTouch tempo stream in decode mode)
//       -> one trivial DSP procedure -> a null sink that pulls with channelGetData.
//   audio_bench first-callback <file> <runs>
//       AudioEngine::openFile to the first mixing callback that carries the new stream, on SDL's dummy
//       driver, `runs` times in one process (the first open is cold, the others warm).
//   audio_bench rss <file> <seconds>
//       Plays the file through the engine and the dummy device for that long, then reports VmHWM.
//
// Single-threaded apart from the layer's own threads; the DSP procedures run on the mixing thread (or
// inside channelGetData for the render) and only touch atomics.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_layer.h"
#include "engine/audio_engine.h"
#include "settings/app_settings.h"
#include "tempo/soundtouch_processor.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace audio = lirevo::audio;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Frames per channelGetData call of the null sink: a typical output period.
constexpr std::size_t kSinkFrames = 4096;

// The trivial DSP stage: counts frames (so the output length can be checked) and keeps one sample, so
// the call cannot be optimised into nothing.
struct CountingDsp {
    std::uint64_t frames = 0;
    float last = 0.0f;
    static void run(audio::Handle, audio::Handle, float* buffer, std::size_t frames, int channels,
                    void* user) {
        auto* self = static_cast<CountingDsp*>(user);
        self->frames += frames;
        if (frames > 0) self->last = buffer[(frames - 1) * static_cast<std::size_t>(channels)];
    }
};

int render(const std::string& path, bool withTempo, float tempoPercent) {
    const auto start = Clock::now();
    const audio::Handle decoder = audio::streamCreateFile(path, audio::kFlagDecode | audio::kFlagFloat);
    if (decoder == 0) {
        std::fprintf(stderr, "cannot open %s: error %d\n", path.c_str(), audio::errorGetCode());
        return 1;
    }
    audio::ChannelInfo info;
    audio::channelGetInfo(decoder, info);
    const double seconds = audio::channelBytes2Seconds(decoder, audio::channelGetLength(decoder));

    audio::Handle sink = decoder;
    // The program's default SoundTouch settings; the processor frees the decoder with its stream.
    const lirevo::SoundTouchSettings st;
    lirevo::SoundTouchProcessor processor(st);
    if (withTempo) {
        processor.setDecodeOutput(true);
        processor.setTempo(tempoPercent);
        sink = processor.createStream(decoder, static_cast<float>(info.freq));
        if (sink == 0) {
            std::fprintf(stderr, "cannot create the tempo stream: error %d\n", audio::errorGetCode());
            audio::streamFree(decoder);
            return 1;
        }
    }
    CountingDsp dsp;
    audio::channelSetDSP(sink, &CountingDsp::run, &dsp, 0);

    std::vector<float> buffer(kSinkFrames * static_cast<std::size_t>(info.channels));
    const std::size_t bytes = buffer.size() * sizeof(float);
    std::uint64_t sinkFrames = 0;
    for (;;) {
        const std::int64_t got = audio::channelGetData(sink, buffer.data(), bytes);
        if (got < 0) break;
        sinkFrames += static_cast<std::uint64_t>(got) / (static_cast<std::uint64_t>(info.channels) * 4);
    }
    if (withTempo) {
        processor.release();
    } else {
        audio::streamFree(sink);
    }
    const double elapsed = secondsSince(start);

    std::printf(
        "{\"kind\":\"render\",\"mode\":\"%s\",\"tempo\":%g,\"seconds\":%.6f,\"audio_seconds\":%.3f,"
        "\"sink_frames\":%llu,\"dsp_frames\":%llu,\"rate\":%d,\"channels\":%d,\"x_realtime\":%.2f}\n",
        withTempo ? "tempo" : "decode", tempoPercent, elapsed, seconds,
        static_cast<unsigned long long>(sinkFrames), static_cast<unsigned long long>(dsp.frames), info.freq,
        info.channels, seconds / elapsed);
    return 0;
}

// The window's part, as far as these measurements need one: it hangs a probe on the output stream
// where the effect chain would go.
struct BenchHost : lirevo::EngineHost {
    std::atomic<Clock::rep> firstCall{0};  // steady-clock ticks of the probe's first call; 0: not yet
    std::atomic<std::uint64_t> frames{0};
    std::vector<std::string> boxes;

    void showMessage(const std::string& text, const std::string&, Box) override { boxes.push_back(text); }
    void speak(const std::string&) override {}
    void attachEffects(audio::Handle output) override {
        firstCall.store(0);
        frames.store(0);
        audio::channelSetDSP(output, &BenchHost::probe, this, 1000000);
    }
    static void probe(audio::Handle, audio::Handle, float*, std::size_t count, int, void* user) {
        auto* self = static_cast<BenchHost*>(user);
        Clock::rep expected = 0;
        self->firstCall.compare_exchange_strong(expected, Clock::now().time_since_epoch().count());
        self->frames.fetch_add(count, std::memory_order_relaxed);
    }
};

struct EngineRig {
    BenchHost host;
    lirevo::AppSettings settings;
    lirevo::AudioEngine engine{host, settings};

    EngineRig() {
        // Syncs run on the thread that noticed them: nothing here needs the UI thread.
        audio::setSyncDispatcher([](std::function<void()> fn) { fn(); });
    }
    bool start() {
        if (engine.initialize()) return true;
        std::fprintf(stderr, "cannot open the output device (SDL_AUDIODRIVER=%s)\n",
                     std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "");
        return false;
    }
    bool open(const std::string& path) {
        if (engine.openFile(path)) return true;
        std::fprintf(stderr, "openFile failed: %s\n", host.boxes.empty() ? "" : host.boxes.back().c_str());
        return false;
    }
};

// Waits up to one callback period and a half at random before each open, so the open does not always
// land at the same phase of the device's callback cycle (a fixed phase would bias the figure).
int firstCallback(const std::string& path, int runs) {
    EngineRig rig;
    if (!rig.start()) return 1;
    const int periodMs = rig.settings.advanced.updatePeriod;
    std::mt19937 random(static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<int> pause(0, periodMs * 3 / 2 * 1000);
    for (int run = 0; run < runs; ++run) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        const auto start = Clock::now();
        if (!rig.open(path)) return 1;
        const double opened = secondsSince(start);
        const auto deadline = start + std::chrono::seconds(5);
        while (rig.host.firstCall.load() == 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const Clock::rep first = rig.host.firstCall.load();
        if (first == 0) {
            std::fprintf(stderr, "no audio callback within 5 s\n");
            return 1;
        }
        const double toCallback =
            std::chrono::duration<double>(Clock::time_point(Clock::duration(first)) - start).count();
        std::printf(
            "{\"kind\":\"first_callback\",\"run\":%d,\"cold\":%s,\"open_ms\":%.3f,\"callback_ms\":%.3f,"
            "\"period_ms\":%d}\n",
            run, run == 0 ? "true" : "false", opened * 1000.0, toCallback * 1000.0, periodMs);
        std::fflush(stdout);
        rig.engine.closeForOpen();
    }
    return 0;
}

std::uint64_t statusKib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::strtoull(line.c_str() + length + 1, nullptr, 10);
        }
    }
    return 0;
}

int peakRss(const std::string& path, double seconds) {
    EngineRig rig;
    if (!rig.start()) return 1;
    if (!rig.open(path)) return 1;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const std::uint64_t hwm = statusKib("VmHWM");
    const std::uint64_t rss = statusKib("VmRSS");
    // How much was played shows that the dummy device ran in real time and the stream was heard.
    const double played = static_cast<double>(rig.host.frames.load()) / rig.engine.state().sourceRate;
    std::printf(
        "{\"kind\":\"rss\",\"vmhwm_kib\":%llu,\"vmrss_kib\":%llu,\"seconds\":%.3f,\"played_seconds\":%.3f}\n",
        static_cast<unsigned long long>(hwm), static_cast<unsigned long long>(rss), seconds, played);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: audio_bench render <file> decode|tempo <tempo percent>\n"
                 "       audio_bench first-callback <file> <runs>\n"
                 "       audio_bench rss <file> <seconds>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    const std::string path = argv[2];
    if (command == "render" && argc == 5) {
        const std::string mode = argv[3];
        if (mode != "decode" && mode != "tempo") return usage();
        return render(path, mode == "tempo", std::strtof(argv[4], nullptr));
    }
    if (command == "first-callback" && argc == 4) return firstCallback(path, std::atoi(argv[3]));
    if (command == "rss" && argc == 4) return peakRss(path, std::strtod(argv[3], nullptr));
    return usage();
}

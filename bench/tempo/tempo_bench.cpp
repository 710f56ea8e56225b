// Throughput of the tempo processors on one recording, in seconds of source per second of wall time
// (the "items" counter: source frames per second). The recording comes from LIREVO_BENCH_WAV.
//
//   Speedy/nonlinear/2x   SpeedyProcessor, NonlinearSpeedup on, tempo +100 %
//   Speedy/plain/2x       the same with NonlinearSpeedup off: plain Sonic behind the same glue
//   RubberBand/R3|R2/+50% RubberBandProcessor, tempo +50 %, each engine
//   RubberBandCli/R3|R2   `rubberband -3|-2 -T1.5 in.wav out.wav`, whole process (wall time)
//
// Each processor case decodes the file through the layer and drains the output stream with
// channelGetData in decode mode, as an offline render would.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_layer.h"
#include "tempo/rubberband_processor.h"
#include "tempo/speedy_processor.h"

extern char** environ;

namespace {

namespace audio = lirevo::audio;

std::string inputPath() {
    const char* path = std::getenv("LIREVO_BENCH_WAV");
    return path ? path : "";
}

// Renders the file through the processor to its end; returns the source length in frames.
std::int64_t renderThrough(lirevo::TempoProcessor& processor, const std::string& path,
                           benchmark::State& state) {
    const audio::Handle source = audio::streamCreateFile(path, audio::kFlagDecode | audio::kFlagFloat);
    if (source == 0) {
        state.SkipWithError("cannot open LIREVO_BENCH_WAV");
        return 0;
    }
    audio::ChannelInfo info;
    audio::channelGetInfo(source, info);
    const std::int64_t frames = audio::channelGetLength(source) / (4 * info.channels);
    const audio::Handle output = processor.createStream(source, static_cast<float>(info.freq));
    std::vector<float> block(4096 * info.channels);
    std::int64_t out = 0;
    while (output != 0) {
        const std::int64_t got = audio::channelGetData(output, block.data(), block.size() * sizeof(float));
        if (got < 0) break;
        out += got;
    }
    benchmark::DoNotOptimize(out);
    processor.release();
    audio::streamFree(source);
    state.counters["out_frames"] = static_cast<double>(out) / (4.0 * info.channels);
    return frames;
}

void Speedy(benchmark::State& state, bool nonlinear) {
    const lirevo::SpeedySettings settings{nonlinear};
    std::int64_t frames = 0;
    for (auto _ : state) {
        lirevo::SpeedyProcessor processor(settings);
        processor.setDecodeOutput(true);
        processor.setTempo(100.0f);
        frames += renderThrough(processor, inputPath(), state);
    }
    state.SetItemsProcessed(frames);
}

void RubberBand(benchmark::State& state, int preset) {
    const lirevo::SignalsmithSettings settings{preset, 0};
    std::int64_t frames = 0;
    for (auto _ : state) {
        lirevo::RubberBandProcessor processor(settings);
        processor.setDecodeOutput(true);
        processor.setTempo(50.0f);
        frames += renderThrough(processor, inputPath(), state);
    }
    state.SetItemsProcessed(frames);
}

void RubberBandCli(benchmark::State& state, const char* engine) {
    const std::string in = inputPath();
    audio::Handle probe = audio::streamCreateFile(in, audio::kFlagDecode | audio::kFlagFloat);
    audio::ChannelInfo info;
    audio::channelGetInfo(probe, info);
    const std::int64_t frames = audio::channelGetLength(probe) / (4 * info.channels);
    audio::streamFree(probe);
    const std::string out = in + ".cli-out.wav";
    std::int64_t total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> args = {"rubberband", engine, "-T1.5", in, out};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Its progress lines would mix with ours: stdout and stderr go to /dev/null.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "rubberband", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            state.SkipWithError("rubberband is not installed (apt-get install rubberband-cli)");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("rubberband failed");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        total += frames;
    }
    unlink(out.c_str());
    state.SetItemsProcessed(total);
}

BENCHMARK_CAPTURE(Speedy, nonlinear_2x, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Speedy, plain_2x, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RubberBand, R3_tempo50, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RubberBandCli, R3_tempo50, "-3")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RubberBand, R2_tempo50, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RubberBandCli, R2_tempo50, "-2")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

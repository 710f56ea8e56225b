// Throughput of the sample procedures on one stereo 44.1 kHz recording, in seconds of audio per
// second of one core (the "items" counter: frames per second), fed in blocks of 1024 frames as the
// mixing thread would. LIREVO_BENCH_DIR holds the fixture made by run.sh: in.f32 / in.wav (the
// recording, raw interleaved float and WAV) and ir.f32 / ir.wav (a 2-second stereo impulse response).
//
//   Ours/convolution_2s       Convolver, mix 50 %, 0 dB
//   Ours/centre_cancel_100    CenterCanceller at +100 %
//   Ours/stereo_width_150     applyStereoWidth at 150 %
//   Ours/chain                the three above one after the other on each block
//   Ffmpeg/<case>             `ffmpeg -threads 1 -filter_threads 1 ... -f null -`, whole process (wall
//                             time): afir (uniform 1024 partitions like ours, and its default 8192),
//                             dialoguenhance (spectral centre extraction), extrastereo (width), anull
//                             (the cost of decoding and starting ffmpeg alone), anull_ir (the same
//                             with the impulse response read too and dropped by anullsink: afir's
//                             null run); long_<case>: the same over the recording read ten times in
//                             one run, where a filter's own time stands clear of the start-up's spread
//   Prep/<case>               what Ours/<case> does before audio flows, real time per preparation:
//                             reading the impulse response file and partitioning it (Convolver::create,
//                             prepare), planning the centre canceller's FFTs; the like-with-like
//                             figure adds it to our time

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/procedures/center_canceller.h"
#include "effects/procedures/convolver.h"
#include "effects/procedures/stereo_width.h"

extern char** environ;

namespace {

constexpr std::size_t kBlock = 1024;

std::string fixture(const char* name) {
    const char* dir = std::getenv("LIREVO_BENCH_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

std::vector<float> readRaw(const std::string& path) {
    std::vector<float> data;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return data;
    std::fseek(file, 0, SEEK_END);
    const long bytes = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    data.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0) / sizeof(float));
    if (std::fread(data.data(), sizeof(float), data.size(), file) != data.size()) data.clear();
    std::fclose(file);
    return data;
}

const std::vector<float>& recording() {
    static const std::vector<float> data = readRaw(fixture("in.f32"));
    return data;
}

// Runs `perBlock(data, frames)` over a fresh copy of the recording for every iteration.
template <typename Setup, typename PerBlock>
void runOurs(benchmark::State& state, Setup&& setup, PerBlock&& perBlock) {
    const std::vector<float>& source = recording();
    if (source.empty()) {
        state.SkipWithError("no fixture: run bench/effects/procedures/run.sh");
        return;
    }
    const std::size_t frames = source.size() / 2;
    std::vector<float> work(source.size());
    std::int64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), source.data(), sizeof(float) * source.size());
        setup();
        state.ResumeTiming();
        for (std::size_t at = 0; at < frames; at += kBlock)
            perBlock(work.data() + 2 * at, std::min(kBlock, frames - at));
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
        total += static_cast<std::int64_t>(frames);
    }
    state.SetItemsProcessed(total);
}

// Reads the impulse response file and partitions it: the convolver's whole preparation but prepare().
std::unique_ptr<lirevo::Convolver> loadConvolver(std::string& error) {
    const std::vector<float> raw = readRaw(fixture("ir.f32"));
    lirevo::ImpulseResponse ir;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        ir.left.push_back(raw[i]);
        ir.right.push_back(raw[i + 1]);
    }
    return lirevo::Convolver::create(ir, error);
}

std::unique_ptr<lirevo::Convolver> makeConvolver(benchmark::State& state) {
    std::string error;
    auto convolver = loadConvolver(error);
    if (!convolver)
        state.SkipWithError(("no impulse response: " + error).c_str());
    else
        state.counters["partitions"] = convolver->partitions();
    return convolver;
}

void Convolution(benchmark::State& state) {
    auto convolver = makeConvolver(state);
    if (!convolver) return;
    runOurs(
        state, [&] { convolver->prepare(44100); },
        [&](float* data, std::size_t frames) { convolver->process(data, frames, 2, 0.5f, 0.0f); });
}

void CentreCancel(benchmark::State& state) {
    lirevo::CenterCanceller canceller;
    runOurs(
        state, [&] { canceller.reset(); },
        [&](float* data, std::size_t frames) { canceller.process(data, frames, 2, 1.0f); });
}

void StereoWidth(benchmark::State& state) {
    runOurs(
        state, [] {},
        [](float* data, std::size_t frames) { lirevo::applyStereoWidth(data, frames, 2, 1.5f); });
}

void Chain(benchmark::State& state) {
    auto convolver = makeConvolver(state);
    if (!convolver) return;
    lirevo::CenterCanceller canceller;
    runOurs(
        state,
        [&] {
            convolver->prepare(44100);
            canceller.reset();
        },
        [&](float* data, std::size_t frames) {
            lirevo::applyStereoWidth(data, frames, 2, 1.5f);
            canceller.process(data, frames, 2, 1.0f);
            convolver->process(data, frames, 2, 0.5f, 0.0f);
        });
}

// The preparations, each iteration from nothing: what the program does when the effect is switched on.
void PrepConvolution(benchmark::State& state) {
    for (auto _ : state) {
        std::string error;
        auto convolver = loadConvolver(error);
        if (!convolver) {
            state.SkipWithError(("no impulse response: " + error).c_str());
            break;
        }
        convolver->prepare(44100);
        benchmark::DoNotOptimize(convolver.get());
    }
}

void PrepCentreCancel(benchmark::State& state) {
    for (auto _ : state) {
        auto canceller = std::make_unique<lirevo::CenterCanceller>();
        canceller->reset();
        benchmark::DoNotOptimize(canceller.get());
    }
}

void PrepChain(benchmark::State& state) {
    for (auto _ : state) {
        std::string error;
        auto convolver = loadConvolver(error);
        if (!convolver) {
            state.SkipWithError(("no impulse response: " + error).c_str());
            break;
        }
        convolver->prepare(44100);
        auto canceller = std::make_unique<lirevo::CenterCanceller>();
        canceller->reset();
        benchmark::DoNotOptimize(convolver.get());
        benchmark::DoNotOptimize(canceller.get());
    }
}

// The CPU seconds (user + system) a finished child used: on a shared machine the wall time also holds
// the time it waited for a core, which the in-process figures of our side do not.
double cpuSeconds(const rusage& usage) {
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One whole ffmpeg run per iteration, single-threaded, output discarded.
void Ffmpeg(benchmark::State& state, const char* graph, bool withIr, int loops = 1) {
    const std::vector<float>& source = recording();
    if (source.empty()) {
        state.SkipWithError("no fixture: run bench/effects/procedures/run.sh");
        return;
    }
    std::vector<std::string> args = {"ffmpeg",
                                     "-nostdin",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-threads",
                                     "1",
                                     "-filter_threads",
                                     "1",
                                     "-stream_loop",
                                     std::to_string(loops - 1),
                                     "-i",
                                     fixture("in.wav")};
    if (withIr) {
        args.insert(args.end(), {"-i", fixture("ir.wav"), "-filter_complex", graph});
    } else {
        args.insert(args.end(), {"-af", graph});
    }
    args.insert(args.end(), {"-f", "null", "-"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::int64_t total = 0;
    double childCpu = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            state.SkipWithError("ffmpeg is not installed");
            break;
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        childCpu += cpuSeconds(usage);
        total += static_cast<std::int64_t>(source.size() / 2) * loops;
    }
    state.SetItemsProcessed(total);
    state.counters["child_cpu_s"] = benchmark::Counter(childCpu, benchmark::Counter::kAvgIterations);
    state.counters["loops"] = loops;
}

BENCHMARK(Convolution)->Name("Ours/convolution_2s")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ffmpeg, afir_1024, "[0:a][1:a]afir=dry=1:wet=1:gtype=none:maxir=20:minp=1024:maxp=1024",
                  true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ffmpeg, afir_default, "[0:a][1:a]afir=dry=1:wet=1:gtype=none:maxir=20", true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CentreCancel)->Name("Ours/centre_cancel_100")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ffmpeg, dialoguenhance, "dialoguenhance=original=0:enhance=0", false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StereoWidth)->Name("Ours/stereo_width_150")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ffmpeg, extrastereo, "extrastereo=m=1.5:c=0", false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ffmpeg, anull, "anull", false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Chain)->Name("Ours/chain")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ffmpeg, anull_ir, "[0:a]anull;[1:a]anullsink", true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// The ffmpeg cases again over the recording read kLongLoops times in one run (-stream_loop; the impulse
// response once), so that a filter's own time stands clear of ffmpeg's start-up and its spread.
constexpr int kLongLoops = 10;
BENCHMARK_CAPTURE(Ffmpeg, long_afir_1024,
                  "[0:a][1:a]afir=dry=1:wet=1:gtype=none:maxir=20:minp=1024:maxp=1024", true, kLongLoops)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ffmpeg, long_afir_default, "[0:a][1:a]afir=dry=1:wet=1:gtype=none:maxir=20", true,
                  kLongLoops)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ffmpeg, long_dialoguenhance, "dialoguenhance=original=0:enhance=0", false, kLongLoops)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ffmpeg, long_extrastereo, "extrastereo=m=1.5:c=0", false, kLongLoops)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ffmpeg, long_anull, "anull", false, kLongLoops)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ffmpeg, long_anull_ir, "[0:a]anull;[1:a]anullsink", true, kLongLoops)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PrepConvolution)->Name("Prep/convolution_2s")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PrepCentreCancel)->Name("Prep/centre_cancel_100")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PrepChain)->Name("Prep/chain")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

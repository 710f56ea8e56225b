// Throughput of the built-in effects against the nearest reference tools, in seconds of audio per
// second of wall time (the "items" counter counts frames). The recording (stereo 16-bit WAV) comes from
// LIREVO_BENCH_WAV.
//
//   Ours/<effect>      the effect alone over the whole recording, 1024 frames per call, as the mixing
//                      thread would feed it (each block is copied from the decoded recording first)
//   Ref/<effect>       the reference tool as a whole process on the same file (wall time; includes
//                      its start-up and reading the WAV):
//                        reverbs     sox --single-threaded in.wav -n reverb
//                        echo        ffmpeg -af aecho
//                        EQ          ffmpeg -af equalizer x 3 (our side adds the preamp)
//                        compressor  ffmpeg -af acompressor
//   Ref/ffmpeg_copy, Ref/sox_copy   the tools reading the file and writing nothing, for scale
//   Long/<reference>   the references and null runs reading the file kLongLoops times in one run
//                      (ffmpeg -stream_loop, sox given the file that many times): their difference is
//                      the filter's own time, clear of the start-up's spread
//   Ref/ffmpeg_anull   ffmpeg with `-af anull` to the same null output: the null run taken off the
//                      ffmpeg references (start-up, decoding the WAV, the filter graph)
//   Ref/sox_null       sox in.wav -n vol 1: the null run of the sox references (sox_copy reads nothing)
//   Prep/<effect>      what Ours/<effect> does before its timed loop: construct the effect, prepare it
//                      for the rate and set its parameters (real time per preparation), so the
//                      like-with-like figure counts it

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "effects/builtin/compressor.h"
#include "effects/builtin/dx_reverb.h"
#include "effects/builtin/echo.h"
#include "effects/builtin/freeverb.h"
#include "effects/builtin/gain_stage.h"
#include "effects/builtin/i3dl2_reverb.h"
#include "effects/builtin/peaking_eq.h"

extern char** environ;

namespace {

constexpr std::size_t kBlock = 1024;
// How many times the Long/ references read the file in one run.
constexpr int kLongLoops = 10;

constexpr const char* kEcho = "aecho=0.7:0.3:300:0.4";
constexpr const char* kEqualizer =
    "equalizer=f=50:t=o:w=2.5:g=6,equalizer=f=1000:t=o:w=2.5:g=-3,equalizer=f=12000:t=o:w=2.5:g=3";
constexpr const char* kCompressor = "acompressor=threshold=0.1:ratio=4:attack=20:release=200";

struct Recording {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

std::string inputPath() {
    const char* path = std::getenv("LIREVO_BENCH_WAV");
    return path ? path : "";
}

std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

// A 16-bit PCM WAV, chunk by chunk; an empty recording for anything else.
Recording loadWav(const std::string& path) {
    Recording rec;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return rec;
    int bits = 0;
    for (std::size_t pos = 12; pos + 8 <= bytes.size();) {
        const std::uint32_t size = le32(&bytes[pos + 4]);
        const unsigned char* body = &bytes[pos + 8];
        if (pos + 8 + size > bytes.size()) break;
        if (std::memcmp(&bytes[pos], "fmt ", 4) == 0 && size >= 16) {
            rec.channels = body[2] | (body[3] << 8);
            rec.rate = static_cast<int>(le32(body + 4));
            bits = body[14] | (body[15] << 8);
        } else if (std::memcmp(&bytes[pos], "data", 4) == 0 && bits == 16) {
            rec.samples.resize(size / 2);
            for (std::size_t i = 0; i < rec.samples.size(); ++i)
                rec.samples[i] = static_cast<std::int16_t>(body[2 * i] | (body[2 * i + 1] << 8)) / 32768.0f;
        }
        pos += 8 + size + (size & 1);
    }
    if (bits != 16) rec.samples.clear();
    return rec;
}

const Recording& recording() {
    static const Recording rec = loadWav(inputPath());
    return rec;
}

// Runs `process(block, frames)` over the whole recording per iteration.
template <class Process>
void runOurs(benchmark::State& state, Process&& process) {
    const Recording& rec = recording();
    if (rec.frames() == 0) {
        state.SkipWithError("LIREVO_BENCH_WAV is not a 16-bit WAV");
        return;
    }
    std::vector<float> block(kBlock * rec.channels);
    std::int64_t frames = 0;
    for (auto _ : state) {
        for (std::size_t start = 0; start < rec.frames(); start += kBlock) {
            const std::size_t n = std::min(kBlock, rec.frames() - start);
            std::memcpy(block.data(), rec.samples.data() + start * rec.channels,
                        n * rec.channels * sizeof(float));
            process(block.data(), n);
            benchmark::DoNotOptimize(block.data());
        }
        frames += static_cast<std::int64_t>(rec.frames());
    }
    state.SetItemsProcessed(frames);
}

template <class Effect, class Params>
void OursSingle(benchmark::State& state, Params params) {
    const Recording& rec = recording();
    Effect effect;
    effect.prepare(rec.rate, rec.channels);
    effect.setParameters(params);
    runOurs(state, [&](float* p, std::size_t n) { effect.process(p, n, rec.channels, rec.rate); });
}

// The preamp and the three bands the reference's three equalizer filters stand against.
struct EqSet {
    lirevo::GainStage preamp;
    lirevo::PeakingEq bass, mid, treble;

    void prepare(int rate, int channels) {
        preamp.prepare(rate, channels);
        preamp.setParameters({0.708f});  // -3 dB
        bass.prepare(rate, channels);
        bass.setParameters({0, 2.5f, 0.0f, 50.0f, 6.0f});
        mid.prepare(rate, channels);
        mid.setParameters({0, 2.5f, 0.0f, 1000.0f, -3.0f});
        treble.prepare(rate, channels);
        treble.setParameters({0, 2.5f, 0.0f, 12000.0f, 3.0f});
    }
};

void OursEq(benchmark::State& state) {
    const Recording& rec = recording();
    EqSet eq;
    eq.prepare(rec.rate, rec.channels);
    runOurs(state, [&](float* p, std::size_t n) {
        eq.preamp.process(p, n, rec.channels, rec.rate);
        eq.bass.process(p, n, rec.channels, rec.rate);
        eq.mid.process(p, n, rec.channels, rec.rate);
        eq.treble.process(p, n, rec.channels, rec.rate);
    });
}

// The preparation alone, each iteration a fresh effect (its buffers allocated and cleared anew).
template <class Effect, class Params>
void PrepSingle(benchmark::State& state, Params params) {
    const Recording& rec = recording();
    if (rec.frames() == 0) {
        state.SkipWithError("LIREVO_BENCH_WAV is not a 16-bit WAV");
        return;
    }
    for (auto _ : state) {
        auto effect = std::make_unique<Effect>();
        effect->prepare(rec.rate, rec.channels);
        effect->setParameters(params);
        benchmark::DoNotOptimize(effect.get());
    }
}

void PrepEq(benchmark::State& state) {
    const Recording& rec = recording();
    if (rec.frames() == 0) {
        state.SkipWithError("LIREVO_BENCH_WAV is not a 16-bit WAV");
        return;
    }
    for (auto _ : state) {
        auto eq = std::make_unique<EqSet>();
        eq->prepare(rec.rate, rec.channels);
        benchmark::DoNotOptimize(eq.get());
    }
}

// The CPU seconds (user + system) a finished child used: on a shared machine the wall time also holds
// the time it waited for a core, which the in-process figures of our side do not.
double cpuSeconds(const rusage& usage) {
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One run of a reference tool, output and errors to /dev/null, timed as a whole process.
void Tool(benchmark::State& state, std::vector<std::string> args, int loops) {
    const Recording& rec = recording();
    std::string in = inputPath();
    std::int64_t frames = 0;
    double childCpu = 0.0;
    for (auto _ : state) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a == "@IN" ? in.data() : a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            state.SkipWithError("the reference tool is not installed");
            break;
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        const auto end = std::chrono::steady_clock::now();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the reference tool failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        childCpu += cpuSeconds(usage);
        frames += static_cast<std::int64_t>(rec.frames()) * loops;
    }
    state.SetItemsProcessed(frames);
    state.counters["child_cpu_s"] = benchmark::Counter(childCpu, benchmark::Counter::kAvgIterations);
    state.counters["loops"] = loops;
}

// `loops` > 1 reads the file that many times over in one run (one stream, as if the file were that long).
std::vector<std::string> ffmpeg(const std::string& filter, int loops = 1) {
    std::vector<std::string> args{"ffmpeg",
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
                                  "@IN"};
    if (!filter.empty()) {
        args.push_back("-af");
        args.push_back(filter);
    }
    for (const char* a : {"-f", "null", "-"}) args.push_back(a);
    return args;
}

// sox concatenates its inputs, so `loops` copies of the file make one longer stream. `effect` empty is
// the old copy case, which reads nothing at all: with a null output and no effect sox stops at once.
// "vol 1" is sox's null run: it drops the effect ("has no effect in this configuration") and reads,
// decodes and passes every sample to the null output.
std::vector<std::string> sox(const char* effect, int loops = 1) {
    std::vector<std::string> args{"sox", "--single-threaded", "-q"};
    for (int i = 0; i < loops; ++i) args.push_back("@IN");
    args.push_back("-n");
    for (const char* word = effect; *word;) {
        const char* end = std::strchr(word, ' ');
        args.emplace_back(word, end ? end : word + std::strlen(word));
        word = end ? end + 1 : word + std::strlen(word);
    }
    return args;
}

void registerAll() {
    using namespace lirevo;
    auto ours = [](const char* name, auto fn) {
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->MinTime(1.0);
    };
    ours("Ours/freeverb", [](benchmark::State& s) { OursSingle<Freeverb>(s, FreeverbParams{}); });
    ours("Ours/dx_reverb", [](benchmark::State& s) { OursSingle<DxReverb>(s, DxReverbParams{}); });
    ours("Ours/i3dl2_reverb", [](benchmark::State& s) { OursSingle<I3dl2Reverb>(s, I3dl2ReverbParams{}); });
    ours("Ours/echo", [](benchmark::State& s) { OursSingle<Echo>(s, EchoParams{}); });
    ours("Ours/eq", OursEq);
    ours("Ours/compressor", [](benchmark::State& s) { OursSingle<Compressor>(s, CompressorParams{}); });

    auto prep = [](const char* name, auto fn) {
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond)->UseRealTime();
    };
    prep("Prep/freeverb", [](benchmark::State& s) { PrepSingle<Freeverb>(s, FreeverbParams{}); });
    prep("Prep/dx_reverb", [](benchmark::State& s) { PrepSingle<DxReverb>(s, DxReverbParams{}); });
    prep("Prep/i3dl2_reverb", [](benchmark::State& s) { PrepSingle<I3dl2Reverb>(s, I3dl2ReverbParams{}); });
    prep("Prep/echo", [](benchmark::State& s) { PrepSingle<Echo>(s, EchoParams{}); });
    prep("Prep/eq", PrepEq);
    prep("Prep/compressor", [](benchmark::State& s) { PrepSingle<Compressor>(s, CompressorParams{}); });

    auto tool = [](const char* name, std::vector<std::string> args, int loops = 1) {
        benchmark::RegisterBenchmark(name, [args, loops](benchmark::State& s) { Tool(s, args, loops); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    };
    tool("Ref/sox_reverb", sox("reverb"));
    tool("Ref/ffmpeg_aecho", ffmpeg(kEcho));
    tool("Ref/ffmpeg_equalizer", ffmpeg(kEqualizer));
    tool("Ref/ffmpeg_acompressor", ffmpeg(kCompressor));
    tool("Ref/ffmpeg_copy", ffmpeg(""));
    tool("Ref/sox_copy", sox(""));
    tool("Ref/ffmpeg_anull", ffmpeg("anull"));
    tool("Ref/sox_null", sox("vol 1"));

    // The same references and null runs over the file read kLongLoops times in one run, so that a
    // filter's own time stands clear of the tool's start-up and its spread.
    tool("Long/sox_reverb", sox("reverb", kLongLoops), kLongLoops);
    tool("Long/ffmpeg_aecho", ffmpeg(kEcho, kLongLoops), kLongLoops);
    tool("Long/ffmpeg_equalizer", ffmpeg(kEqualizer, kLongLoops), kLongLoops);
    tool("Long/ffmpeg_acompressor", ffmpeg(kCompressor, kLongLoops), kLongLoops);
    tool("Long/sox_null", sox("vol 1", kLongLoops), kLongLoops);
    tool("Long/ffmpeg_anull", ffmpeg("anull", kLongLoops), kLongLoops);
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

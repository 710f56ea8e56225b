// The whole effect chain switched on (a reverb, echo, EQ, compressor, stereo width, centre cancel,
// convolution with a 2-second response, 3D audio in surround mode) on a real layer channel, pulled in
// blocks of 1024 frames as the mixing thread does. Reports x real time; run with run.sh.
// ChainPrep times what switching the same chain on costs before audio flows (constructing the chain,
// loading and partitioning the impulse response, attaching every effect, which loads the SOFA file for
// 3D audio, and the first block, which builds the speakers' filters), so the figure can count it.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "audio/audio_layer.h"
#include "audio/wav_writer.h"
#include "effects/effect_chain.h"
#include "settings/app_settings.h"

namespace lirevo {
namespace {

constexpr int kRate = 44100;
constexpr std::size_t kBlock = 1024;

// Stereo noise and tones, generated once; the pull stream loops over it.
struct Source {
    std::vector<float> samples;
    std::size_t at = 0;
};

std::size_t sourceProc(audio::Handle, float* buffer, std::size_t frames, void* user) {
    auto* s = static_cast<Source*>(user);
    for (std::size_t i = 0; i < frames * 2; ++i) {
        buffer[i] = s->samples[s->at];
        s->at = (s->at + 1) % s->samples.size();
    }
    return frames;
}

// A 2-second stereo impulse response of exponentially decaying noise, as a 16-bit WAV.
std::string writeImpulse() {
    const auto path = std::filesystem::temp_directory_path() /
                      ("lirevo-chain-bench-ir-" + std::to_string(::getpid()) + ".wav");
    std::vector<float> samples(static_cast<std::size_t>(2 * kRate) * 2);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * std::exp(-3.0f * static_cast<float>(i / 2) / kRate) * noise(random);
    writeWav16(path.string(), kRate, 2, samples);
    return path.string();
}

Source makeSource() {
    Source source;
    source.samples.resize(static_cast<std::size_t>(kRate) * 10 * 2);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    for (std::size_t i = 0; i < source.samples.size(); ++i) {
        const double t = static_cast<double>(i / 2) / kRate;
        source.samples[i] =
            static_cast<float>(0.3 * std::sin(2 * M_PI * (i % 2 ? 330 : 220) * t)) + noise(random);
    }
    return source;
}

// Every effect of the chain on, with the given reverb algorithm.
void configure(EffectParamStore& params, AppSettings& settings, int reverb) {
    params.store(26, 150.0f);                 // Stereo Width
    params.store(27, 100.0f);                 // Center Cancel
    params.store(param::kSpatialMode, 1.0f);  // surround
    params.store(param::kEqBass, 6.0f);
    settings.effects.reverbAlgorithm = reverb;
    DspEffectsSettings& d = settings.dspEffects;
    d.echo = d.eq = d.compressor = d.stereoWidth = d.centerCancel = d.convolution = d.spatialAudio = true;
}

void WholeChain(benchmark::State& state) {
    const int reverb = static_cast<int>(state.range(0));
    Source source = makeSource();
    const audio::Handle stream =
        audio::streamCreate(kRate, 2, audio::kFlagDecode | audio::kFlagFloat, &sourceProc, &source);

    EffectParamStore params;
    AppSettings settings;
    configure(params, settings, reverb);
    EffectChain chain(params, settings, [&](const std::string& text, const std::string&) {
        state.SkipWithError(text.c_str());
    });
    std::string error;
    const std::string ir = writeImpulse();
    if (!chain.loadImpulseResponse(ir, error)) state.SkipWithError(error.c_str());
    std::filesystem::remove(ir);
    chain.attach(stream);

    std::vector<float> block(kBlock * 2);
    std::size_t frames = 0;
    for (auto _ : state) {
        audio::channelGetData(stream, block.data(), block.size() * sizeof(float));
        benchmark::DoNotOptimize(block.data());
        frames += kBlock;
    }
    chain.detach();
    audio::streamFree(stream);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(WholeChain)->Arg(1)->Arg(2)->Arg(3)->ArgName("reverb")->MinTime(3.0)->UseRealTime();

// Each iteration switches the whole chain on from nothing on the same channel; the impulse response
// file is written once, and taking the chain down again is not timed.
void ChainPrep(benchmark::State& state) {
    const int reverb = static_cast<int>(state.range(0));
    Source source = makeSource();
    const audio::Handle stream =
        audio::streamCreate(kRate, 2, audio::kFlagDecode | audio::kFlagFloat, &sourceProc, &source);
    EffectParamStore params;
    const std::string ir = writeImpulse();
    std::vector<float> block(kBlock * 2);
    for (auto _ : state) {
        AppSettings settings;
        configure(params, settings, reverb);
        const auto start = std::chrono::steady_clock::now();
        auto chain = std::make_unique<EffectChain>(
            params, settings,
            [&](const std::string& text, const std::string&) { state.SkipWithError(text.c_str()); });
        std::string error;
        if (!chain->loadImpulseResponse(ir, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        chain->attach(stream);
        audio::channelGetData(stream, block.data(), block.size() * sizeof(float));
        benchmark::DoNotOptimize(block.data());
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        chain.reset();
    }
    std::filesystem::remove(ir);
    audio::streamFree(stream);
}
BENCHMARK(ChainPrep)->Arg(1)->Arg(2)->Arg(3)->ArgName("reverb")->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
}  // namespace lirevo

BENCHMARK_MAIN();

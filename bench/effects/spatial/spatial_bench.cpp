// Throughput of the 3D audio renderer on one recording, as source frames per second (the "items"
// counter; divide by the rate for x real time). The recording is raw interleaved stereo float32 at
// 44.1 kHz from LIREVO_BENCH_F32; it is played through the renderer in buffers of 1024 frames, the
// mixing thread's usual size.
//
//   Spatial/binaural          two virtual speakers, fixed parameters
//   Spatial/surround          the 5.1 up-mix with the rear centre speaker
//   Spatial/surround_norear   the same without it
//   Spatial/surround_moving   the rotation changes with every buffer: new filters and a crossfade each
//                             time, the worst case a user sweeping the rotation can cause
//   Prep/binaural, Prep/surround   what switching the effect on costs before audio flows, real time per
//                             preparation: a new renderer, loading the SOFA file (prepare: read, checked,
//                             resampled where its rate differs), and the first buffer, which builds the
//                             speakers' filters (it renders that one buffer too: 1024 frames, a 2600th of the
//                             file)

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "effects/spatial/spatial_renderer.h"

namespace {

constexpr int kRate = 44100;
constexpr std::size_t kBuffer = 1024;

const std::vector<float>& recording() {
    static const std::vector<float> samples = [] {
        std::vector<float> v;
        const char* path = std::getenv("LIREVO_BENCH_F32");
        if (!path) return v;
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) return v;
        const auto bytes = static_cast<std::size_t>(in.tellg());
        v.resize(bytes / sizeof(float) / 2 * 2);
        in.seekg(0);
        in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
        return v;
    }();
    return samples;
}

void Spatial(benchmark::State& state, bool surround, bool rearCenter, bool moving) {
    const std::vector<float>& source = recording();
    if (source.empty()) {
        state.SkipWithError("set LIREVO_BENCH_F32 to a raw stereo float32 file");
        return;
    }
    lirevo::SpatialRenderer renderer;
    renderer.setSurround(surround);
    renderer.setRearCenter(rearCenter);
    if (!renderer.prepare(kRate)) {
        state.SkipWithError(renderer.lastError().c_str());
        return;
    }
    std::vector<float> work(source.size());
    const std::size_t frames = source.size() / 2;
    lirevo::SpatialParams params;
    std::int64_t done = 0;
    for (auto _ : state) {
        state.PauseTiming();
        work = source;
        state.ResumeTiming();
        for (std::size_t at = 0; at < frames; at += kBuffer) {
            if (moving) params.rotation = static_cast<float>((at / kBuffer) % 72) * 5.0f - 180.0f;
            renderer.process(work.data() + at * 2, std::min(kBuffer, frames - at), 2, params);
        }
        benchmark::DoNotOptimize(work.data());
        done += static_cast<std::int64_t>(frames);
    }
    state.SetItemsProcessed(done);
}

void Prep(benchmark::State& state, bool surround) {
    std::vector<float> buffer(kBuffer * 2, 0.0f);
    const lirevo::SpatialParams params;
    for (auto _ : state) {
        auto renderer = std::make_unique<lirevo::SpatialRenderer>();
        renderer->setSurround(surround);
        if (!renderer->prepare(kRate)) {
            state.SkipWithError(renderer->lastError().c_str());
            break;
        }
        renderer->process(buffer.data(), kBuffer, 2, params);
        benchmark::DoNotOptimize(buffer.data());
    }
}

BENCHMARK_CAPTURE(Spatial, binaural, false, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Spatial, surround, true, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Spatial, surround_norear, true, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Spatial, surround_moving, true, true, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Prep, binaural, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Prep, surround, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

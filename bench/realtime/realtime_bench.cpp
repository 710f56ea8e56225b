// The mixing callback's own time while it plays a FLAC file through the whole effect chain, read by a
// source slowed to 50 ms per read, with a UI-side thread making 200 calls a second (position and
// status reads, seeks, volume, effect values). Every callback is timed from outside the layer
// (tests/audio/mixer_probe.cpp wraps the callback SDL is given), so the same source builds against an
// older layer too (-DLIREVO_BENCH_BEFORE leaves out what only the new layer reports).
//
// Usage: realtime_bench --file F.flac [--seconds 60] [--period-ms 100] [--delay-ms 50] [--rate 200]
//                       [--seek-every 40]   (one call in this many is a seek)
// Prints one line of key=value pairs; percentages are of the callback period.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_layer.h"
#include "audio/mixer_probe.h"
#include "audio/realtime_fixtures.h"
#ifndef LIREVO_BENCH_BEFORE
#include "audio/channel_registry.h"
#endif

using namespace lirevo::audio;
using namespace std::chrono;

namespace {

double arg(int argc, char** argv, const char* name, double fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atof(argv[i + 1]);
    return fallback;
}

std::string argText(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return {};
}

double quantile(const std::vector<double>& sorted, double q) {
    return sorted.empty() ? 0.0
                          : sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    const std::string file = argText(argc, argv, "--file");
    const double seconds = arg(argc, argv, "--seconds", 60);
    const int periodMs = static_cast<int>(arg(argc, argv, "--period-ms", 100));
    const auto delay = milliseconds(static_cast<int>(arg(argc, argv, "--delay-ms", 50)));
    const double rate = arg(argc, argv, "--rate", 200);
    const int seekEvery = static_cast<int>(arg(argc, argv, "--seek-every", 40));
    if (file.empty()) {
        std::fprintf(stderr, "usage: realtime_bench --file F.flac [--seconds 60] [--period-ms 100]\n");
        return 2;
    }
    const std::string dir = (std::filesystem::temp_directory_path() / "lirevo-realtime-bench").string();
    std::filesystem::create_directories(dir);

    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setConfig({500, periodMs});
    if (!init(-1)) {
        std::fprintf(stderr, "init failed: %d\n", errorGetCode());
        return 1;
    }
    SourceResult opened = openFileSource(file, {});
    if (!opened.source) {
        std::fprintf(stderr, "cannot open %s: %d\n", file.c_str(), opened.error);
        return 1;
    }
    const double length = opened.source->info().lengthSeconds;
    const Handle channel = streamCreateFromSource(
        std::make_unique<test::SlowSource>(std::move(opened.source), delay), kFlagFloat);
    test::TestChain chain(dir);
    const std::vector<std::string> running = chain.attach(channel);
    channelPlay(channel);
    std::this_thread::sleep_for(milliseconds(300));

#ifndef LIREVO_BENCH_BEFORE
    const std::uint64_t shortBefore = layer().shortBlocks.load();
    const std::uint64_t skipsBefore = layer().claimSkips.load();
#endif
    test::probeReset();
    const auto start = steady_clock::now();
    const auto end = start + duration<double>(seconds);
    const auto step = duration_cast<steady_clock::duration>(duration<double>(1.0 / rate));
    auto next = start;
    int calls = 0;
    int failures = 0;
    int seeks = 0;
    while (steady_clock::now() < end) {
        const bool seek = calls % seekEvery == seekEvery - 1;
        failures += test::uiStep(channel, &chain, calls, std::max(1.0, length - 5.0), seekEvery) ? 0 : 1;
        seeks += seek ? 1 : 0;
        ++calls;
        // Paced to the rate on average: after a seek that waited for the reader the calls catch up.
        next += step;
        std::this_thread::sleep_until(next);
    }
    const double elapsed = duration<double>(steady_clock::now() - start).count();
    std::vector<double> durations = test::probeDurationsUs();
    const double period = test::probePeriodUs();
#ifndef LIREVO_BENCH_BEFORE
    const unsigned long long shortBlocks = layer().shortBlocks.load() - shortBefore;
    const unsigned long long claimSkips = layer().claimSkips.load() - skipsBefore;
#endif
    chain.detach();
    streamFree(channel);
    free();

    std::sort(durations.begin(), durations.end());
    const auto pct = [&](double us) { return 100.0 * us / period; };
    const auto late = std::count_if(durations.begin(), durations.end(), [&](double d) { return d > period; });
    std::printf("period_us=%.0f callbacks=%zu p50=%.2f p90=%.2f p99=%.2f p999=%.2f worst=%.2f late=%lld",
                period, durations.size(), pct(quantile(durations, 0.5)), pct(quantile(durations, 0.9)),
                pct(quantile(durations, 0.99)), pct(quantile(durations, 0.999)),
                pct(durations.empty() ? 0.0 : durations.back()), static_cast<long long>(late));
#ifndef LIREVO_BENCH_BEFORE
    std::printf(" short=%llu claim_skips=%llu", shortBlocks, claimSkips);
#endif
    std::printf(" ui_calls_per_s=%.0f seeks_per_s=%.1f ui_failures=%d effects=%zu\n", calls / elapsed,
                seeks / elapsed, failures, running.size());
    std::fprintf(stderr, "effects running:");
    for (const auto& name : running) std::fprintf(stderr, " %s;", name.c_str());
    std::fprintf(stderr, "\n");
    return 0;
}

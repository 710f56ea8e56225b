// speechd_say <text> [timeout-ms]: says the text with interrupt through the real speech-dispatcher
// driver and waits until the worker has delivered it. Exit 0 delivered, 2 unavailable, 3 not delivered
// in time. Used by speechd_driver_test.py against a private server.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "lsan_suppressions.inc"
#include "speech/speech_dispatcher_linux.h"

// Returns 64 for bad usage. The timeout defaults to 10000 ms, and one deadline covers both
// detection and delivery.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: speechd_say <text> [timeout-ms]\n");
        return 64;
    }
    const std::string text = argv[1];
    const auto timeout = std::chrono::milliseconds(argc > 2 ? std::atoi(argv[2]) : 10000);
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    lirevo::SpeechDispatcherDriver driver;
    const auto started = std::chrono::steady_clock::now();
    // The first isAvailable is timed on its own and printed, then detection is polled every 50 ms
    // until the deadline.
    bool available = driver.isAvailable();
    const auto firstWait = std::chrono::steady_clock::now() - started;
    std::printf(
        "first isAvailable: %s after %lld ms\n", available ? "yes" : "no",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(firstWait).count()));
    while (!available && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        available = driver.isAvailable();
    }
    if (!available) return 2;

    const auto sayStart = std::chrono::steady_clock::now();
    // The say duration is printed in microseconds to show that queueing does not wait on the
    // server.
    const bool queued = driver.say(text, true);
    const auto sayTime = std::chrono::steady_clock::now() - sayStart;
    std::printf(
        "say: %s in %lld us\n", queued ? "queued" : "refused",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(sayTime).count()));
    if (!queued) return 2;
    // Whatever time is left bounds waitIdle, clamped at zero if detection used it all. The exit
    // code depends on the delivered counter, not on waitIdle's result.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    driver.waitIdle(std::max(left, std::chrono::milliseconds(0)));
    const auto c = driver.counters();
    std::printf("connects %llu, delivered %llu, failed %llu\n", static_cast<unsigned long long>(c.connects),
                static_cast<unsigned long long>(c.delivered), static_cast<unsigned long long>(c.failed));
    return c.delivered >= 1 ? 0 : 3;
}

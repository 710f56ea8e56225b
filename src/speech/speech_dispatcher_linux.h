#pragma once
// Speech through speech-dispatcher (libspeechd), the speech service Orca uses.
//
// speech-dispatcher has been seen to block a client for minutes (for instance when it has no audio
// device), so the UI thread never calls libspeechd. The connection belongs to a worker thread of this
// driver: say and stop only queue a request and return at once; the worker connects (autospawning the
// server when none runs), performs the calls and notices failures. After a failure the driver reports
// itself unavailable, and it reconnects on demand no more often than every retryInterval.
//
// Thread: every public member is for the UI thread (the owner of ScreenReaderOutput). The worker only
// touches state shared under a mutex; the header keeps libspeechd out of its includers.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "speech/screen_reader_driver.h"

namespace lirevo {

struct SpeechDispatcherOptions {
    std::string clientName = "lirevo";
    // Unix socket of the server; empty: libspeechd's own choice (SPEECHD_ADDRESS, else
    // $XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock).
    std::string socketPath;
    // Start the server when nothing listens (libspeechd runs "speech-dispatcher --spawn", or $SPEECHD_CMD).
    bool autospawn = true;
    // The very first isAvailable waits this long for the first connection attempt, so the first
    // announcement after start is not lost; later calls never wait.
    std::chrono::milliseconds firstConnectWait{1500};
    // Least time between two connection attempts.
    std::chrono::milliseconds retryInterval{3000};
    // A call the server has not answered within this time makes the driver unavailable; it is also the
    // socket's receive and send time-out, after which libspeechd gives the call up.
    std::chrono::milliseconds answerTimeout{3000};
    // Requests waiting for the worker; the oldest is dropped beyond this. An interrupting say or a stop
    // drops everything still waiting anyway.
    std::size_t maxQueued = 16;
};

class SpeechDispatcherDriver final : public ScreenReaderDriver {
  public:
    explicit SpeechDispatcherDriver(SpeechDispatcherOptions options = {});
    // Asks the worker to close the connection and waits for it at most kShutdownWaitMs. A worker stuck
    // in a call to a server that does not answer is detached instead: leaving it costs a thread and a
    // socket until exit, while waiting for it could hang the program's exit. It owns its state jointly
    // with the driver, so it never touches freed memory.
    ~SpeechDispatcherDriver() override;
    SpeechDispatcherDriver(const SpeechDispatcherDriver&) = delete;
    SpeechDispatcherDriver& operator=(const SpeechDispatcherDriver&) = delete;

    static constexpr int kShutdownWaitMs = 500;

    std::string name() const override { return "speech-dispatcher"; }
    // The worker's last known state: connected, and the call in flight (if any) not older than
    // answerTimeout. Starts a connection attempt when none was made yet or the last failed long enough
    // ago. Only the first call ever may wait (firstConnectWait).
    bool isAvailable() override;
    // Queues the text (spoken at IMPORTANT priority, after a cancel of this client's speech with
    // interrupt). False, without queuing, while the driver is unavailable.
    bool say(std::string_view text, bool interrupt) override;
    // Queues a cancel of this client's speech; drops requests still waiting.
    bool stop() override;
    // speech-dispatcher has no braille; nothing is sent.
    bool braille(std::string_view) override { return true; }
    // Drops waiting requests and closes the connection; the next use connects again.
    void unload() override;

    // Waits until no request is waiting or in flight; false when timeout passed first. For tests and
    // for a last announcement before exit.
    bool waitIdle(std::chrono::milliseconds timeout);

    struct Counters {
        std::uint64_t connects = 0;  // successful connections
        std::uint64_t failedConnects = 0;
        std::uint64_t delivered = 0;  // requests the server accepted
        std::uint64_t failed = 0;     // requests that failed or were refused
    };
    Counters counters() const;

    struct Shared;  // state shared with the worker (speech_dispatcher_linux.cpp)

  private:
    void ensureWorker();

    SpeechDispatcherOptions m_options;
    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
    bool m_firstWaitDone = false;
};

}  // namespace lirevo

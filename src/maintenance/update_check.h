#pragma once
// The release check on a worker thread: at most one at a time, abandoned at once on stop.
// start() and stop() are called on one thread (the UI thread); the result comes on the worker.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "maintenance/release_info.h"

namespace lirevo::maintenance {

// The answer of the release API is refused above this size.
inline constexpr std::size_t kReleaseAnswerCap = 1u << 20;

// The architecture as `uname -m` prints it ("" when unknown), and the platform this build is for.
std::string machineArchitecture();
Platform thisPlatform();
// The running program's file, links resolved ("" when unknown).
std::string programPath();

class UpdateCheck {
  public:
    // Called on the worker with the outcome, unless the check was stopped first. The callee hands it
    // to its own thread.
    using Deliver = std::function<void(ReleaseInfo)>;

    UpdateCheck() = default;
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;
    ~UpdateCheck() { stop(); }

    // Asks apiBase ("https://host[:port]") after delay, unless a check is already running: false then
    // (the running one will answer).
    bool start(const std::string& apiBase, std::chrono::milliseconds delay, Deliver deliver);
    bool running() const { return m_running.load(); }
    // Abandons a running check and waits for its thread; nothing is delivered after it returns.
    void stop();

  private:
    void run(std::string apiBase, std::chrono::milliseconds delay, Deliver deliver);

    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_abandon{false};
    std::mutex m_mutex;  // guards the delay's wait
    std::condition_variable m_wake;
};

}  // namespace lirevo::maintenance

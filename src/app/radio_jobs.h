#pragma once
// Worker threads that must not outlive their owner: each job watches an abandon flag, and shutdown()
// raises every flag and joins every thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace lirevo {

// The threads of the dialog's searches and resolutions, owned by the radio module so that none
// outlives the program. UI thread only.
class RadioJobs {
  public:
    RadioJobs() = default;
    RadioJobs(const RadioJobs&) = delete;
    RadioJobs& operator=(const RadioJobs&) = delete;
    ~RadioJobs();  // as shutdown()

    // Runs work on a thread of its own. abandon is the flag the work's fetches watch: the dialog sets
    // it when it closes, shutdown() sets it for every job still running.
    void start(std::shared_ptr<std::atomic<bool>> abandon, std::function<void()> work);
    // Abandons every job and joins its thread.
    void shutdown();
    // Threads held: running, or finished and not yet joined (the next start() joins those).
    std::size_t held() const { return m_jobs.size(); }

  private:
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> abandon;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void joinFinished();

    std::vector<Job> m_jobs;
};

}  // namespace lirevo

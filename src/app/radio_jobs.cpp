/*
 * Tracks each worker thread with its abandon flag and a done flag that the thread raises after its
 * work returns. start() first joins and drops the threads already done, so finished jobs are held
 * only until the next start. shutdown() raises every abandon flag before joining any thread, so
 * all running jobs can wind down together rather than one after another.
 */
#include "app/radio_jobs.h"

#include <utility>

namespace lirevo {

RadioJobs::~RadioJobs() {
    shutdown();
}

void RadioJobs::start(std::shared_ptr<std::atomic<bool>> abandon, std::function<void()> work) {
    joinFinished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), done]() mutable {
        work();
        work = nullptr;  // what the work holds goes on this thread, before the UI may join it
        // Release here pairs with the acquire in joinFinished, so a thread is joined only after
        // its work and captured state are gone.
        done->store(true, std::memory_order_release);
    });
    m_jobs.push_back({std::move(thread), std::move(abandon), std::move(done)});
}

void RadioJobs::joinFinished() {
    std::erase_if(m_jobs, [](Job& job) {
        if (!job.done->load(std::memory_order_acquire)) return false;
        if (job.thread.joinable()) job.thread.join();
        return true;
    });
}

void RadioJobs::shutdown() {
    for (Job& job : m_jobs) job.abandon->store(true);
    for (Job& job : m_jobs) {
        if (job.thread.joinable()) job.thread.join();
    }
    m_jobs.clear();
}

}  // namespace lirevo

/*
 * Runs one release check on a worker thread. start launches run, which waits out the delay on the
 * condition variable, fetches the release list and passes the parsed result to deliver. m_abandon,
 * set by stop under the mutex, cuts the wait short, is handed to the HTTP request, and keeps a
 * late result from being delivered. m_running marks a check in progress.
 */
#include "maintenance/update_check.h"

#include "maintenance/build_info.h"
#include "web/http_client.h"

namespace lirevo::maintenance {

bool UpdateCheck::start(const std::string& apiBase, std::chrono::milliseconds delay, Deliver deliver) {
    if (m_running.load()) return false;
    // A finished thread must be joined before m_thread is assigned again; assigning to a joinable
    // thread calls std::terminate.
    if (m_thread.joinable()) m_thread.join();  // the last check has ended
    // Cleared before the worker starts, so a stop from an earlier check does not cancel this one.
    m_abandon = false;
    m_running = true;
    m_thread = std::thread(&UpdateCheck::run, this, apiBase, delay, std::move(deliver));
    return true;
}

void UpdateCheck::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_abandon = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    m_running = false;
}

void UpdateCheck::run(std::string apiBase, std::chrono::milliseconds delay, Deliver deliver) {
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, delay, [this] { return m_abandon.load(); });
    }
    if (!m_abandon) {
        web::HttpLimits limits;
        limits.abandon = &m_abandon;
        std::string answer = web::HttpGetReleaseInfo(apiBase, std::string(kReleasesPath), true, limits);
        // An over-cap answer is cleared and so is read as a connection failure.
        if (answer.size() > kReleaseAnswerCap) answer.clear();
        ReleaseInfo info =
            readReleaseAnswer(answer, thisPlatform(), machineArchitecture(), {buildVersion(), buildCommit()});
        // Checked again after the request, so a check stopped during the fetch delivers nothing.
        if (!m_abandon) deliver(std::move(info));
    }
    m_running = false;
}

}  // namespace lirevo::maintenance

/*
 * Fetches the Radio Browser country names at most once, on a worker thread. startOnce launches the
 * thread, which stores m_names and then sets m_loaded with release order. names() hands out the
 * list only after an acquire load sees that flag. shutdown, which the destructor also runs, raises
 * m_abandon and joins the thread.
 */
#include "radio/country_list.h"

#include "radio/station_search.h"
#include "radio/web_fetch.h"
#include "web/http_client.h"

namespace lirevo::radio {

CountryList::~CountryList() {
    shutdown();
}

void CountryList::startOnce(const DirectoryHosts& hosts, std::function<void()> onDone) {
    if (m_started) return;
    m_started = true;
    // The lambda captures this, so the object must outlive the thread; shutdown's join, run by the
    // destructor too, ensures that.
    m_thread = std::thread([this, hosts, onDone = std::move(onDone)] {
        const Fetch fetch = makeWebFetch(std::chrono::steady_clock::now() + kSearchDeadline, m_abandon,
                                         web::kDirectoryAnswerCap);
        std::vector<std::string> names = fetchCountryNames(hosts, fetch);
        // An abandoned fetch leaves m_names unpublished and m_loaded false, and onDone is not run.
        if (m_abandon.load()) return;
        m_names = std::move(names);
        // The list is complete before any reader can see loaded() turn true.
        m_loaded.store(true, std::memory_order_release);
        if (onDone) onDone();
    });
}

const std::vector<std::string>& CountryList::names() const {
    // A function-local static, so the reference returned before loading stays valid for the whole
    // run.
    static const std::vector<std::string> kNone;
    return loaded() ? m_names : kNone;
}

void CountryList::shutdown() {
    m_abandon.store(true);
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace lirevo::radio

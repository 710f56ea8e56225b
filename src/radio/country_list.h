#pragma once
// The Radio Browser country names, fetched at most once per run on a thread of their own (the first
// opening of the radio dialog starts it). The list is read only after loaded() turns true.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "radio/directory_hosts.h"

namespace lirevo::radio {

class CountryList {
  public:
    CountryList() = default;
    CountryList(const CountryList&) = delete;
    CountryList& operator=(const CountryList&) = delete;
    ~CountryList();  // as shutdown()

    // UI thread. Starts the fetch unless it ran or runs; onDone runs on the fetch's thread once the
    // list is complete (empty on failure), and not at all when the fetch was abandoned. onDone must
    // not wait for the UI thread, which may be joining the fetch in shutdown().
    void startOnce(const DirectoryHosts& hosts, std::function<void()> onDone);

    bool loaded() const { return m_loaded.load(std::memory_order_acquire); }
    // Empty until loaded().
    const std::vector<std::string>& names() const;

    // Abandons a fetch in flight and joins its thread. UI thread.
    void shutdown();

  private:
    std::vector<std::string> m_names;
    std::atomic<bool> m_loaded{false};
    std::atomic<bool> m_abandon{false};
    bool m_started = false;
    std::thread m_thread;
};

}  // namespace lirevo::radio

#pragma once
// The results a YouTube window shows, as their pages come back from workers: one generation per
// search, so a page that answers after a newer search began is dropped, and one page at a time, so a
// second "load more" cannot start while one runs. Thread: the window's (UI) thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "youtube/video_search.h"

namespace lirevo::youtube {

class SearchPages {
  public:
    // A new search, playlist or pasted video: the results and the next-page token are forgotten, and
    // whatever is still under way will be dropped when it answers.
    void startOver() {
        ++m_generation;
        m_results.clear();
        m_nextPageToken.clear();
        m_busy = false;
    }
    // The first page is under way; its answer carries the generation returned.
    std::uint64_t beginFirst() {
        m_busy = true;
        return m_generation;
    }
    // There may be more, and nothing is loading.
    bool canLoadMore() const { return !m_nextPageToken.empty() && !m_busy; }
    // The next page is under way: its generation, or nullopt when it cannot start now.
    std::optional<std::uint64_t> beginMore() {
        if (!canLoadMore()) return std::nullopt;
        m_busy = true;
        return m_generation;
    }
    // A page came back: false, and nothing changed, when a newer search has begun since it was asked
    // for. The first page replaces the results, a further one is appended.
    bool accept(std::uint64_t generation, std::vector<YouTubeResult> page, std::string nextPageToken) {
        if (generation != m_generation || !m_busy) return false;
        m_busy = false;
        m_nextPageToken = std::move(nextPageToken);
        for (YouTubeResult& result : page) m_results.push_back(std::move(result));
        return true;
    }

    const std::vector<YouTubeResult>& results() const { return m_results; }
    const std::string& nextPageToken() const { return m_nextPageToken; }
    bool busy() const { return m_busy; }
    std::vector<std::string> shownIds() const {
        std::vector<std::string> ids;
        ids.reserve(m_results.size());
        for (const YouTubeResult& result : m_results) ids.push_back(result.videoId);
        return ids;
    }

  private:
    std::vector<YouTubeResult> m_results;
    std::string m_nextPageToken;
    std::uint64_t m_generation = 0;
    bool m_busy = false;
};

}  // namespace lirevo::youtube

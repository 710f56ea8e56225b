// The calls that fetch; the reading of what they fetch is in podcast_feed.cpp.

#include <algorithm>
#include <climits>

#include "podcasts/podcast_feed.h"
#include "radio/directory_hosts.h"
#include "web/url_encode.h"

namespace lirevo::podcasts {

// episodes is cleared before the request, so any failure leaves it empty. An empty body returns
// false with channelTitle and the counts in diagnostics untouched.
bool ParseFeed(const std::string& feedUrl, std::string& channelTitle, std::vector<PodcastEpisode>& episodes,
               const std::string& userName, const std::string& password, web::FetchDiagnostics* diagnostics,
               const web::HttpLimits& limits) {
    episodes.clear();
    std::string body = web::HttpGetWithLogin(feedUrl, userName, password, diagnostics, limits);
    if (body.empty()) return false;
    ParsedFeed feed = parseFeedBody(body, feedUrl);
    // The parsed feed holds its own strings, so the body is dropped before the episodes are moved
    // out.
    body = {};
    if (feed.hasChannelTitle) channelTitle = std::move(feed.channelTitle);
    episodes = std::move(feed.episodes);
    if (diagnostics) {
        diagnostics->itemTagCount = feed.itemTagCount;
        // The size is clamped to INT32_MAX, so the narrowing to int32 cannot wrap on a huge list.
        diagnostics->episodeCount =
            static_cast<std::int32_t>(std::min<std::size_t>(episodes.size(), INT32_MAX));
    }
    return !episodes.empty();
}

bool LoadChapters(const std::string& chaptersUrl, std::vector<PodcastChapter>& chapters,
                  const web::HttpLimits& limits) {
    chapters.clear();
    // A URL that HasWebScheme rejects returns false, with chapters empty, before any request is
    // made.
    if (!web::HasWebScheme(chaptersUrl)) return false;
    // No diagnostics are kept. Whatever the request gives, failure included, goes to
    // parseChaptersJson, whose verdict is returned.
    const std::string body = web::HttpGet(chaptersUrl, nullptr, limits);
    return parseChaptersJson(body, chapters);
}

// The base comes from serviceBase, with https as the scheme and the iTunes host as the fallback.
// The encoded terms follow, with a fixed query that asks for at most 25 podcasts.
std::string searchUrl(std::string_view host, std::string_view terms) {
    return radio::serviceBase(host, "https", kDefaultITunesSearchHost) +
           "/search?term=" + web::UrlEncode(terms) + "&media=podcast&limit=25";
}

std::vector<PodcastSearchResult> searchPodcasts(std::string_view host, std::string_view terms,
                                                const web::HttpLimits& limits) {
    // Without diagnostics, a failed request's body is handed to parseSearchAnswer like any other
    // answer.
    return parseSearchAnswer(web::HttpGet(searchUrl(host, terms), nullptr, limits));
}

}  // namespace lirevo::podcasts

#pragma once
// Podcast feeds without any window: a feed's channel title and episodes, an episode's chapters, the
// podcast search, the text shown for an episode, and the diagnostics shown when a feed cannot be read.
// Every call may run on any thread; the fetching ones block (the dialog calls them on workers).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "web/http_client.h"

namespace lirevo::podcasts {

// Every text is well-formed UTF-8, whatever the feed's encoding.
struct PodcastEpisode {
    std::string title;        // decoded
    std::string description;  // decoded, still holding its HTML markup
    std::string audioUrl;     // the enclosure, absolute http(s); episodes without one are dropped
    std::string pubDate;      // as the feed writes it
    std::int32_t durationSeconds = 0;
    std::string guid;
    std::string chaptersUrl;  // absolute http(s), or empty
};

struct PodcastChapter {
    double startTime = 0;  // seconds from the start of the episode
    std::string title;
};

struct PodcastSearchResult {
    std::string collectionName;
    std::string feedUrl;
    std::string imageUrl;  // always empty
    std::string artistName;
};

// What a feed body holds; feedUrl resolves relative enclosure and chapter URLs.
struct ParsedFeed {
    bool hasChannelTitle = false;
    std::string channelTitle;
    std::vector<PodcastEpisode> episodes;
    std::int32_t itemTagCount = 0;
    bool scanned = false;  // read by the substring scanner: the XML parser rejected the body
};
ParsedFeed parseFeedBody(std::string_view body, std::string_view feedUrl);

// Which reader parseFeedBody uses: the XML parser with the scanner for what it rejects, or one of
// them alone (Xml gives an empty feed for a body it rejects).
enum class FeedReader { Automatic, Xml, Scanner };
ParsedFeed parseFeedBody(std::string_view body, std::string_view feedUrl, FeedReader reader);

// Fetches and parses a feed. True when at least one episode was read; episodes is cleared first and
// channelTitle written only when the feed has one. The credentials serve this one fetch. limits lets
// the caller abandon the fetch (its abandon flag).
bool ParseFeed(const std::string& feedUrl, std::string& channelTitle, std::vector<PodcastEpisode>& episodes,
               const std::string& userName, const std::string& password, web::FetchDiagnostics* diagnostics,
               const web::HttpLimits& limits = {});

std::string ExtractTagText(std::string_view xml, std::string_view tagName);
std::int32_t ParseItunesDuration(std::string_view text);

// A chapters file (JSON). True when at least one chapter was read; chapters is cleared first.
bool parseChaptersJson(std::string_view body, std::vector<PodcastChapter>& chapters);
bool LoadChapters(const std::string& chaptersUrl, std::vector<PodcastChapter>& chapters,
                  const web::HttpLimits& limits = {});

// The description as plain text with CR LF line ends.
std::string HtmlToPlainText(std::string_view text);

// The multi-line text shown when a feed cannot be loaded (credentials in the URL are not shown).
std::string FormatFetchDiagnostics(std::string_view feedUrl, const web::FetchDiagnostics& diagnostics);

// The episodes list's line: title, " (02 Jan 2006)" from the date, " - " and the cleaned description.
std::string episodeLine(const PodcastEpisode& episode);

inline constexpr std::string_view kDefaultITunesSearchHost = "itunes.apple.com";

// The podcast search: host is [Web] ITunesSearchHost's value (a host, host:port or a base URL).
std::string searchUrl(std::string_view host, std::string_view terms);
// The objects of the answer's "results" array that have a collectionName and a feedUrl, in order.
std::vector<PodcastSearchResult> parseSearchAnswer(std::string_view body);
std::vector<PodcastSearchResult> searchPodcasts(std::string_view host, std::string_view terms,
                                                const web::HttpLimits& limits = {});

}  // namespace lirevo::podcasts

/*
 * Runs video searches through the Data API or yt-dlp and turns their answers into YouTubeResult
 * lists. VideoSearch::search tries apiSearch first when a key is set and otherwise uses
 * extractorSearch. It keeps m_extractorSearchCount between calls, so a later extractor page can
 * ask again for a larger set and drop ids already shown. All network and process access goes
 * through the VideoSearchServices functions; the parse functions only read text, and the call
 * builders make the arguments that run receives.
 */
#include "youtube/video_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "web/json_reader.h"
#include "web/url_encode.h"

namespace lirevo::youtube {

namespace {

// Keys are tried in the given order and the first non-empty value wins, so a record with an empty
// "id" still falls back to "video_id".
std::string firstOf(const web::JsonRecord& record, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        std::string value = record.String(key);
        if (!value.empty()) return value;
    }
    return {};
}

}  // namespace

std::string formatDurationSeconds(std::string_view seconds) {
    const std::string text(seconds);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Empty text, trailing characters, infinities, NaN, negatives and values above 1e9 all give
    // "". The fraction is dropped, e.g. "213.7" becomes 213 and prints "3:33".
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 ||
        value > 1e9)
        return {};
    const long long whole = static_cast<long long>(value);
    char out[48];
    // From 3600 on, the hours field appears, e.g. 3725 gives "1:02:05". Below that, minutes are
    // not padded, so 59 gives "0:59".
    if (whole >= 3600) {
        std::snprintf(out, sizeof out, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(out, sizeof out, "%lld:%02lld", whole / 60, whole % 60);
    }
    return out;
}

std::vector<YouTubeResult> parseExtractorOutput(std::string_view output) {
    std::vector<YouTubeResult> results;
    const web::JsonScan scan{.keys = {"id", "video_id", "display_id", "title", "fulltitle", "channel",
                                      "uploader", "uploader_id", "duration_string", "duration"}};
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        // The remaining output is advanced before the line is examined, so skipped lines cannot
        // stall the loop, and a last line without '\n' is still read.
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Lines not starting with '{', such as warnings, are skipped.
        if (line.empty() || line.front() != '{') continue;
        bool first = true;  // the line's own object; nothing after it on the line counts
        web::ForEachJsonObject(
            line,
            [&](const web::JsonRecord& record) {
                if (!first) return;
                first = false;
                YouTubeResult result;
                result.videoId = firstOf(record, {"id", "video_id", "display_id"});
                result.title = firstOf(record, {"title", "fulltitle"});
                result.channel = firstOf(record, {"channel", "uploader", "uploader_id"});
                result.duration = record.String("duration_string");
                if (result.duration.empty())
                    result.duration = formatDurationSeconds(record.Value("duration"));
                // A record without an id or a title is dropped. A missing duration stays "".
                if (!result.videoId.empty() && !result.title.empty()) results.push_back(std::move(result));
            },
            scan);
    }
    return results;
}

std::vector<YouTubeResult> parseApiAnswer(std::string_view body, std::string& nextPageToken) {
    // The token is read before the items and is "" when the answer has none.
    nextPageToken = web::JsonFindString(body, "nextPageToken");
    std::vector<YouTubeResult> results;
    // Only objects under "items" are visited, and an item without videoId or title is left out.
    // API results carry no duration.
    web::ForEachJsonObject(body,
                           [&](const web::JsonRecord& item) {
                               YouTubeResult result;
                               result.videoId = item.String("videoId");
                               result.title = item.String("title");
                               result.channel = item.String("channelTitle");
                               if (!result.videoId.empty() && !result.title.empty())
                                   results.push_back(std::move(result));
                           },
                           {.arrayKey = "items"});
    return results;
}

std::string apiSearchUrl(std::string_view apiBase, std::string_view query, std::string_view key,
                         std::string_view pageToken) {
    std::string url = std::string(apiBase) + "/youtube/v3/search?part=snippet&type=video&maxResults=25&q=" +
                      web::UrlEncode(std::string(query)) + "&key=" + web::UrlEncode(std::string(key));
    // Query, key and token are URL-encoded. Each page holds up to 25 results, and the token is
    // added only for later pages.
    if (!pageToken.empty()) url += "&pageToken=" + web::UrlEncode(std::string(pageToken));
    return url;
}

ExtractorCall extractorSearchCall(std::string_view query, int count) {
    ExtractorCall call;
    call.options = {"--flat-playlist", "--dump-json"};
    // The count goes into the ytsearchN: prefix, and the query passes through StripCommandChars
    // first.
    call.target = "ytsearch" + std::to_string(count) + ":" + StripCommandChars(query);
    return call;
}

ExtractorCall playlistCall(std::string_view webBase, std::string_view playlistId) {
    ExtractorCall call;
    call.options = {"--flat-playlist", "--dump-json"};
    call.target = std::string(webBase) + "/playlist?list=" + StripCommandChars(playlistId);
    return call;
}

bool VideoSearch::search(std::string_view query, std::vector<YouTubeResult>& results,
                         std::string& nextPageToken, std::string_view pageToken,
                         const std::vector<std::string>& shownIds) {
    results.clear();
    nextPageToken.clear();
    // The API is skipped when there is no key or when the token is the extractor marker, so paging
    // that moved to yt-dlp stays there. An API failure falls through to yt-dlp.
    if (!m_services.apiKey.empty() && pageToken != kExtractorPageMarker &&
        apiSearch(query, results, nextPageToken, pageToken))
        return true;
    if (!m_services.extractorAvailable || !m_services.extractorAvailable()) return false;
    if (pageToken.empty()) {
        // A first extractor page asks for 50. Only a full page sets the marker; a shorter one
        // means there is no next page.
        if (!extractorSearch(query, results, kExtractorPage)) return false;
        m_extractorSearchCount = static_cast<int>(results.size());
        if (m_extractorSearchCount >= kExtractorPage) nextPageToken = kExtractorPageMarker;
        return !results.empty();
    }
    if (pageToken != kExtractorPageMarker) return false;  // an API page the API no longer gives

    // yt-dlp has no paging of its own: ask for more from the start and keep what is new.
    const int asked = std::max(m_extractorSearchCount, 0) + kExtractorPage;
    std::vector<YouTubeResult> fetched;
    extractorSearch(query, fetched, asked);
    m_extractorSearchCount = asked;
    // Ids already on screen and repeats within fetched are dropped. When nothing new is left, the
    // marker stays cleared but true is still returned, which ends the paging.
    std::unordered_set<std::string> seen(shownIds.begin(), shownIds.end());
    for (YouTubeResult& result : fetched) {
        if (seen.insert(result.videoId).second) results.push_back(std::move(result));
    }
    if (!results.empty()) nextPageToken = kExtractorPageMarker;
    return true;
}

bool VideoSearch::apiSearch(std::string_view query, std::vector<YouTubeResult>& results,
                            std::string& nextPageToken, std::string_view pageToken) {
    if (m_services.apiKey.empty() || !m_services.fetch) return false;
    const std::string body =
        m_services.fetch(apiSearchUrl(m_services.apiBase, query, m_services.apiKey, pageToken));
    if (body.empty()) return false;
    results = parseApiAnswer(body, nextPageToken);
    return !results.empty();
}

bool VideoSearch::extractorSearch(std::string_view query, std::vector<YouTubeResult>& results, int count) {
    results.clear();
    if (!m_services.run) return false;
    const ExtractorRun run = m_services.run(extractorSearchCall(query, count));
    // Empty output, as from a failed run, counts as no results without parsing.
    if (run.output.empty()) return false;
    results = parseExtractorOutput(run.output);
    return !results.empty();
}

bool VideoSearch::expandPlaylist(std::string_view playlistId, std::vector<YouTubeResult>& results,
                                 std::string& nextPageToken) {
    results.clear();
    nextPageToken.clear();
    if (!m_services.extractorAvailable || !m_services.extractorAvailable() || !m_services.run) return false;
    const ExtractorRun run = m_services.run(playlistCall(m_services.webBase, playlistId));
    // The output is parsed whatever the run's outcome, and no next-page token is ever given for a
    // playlist.
    results = parseExtractorOutput(run.output);
    return !results.empty();
}

}  // namespace lirevo::youtube

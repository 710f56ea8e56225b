#pragma once
// Finding online videos: through the YouTube Data API when the user gave a key, else through yt-dlp's
// search, with paging for both, and a playlist's videos through yt-dlp. The network and the extractor
// come in through VideoSearchServices, so the rules run on canned answers in tests. Blocking; call on
// a worker.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "youtube/extractor.h"

namespace lirevo::youtube {

struct YouTubeResult {
    std::string videoId;
    std::string title;
    std::string channel;
    std::string duration;  // "3:25" or "1:02:05"; "" when unknown (API results)
    bool operator==(const YouTubeResult&) const = default;
};

// The next-page token that means "the extractor's search may have more".
inline constexpr std::string_view kExtractorPageMarker = "ytdlp";
inline constexpr int kExtractorPage = 50;

// One JSON object a line (yt-dlp's --dump-json); warnings, blank lines and CR LF ends are passed over.
std::vector<YouTubeResult> parseExtractorOutput(std::string_view output);

// The Data API's search answer; nextPageToken is "" when it gives none.
std::vector<YouTubeResult> parseApiAnswer(std::string_view body, std::string& nextPageToken);

// apiBase: "https://www.googleapis.com" (the [YouTube] ApiHost setting made a base).
std::string apiSearchUrl(std::string_view apiBase, std::string_view query, std::string_view key,
                         std::string_view pageToken);

ExtractorCall extractorSearchCall(std::string_view query, int count);
ExtractorCall playlistCall(std::string_view webBase, std::string_view playlistId);

// "m:ss" under an hour, "h:mm:ss" from an hour on, from seconds as yt-dlp writes them ("213", "213.0").
std::string formatDurationSeconds(std::string_view seconds);

struct VideoSearchServices {
    std::string apiKey;   // the user's own; only ever put into the API's URL
    std::string apiBase;  // "https://www.googleapis.com"
    std::string webBase;  // "https://www.youtube.com"
    std::function<std::string(const std::string& url)> fetch;  // "" on failure
    std::function<ExtractorRun(const ExtractorCall& call)> run;
    std::function<bool()> extractorAvailable;
};

// The search state of one YouTube window.
class VideoSearch {
  public:
    explicit VideoSearch(VideoSearchServices services) : m_services(std::move(services)) {}
    VideoSearchServices& services() { return m_services; }

    // A page of results: pageToken "" for the first. shownIds are the ids the window shows already
    // (a later extractor page drops them). True when results were found; on a later extractor page
    // also when nothing new came (the marker is then cleared).
    bool search(std::string_view query, std::vector<YouTubeResult>& results, std::string& nextPageToken,
                std::string_view pageToken, const std::vector<std::string>& shownIds);
    bool apiSearch(std::string_view query, std::vector<YouTubeResult>& results, std::string& nextPageToken,
                   std::string_view pageToken);
    bool extractorSearch(std::string_view query, std::vector<YouTubeResult>& results, int count);
    bool expandPlaylist(std::string_view playlistId, std::vector<YouTubeResult>& results,
                        std::string& nextPageToken);

  private:
    VideoSearchServices m_services;
    int m_extractorSearchCount = 0;
};

}  // namespace lirevo::youtube

#include "podcasts/podcast_feed.h"

// Not written yet: every call reads nothing.
namespace lirevo::podcasts {

ParsedFeed parseFeedBody(std::string_view, std::string_view) {
    return {};
}

bool ParseFeed(const std::string&, std::string&, std::vector<PodcastEpisode>& episodes, const std::string&,
               const std::string&, web::FetchDiagnostics*, const web::HttpLimits&) {
    episodes.clear();
    return false;
}

std::string ExtractTagText(std::string_view, std::string_view) {
    return {};
}
std::int32_t ParseItunesDuration(std::string_view) {
    return 0;
}

bool parseChaptersJson(std::string_view, std::vector<PodcastChapter>& chapters) {
    chapters.clear();
    return false;
}

bool LoadChapters(const std::string&, std::vector<PodcastChapter>& chapters, const web::HttpLimits&) {
    chapters.clear();
    return false;
}

std::string HtmlToPlainText(std::string_view text) {
    return std::string(text);
}
std::string FormatFetchDiagnostics(std::string_view, const web::FetchDiagnostics&) {
    return {};
}
std::string episodeLine(const PodcastEpisode& episode) {
    return episode.title;
}
std::string searchUrl(std::string_view, std::string_view) {
    return {};
}
std::vector<PodcastSearchResult> parseSearchAnswer(std::string_view) {
    return {};
}
std::vector<PodcastSearchResult> searchPodcasts(std::string_view, std::string_view, const web::HttpLimits&) {
    return {};
}

}  // namespace lirevo::podcasts

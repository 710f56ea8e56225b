// The podcasts' network paths, one measured task per process, timed by bench.py beside curl:
//   podcasts_net_bench download FOLDER URL...   the episodes through the download queue (three
//                                               transfers at once), into FOLDER
//   podcasts_net_bench feed URL                 a subscription's feed fetched and read into the
//                                               lines of its episode list
// download prints the summary and the growth of the resident set from before the queue starts to
// its peak; feed prints the episode count, so the work cannot be skipped.

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "podcasts/episode_downloads.h"
#include "podcasts/podcast_feed.h"
#include "web/http_client.h"

namespace {

// A line of /proc/self/status ("VmRSS", "VmHWM"), in KiB; -1 when missing.
long statusKib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

int download(const std::string& folder, const std::vector<std::string>& urls) {
    using namespace lirevo::podcasts;
    std::mutex mutex;
    std::condition_variable done;
    std::string summary;
    EpisodeDownloadQueue queue([&](const DownloadFinished& finished) {
        std::lock_guard lock(mutex);
        if (!finished.summary.empty()) summary = finished.summary;
        done.notify_all();
    });
    std::vector<DownloadRequest> requests;
    for (std::size_t i = 0; i < urls.size(); ++i)
        requests.push_back({"episode", folder + "/episode" + std::to_string(i) + ".mp3", urls[i]});
    // Taken once libcurl is set up and the queue exists: what the running program has at that point.
    const long before = statusKib("VmRSS");
    queue.EnqueueBatch(requests);
    {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return !summary.empty(); });
    }
    const long peak = statusKib("VmHWM");
    std::printf("%s; resident set grew %.1f MiB (from %.1f MiB)\n", summary.c_str(), (peak - before) / 1024.0,
                before / 1024.0);
    return summary == std::to_string(urls.size()) + " downloads complete" ? 0 : 1;
}

int feed(const std::string& url) {
    std::string title;
    std::vector<lirevo::podcasts::PodcastEpisode> episodes;
    if (!lirevo::podcasts::ParseFeed(url, title, episodes, {}, {}, nullptr)) return 1;
    std::vector<std::string> lines;
    lines.reserve(episodes.size());
    for (const auto& episode : episodes) lines.push_back(lirevo::podcasts::episodeLine(episode));
    std::printf("%zu episodes\n", lines.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string task = argc > 1 ? argv[1] : "";
    if (!lirevo::web::InitWebClient()) return 1;
    if (task == "download" && argc > 3)
        return download(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (task == "feed" && argc > 2) return feed(argv[2]);
    std::fprintf(stderr, "usage: podcasts_net_bench download FOLDER URL... | feed URL\n");
    return 2;
}

#pragma once
// The Podcasts dialog: the subscriptions and a feed's episodes on one page (load, play, download,
// unsubscribe, reorder, export), the podcast search on the other (preview, subscribe, add a feed by
// URL, import). Fetches and searches run on the module's workers; their answers come back to the
// UI thread, and only the latest request of each kind is applied. UI thread only; modal.

#include <functional>
#include <string>
#include <vector>

#include "app/radio_jobs.h"
#include "podcasts/episode_downloads.h"
#include "podcasts/podcast_feed.h"
#include "settings/app_settings.h"
#include "store/store.h"

class wxWindow;

namespace lirevo {

struct PodcastsDialogContext {
    Store& store;
    std::string searchHost;  // the podcast search's host ([Web])
    RadioJobs& jobs;         // the module's worker threads: none outlives the program
    podcasts::EpisodeDownloadQueue& downloads;
    DownloadsSettings downloadsSettings;
    // Makes the URLs the playlist and plays the first; chapters (may be empty) belong to that first item.
    std::function<void(const std::vector<std::string>& urls,
                       const std::vector<podcasts::PodcastChapter>& chapters)>
        play;
};

void runPodcastsDialog(wxWindow* parent, const PodcastsDialogContext& context);

}  // namespace lirevo

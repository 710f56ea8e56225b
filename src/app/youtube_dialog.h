#pragma once
// The YouTube window: type a search or paste an address, browse the results, play one or download its
// sound into the user's Downloads folder. Modeless, one at a time. Searches, further pages and
// downloads run on workers: the window keeps answering keys and the screen reader while yt-dlp works,
// and says at once what it has started. UI thread only.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/radio_jobs.h"
#include "youtube/video_search.h"

class wxWindow;

namespace lirevo {

struct YouTubeWindowContext {
    // The search: the user's API key, the hosts, the network and the extractor. Copied into each worker.
    youtube::VideoSearchServices services;
    // Where Download writes: the Downloads folder + "/Lirevo/YouTube".
    std::string downloadFolder;
    // The module's workers, joined when the program closes; `closing` is raised then (downloads watch it).
    RadioJobs* jobs = nullptr;
    std::shared_ptr<std::atomic<bool>> closing;
    // Plays a video by id (the cache, or a download first); ids are checked there.
    std::function<void(const std::string& id)> play;
};

// Shows the window, or brings the open one to the front.
void showYouTubeWindow(wxWindow* parent, const YouTubeWindowContext& context);

}  // namespace lirevo

#pragma once
// Podcast episodes saved into the user's downloads folder: the file names, the plan of one press of
// "Download" or "Download All" (what to fetch, what to skip, what to say), and the process-wide queue
// that runs the transfers, at most three at once, on worker threads.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "podcasts/podcast_feed.h"
#include "settings/app_settings.h"
#include "web/http_client.h"

namespace lirevo::podcasts {

// "%d" placeholders filled in order with the numbers ("%%" gives "%"): for the dialog's translated
// counts ("Imported %d feeds, %d skipped").
std::string fillNumbers(std::string_view pattern, std::initializer_list<long long> numbers);

// A feed title made fit for a file name: path and shell separators become "_", control characters
// and leading full stops go, at most 200 UTF-8 bytes (cut between characters), then trailing blanks
// and full stops go. May be empty.
std::string SanitizeEpisodeFileName(std::string_view text);

// ".m4a" for ".../ep12.m4a?x=1": the last dot of the URL's path part when the text after it is 1 to 8
// ASCII letters or digits; otherwise ".mp3".
std::string EpisodeFileExtension(std::string_view url);

struct DownloadRequest {
    std::string title;
    std::string path;  // the destination file
    std::string url;
};

enum class DownloadChoice { Selected, All };

struct DownloadPlanInput {
    DownloadChoice choice = DownloadChoice::Selected;
    const std::vector<PodcastEpisode>* episodes = nullptr;
    std::vector<int> selected;  // indexes into episodes, list order (Selected only)
    DownloadsSettings settings;
    // The loaded subscription's name; empty when the episodes came from no subscription.
    std::string feedName;
    // Whether a file exists at this path (the plan itself touches no disk).
    std::function<bool(const std::string& path)> fileExists;
};

struct DownloadPlan {
    std::vector<DownloadRequest> requests;
    int skipped = 0;
    std::string speech;  // translated; said when the plan is made
};

// What one press of "Download" or "Download All" asks of the queue.
DownloadPlan planDownloads(const DownloadPlanInput& input);

struct DownloadFinished {
    std::int32_t id = 0;
    bool success = false;
    std::string title;
    std::string summary;  // translated; set when this was the batch's last job
};

struct DownloadCounts {
    int batchTotal = 0;
    int completed = 0;
    int failed = 0;
    int running = 0;
    int pending = 0;
    // Of the running transfers together, in bytes; bytesAnnounced is 0 unless every one of them
    // has been told its length by its server.
    std::uint64_t bytesReceived = 0;
    std::uint64_t bytesAnnounced = 0;
};

// "%d of %d downloaded" (with ", %d%%" of the running transfers' bytes when their lengths are
// known), or "No downloads" when nothing was queued since the last cancel.
std::string downloadStatusText(const DownloadCounts& counts);

// The process's episode transfers. A batch is everything queued while earlier jobs still run; its
// counters give the summary said when its last job ends ("4 complete, 1 failed"). A failed transfer
// leaves nothing at the destination (HttpDownloadToFile writes a part file and renames it only when
// a 2xx answer arrived whole) and never replaces a file that took its name meanwhile: it saves under
// the next free numbered name instead.
//
// Threads: Enqueue, counts and the cancels from any thread (the UI thread in the program). The
// workers call the report callback, one call per finished job and never under the queue's lock; the
// program hands it on to the UI thread.
class EpisodeDownloadQueue {
  public:
    static constexpr int kMaxRunning = 3;
    using Report = std::function<void(const DownloadFinished&)>;

    explicit EpisodeDownloadQueue(Report report, web::HttpLimits limits = {});
    ~EpisodeDownloadQueue();  // as CancelAll()
    EpisodeDownloadQueue(const EpisodeDownloadQueue&) = delete;
    EpisodeDownloadQueue& operator=(const EpisodeDownloadQueue&) = delete;

    // Queue one request or several; a request is skipped when a queued or running job has its URL or
    // its path, or a file exists at its path. Returns the number added to the batch.
    int Enqueue(const DownloadRequest& request);
    int EnqueueBatch(const std::vector<DownloadRequest>& requests);

    // Drops the queued jobs and cancels the running ones, whose part files their transfers remove;
    // the cancelled jobs are neither counted nor reported. CancelAll also joins every worker (about a
    // second: the transfers look at their cancel flag at least once a second), so nothing outlives
    // it; cancelWithoutWaiting returns at once and the workers wind down on their own.
    void CancelAll();
    void cancelWithoutWaiting();

    DownloadCounts counts() const;
    // The most transfers that ever ran at the same time.
    int peakRunning() const;

  private:
    // Written by the job's transfer, read by counts().
    struct Progress {
        std::atomic<std::uint64_t> received{0};
        std::atomic<std::uint32_t> announced{0};  // 0 until the server announces a length
    };
    struct Job {
        std::int32_t id = 0;
        DownloadRequest request;
        std::shared_ptr<web::CancelFlag> cancel;
        std::uint64_t batch = 0;
        std::shared_ptr<Progress> progress;
    };

    bool addLocked(const DownloadRequest& request);
    int enqueue(const std::vector<DownloadRequest>& requests);
    void cancelLocked();
    bool batchRunningLocked() const;
    void workerLoop();

    Report m_report;
    web::HttpLimits m_limits;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_pending;
    std::vector<Job> m_active;  // jobs whose transfer runs
    std::int32_t m_nextId = 0;
    std::uint64_t m_batch = 0;  // grows with every cancel: a cancelled batch's jobs report nothing
    int m_batchTotal = 0;
    int m_completed = 0;
    int m_failed = 0;
    int m_peakRunning = 0;
    bool m_closing = false;
    std::vector<std::thread> m_workers;  // started with the first job, joined by CancelAll
};

}  // namespace lirevo::podcasts

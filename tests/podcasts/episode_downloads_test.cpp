// Episode downloads: file names from feed titles and URLs, the plan of one press of Download or
// Download All, and the queue against a loopback server (batches, the three-transfer limit, failures
// and cancels that must leave no file behind).

#include "podcasts/episode_downloads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>

#include "web/web_test_server.h"

namespace lirevo::podcasts {
namespace {

using namespace std::chrono_literals;
using web::test::TempDir;
using web::test::WebRoute;
using web::test::WebTestServer;

const bool kClientReady = web::InitWebClient();
const web::HttpLimits kQuick{.connect = 2s, .stall = 1s};

TEST(EpisodeFileName, Sanitize) {
    const std::string longTitle(250, 'a');
    // 199 ASCII bytes then a 2-byte character: the cut falls before it, not inside it.
    const std::string straddling = std::string(199, 'b') + "\xC3\xA9" + "tail";
    const struct {
        std::string title;
        std::string expected;
    } cases[] = {
        {"Episode 1: A/B | \"C\" *?<>\\", "Episode 1_ A_B _ _C_ _____"},
        {"Trailing dots and spaces. . .", "Trailing dots and spaces"},
        {"...", ""},
        {"..hidden", "hidden"},
        {"Tab\there\x01\x7f", "Tabhere"},
        {"Caf\xC3\xA9 \xF0\x9F\x8E\x99", "Caf\xC3\xA9 \xF0\x9F\x8E\x99"},
        {longTitle, std::string(200, 'a')},
        {straddling, std::string(199, 'b')},
    };
    for (const auto& c : cases) EXPECT_EQ(SanitizeEpisodeFileName(c.title), c.expected) << c.title;
}

TEST(EpisodeFileName, Extension) {
    const struct {
        const char* url;
        const char* expected;
    } cases[] = {
        {"http://h/ep12.m4a?x=1", ".m4a"}, {"http://h/download?id=7", ".mp3"},
        {"http://h/a.b/file", ".mp3"},     {"http://h/e.ogg", ".ogg"},
        {"http://h/e.mp3;evil", ".mp3"},   {"http://h/e.toolongext", ".mp3"},
        {"http://h/e.", ".mp3"},           {"http://h/e.mp3?name=x.exe", ".mp3"},
    };
    for (const auto& c : cases) EXPECT_EQ(EpisodeFileExtension(c.url), c.expected) << c.url;
}

PodcastEpisode episode(std::string title, std::string url) {
    PodcastEpisode e;
    e.title = std::move(title);
    e.audioUrl = std::move(url);
    return e;
}

TEST(DownloadPlanning, NamesSkipsAndSpeech) {
    const std::vector<PodcastEpisode> episodes = {
        episode("T", "http://h/1.mp3"),           episode("T?", "http://h/2.mp3"),
        episode("...", "http://h/download?id=7"), episode("No audio", ""),
        episode("Old", "http://h/old.mp3"),
    };
    DownloadPlanInput input;
    input.choice = DownloadChoice::All;
    input.episodes = &episodes;
    input.settings.path = "/dl";
    input.fileExists = [](const std::string& path) { return path == "/dl/Old.mp3"; };
    const DownloadPlan plan = planDownloads(input);
    ASSERT_EQ(plan.requests.size(), 3u);
    EXPECT_EQ(plan.requests[0].path, "/dl/T.mp3");
    EXPECT_EQ(plan.requests[1].path, "/dl/T_.mp3");
    EXPECT_EQ(plan.requests[2].path, "/dl/episode.mp3");
    EXPECT_EQ(plan.requests[2].url, "http://h/download?id=7");
    EXPECT_EQ(plan.skipped, 2);
    EXPECT_EQ(plan.speech, "Downloading 3 episodes, 2 skipped");

    // Two titles that clean to the same name, one folder per feed.
    const std::vector<PodcastEpisode> twins = {episode("T", "http://h/a.mp3"),
                                               episode("T.", "http://h/b.mp3")};
    input.episodes = &twins;
    input.settings.organizeByFeed = true;
    input.feedName = "My: Show";
    const DownloadPlan twinPlan = planDownloads(input);
    ASSERT_EQ(twinPlan.requests.size(), 2u);
    EXPECT_EQ(twinPlan.requests[0].path, "/dl/My_ Show/T.mp3");
    EXPECT_EQ(twinPlan.requests[1].path, "/dl/My_ Show/T (2).mp3");
    EXPECT_EQ(twinPlan.speech, "Downloading 2 episodes");
}

TEST(DownloadPlanning, RefusalsAndSingleDownload) {
    const std::vector<PodcastEpisode> episodes = {episode("A", "http://h/a.mp3"),
                                                  episode("Old", "http://h/o.mp3")};
    const auto exists = [](const std::string& path) { return path == "/dl/Old.mp3"; };
    const struct {
        DownloadChoice choice;
        std::vector<int> selected;
        std::string folder;
        std::string speech;
        std::size_t requests;
    } cases[] = {
        {DownloadChoice::Selected, {}, "/dl", "No episode selected", 0},
        {DownloadChoice::Selected, {0}, "", "Please set a downloads folder in Options", 0},
        {DownloadChoice::Selected, {0}, "/dl/", "Downloading", 1},
        {DownloadChoice::Selected, {1}, "/dl", "All selected episodes already downloaded", 0},
        {DownloadChoice::All, {}, "/dl", "Downloading 1 episodes, 1 skipped", 1},
    };
    for (const auto& c : cases) {
        DownloadPlanInput input;
        input.choice = c.choice;
        input.episodes = &episodes;
        input.selected = c.selected;
        input.settings.path = c.folder;
        input.fileExists = exists;
        const DownloadPlan plan = planDownloads(input);
        EXPECT_EQ(plan.speech, c.speech);
        EXPECT_EQ(plan.requests.size(), c.requests) << c.speech;
    }
    DownloadPlanInput empty;
    empty.choice = DownloadChoice::All;
    empty.settings.path = "/dl";
    EXPECT_EQ(planDownloads(empty).speech, "No episodes loaded");
}

// Collects what the workers report.
class Reports {
  public:
    EpisodeDownloadQueue::Report callback() {
        return [this](const DownloadFinished& f) {
            std::lock_guard lock(m_mutex);
            m_finished.push_back(f);
            m_changed.notify_all();
        };
    }
    // The summary said at the end of a batch; "" when none came in time.
    std::string waitForSummary(std::chrono::seconds timeout = 20s) {
        std::unique_lock lock(m_mutex);
        std::string summary;
        m_changed.wait_for(lock, timeout, [&] {
            for (const auto& f : m_finished)
                if (!f.summary.empty()) summary = f.summary;
            return !summary.empty();
        });
        return summary;
    }
    std::size_t count() {
        std::lock_guard lock(m_mutex);
        return m_finished.size();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<DownloadFinished> m_finished;
};

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(EpisodeDownloadQueue, FiveEpisodesOneMissing) {
    ASSERT_TRUE(kClientReady);
    WebTestServer server;
    const std::string body(256 * 1024, 'x');
    for (int i = 1; i <= 5; ++i)
        if (i != 3) server.route("/e" + std::to_string(i) + ".mp3", {.body = body});
    TempDir dir;
    // A part file left by an earlier run must not block the episode for ever.
    std::ofstream(dir.file("e1.mp3.part")) << "stale";

    Reports reports;
    EpisodeDownloadQueue queue(reports.callback(), kQuick);
    std::vector<DownloadRequest> requests;
    for (int i = 1; i <= 5; ++i) {
        const std::string name = "e" + std::to_string(i) + ".mp3";
        requests.push_back({name, dir.file(name), server.url("/" + name)});
    }
    EXPECT_EQ(queue.EnqueueBatch(requests), 5);
    // The same URLs again while they are queued or running add nothing.
    EXPECT_EQ(queue.EnqueueBatch(requests), 0);
    EXPECT_EQ(reports.waitForSummary(), "4 complete, 1 failed");
    EXPECT_LE(queue.peakRunning(), EpisodeDownloadQueue::kMaxRunning);
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"e1.mp3", "e2.mp3", "e4.mp3", "e5.mp3"}));
    EXPECT_EQ(std::filesystem::file_size(dir.file("e1.mp3")), body.size());
    const DownloadCounts counts = queue.counts();
    EXPECT_EQ(counts.batchTotal, 5);
    EXPECT_EQ(downloadStatusText(counts), "4 of 5 downloaded");
}

TEST(EpisodeDownloadQueue, FailuresLeaveNothing) {
    ASSERT_TRUE(kClientReady);
    WebTestServer server;
    server.route("/short.mp3", {.body = "half", .declaredLength = 100});
    server.route("/error.mp3", {.status = "500 Internal Server Error", .body = "<html>error</html>"});
    TempDir dir;
    Reports reports;
    EpisodeDownloadQueue queue(reports.callback(), kQuick);
    const char* names[] = {"missing.mp3", "short.mp3", "error.mp3"};
    std::vector<DownloadRequest> requests;
    for (const char* name : names)
        requests.push_back({name, dir.file(name), server.url(std::string("/") + name)});
    queue.EnqueueBatch(requests);
    EXPECT_EQ(reports.waitForSummary(), "0 complete, 3 failed");
    EXPECT_TRUE(filesIn(dir.path()).empty());

    // A batch of one says so on its own.
    Reports single;
    EpisodeDownloadQueue one(single.callback(), kQuick);
    one.Enqueue({"m", dir.file("m.mp3"), server.url("/missing.mp3")});
    EXPECT_EQ(single.waitForSummary(), "Download failed");
}

TEST(EpisodeDownloadQueue, EnqueueDuringBatchJoinsItAndKeepsTheLimit) {
    ASSERT_TRUE(kClientReady);
    WebTestServer server;
    // Three transfers that hang after their headers until the stall limit fails them (about 1 s),
    // so the two queued meanwhile wait for a free worker.
    for (int i = 1; i <= 3; ++i)
        server.route("/stall" + std::to_string(i), {.declaredLength = 100, .silentAfterHeaders = true});
    server.route("/good1", {.body = "one"});
    server.route("/good2", {.body = "two"});
    TempDir dir;
    Reports reports;
    EpisodeDownloadQueue queue(reports.callback(), kQuick);
    std::vector<DownloadRequest> stalled;
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "stall" + std::to_string(i);
        stalled.push_back({name, dir.file(name + ".mp3"), server.url("/" + name)});
    }
    queue.EnqueueBatch(stalled);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(queue.Enqueue({"g1", dir.file("g1.mp3"), server.url("/good1")}), 1);
    EXPECT_EQ(queue.Enqueue({"g2", dir.file("g2.mp3"), server.url("/good2")}), 1);
    EXPECT_EQ(queue.counts().pending, 2);
    EXPECT_EQ(reports.waitForSummary(), "2 complete, 3 failed");
    EXPECT_EQ(queue.peakRunning(), EpisodeDownloadQueue::kMaxRunning);
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"g1.mp3", "g2.mp3"}));
}

TEST(EpisodeDownloadQueue, StatusText) {
    const struct {
        DownloadCounts counts;
        const char* text;
    } cases[] = {
        {{}, "No downloads"},
        {{.batchTotal = 5, .completed = 4}, "4 of 5 downloaded"},
        {{.batchTotal = 3, .completed = 1, .running = 2, .bytesReceived = 150, .bytesAnnounced = 200},
         "1 of 3 downloaded, 75%"},
        {{.batchTotal = 1, .running = 1, .bytesReceived = 9, .bytesAnnounced = 5}, "0 of 1 downloaded, 100%"},
        {{.batchTotal = 1, .running = 1, .bytesReceived = 7, .bytesAnnounced = 0}, "0 of 1 downloaded"},
    };
    for (const auto& c : cases) EXPECT_EQ(downloadStatusText(c.counts), c.text);
}

// Two transfers held halfway: the status counts their bytes against the lengths they announced, and
// not once a running transfer has no length. A file that takes an episode's name while it arrives
// is kept, and the episode is saved beside it.
TEST(EpisodeDownloadQueue, ProgressAndANameTakenMidway) {
    ASSERT_TRUE(kClientReady);
    WebTestServer server;
    auto release = std::make_shared<std::atomic<bool>>(false);
    server.route("/a.mp3",
                 {.body = std::string(1000, 'a'), .tail = std::string(3000, 'a'), .sendTail = release});
    server.route("/b.mp3",
                 {.body = std::string(1000, 'b'), .tail = std::string(1000, 'b'), .sendTail = release});
    server.route("/c.mp3", {.body = "cc", .declaredLength = -2, .tail = "c", .sendTail = release});
    TempDir dir;
    Reports reports;
    // The default limits: the held transfers must not stall out.
    EpisodeDownloadQueue queue(reports.callback());
    queue.EnqueueBatch(
        {{"a", dir.file("a.mp3"), server.url("/a.mp3")}, {"b", dir.file("b.mp3"), server.url("/b.mp3")}});
    const auto waitFor = [&](std::uint64_t bytes) {
        const auto start = std::chrono::steady_clock::now();
        while (queue.counts().bytesReceived < bytes && std::chrono::steady_clock::now() - start < 5s)
            std::this_thread::sleep_for(5ms);
    };
    waitFor(2000);
    EXPECT_EQ(downloadStatusText(queue.counts()), "0 of 2 downloaded, 33%");
    queue.Enqueue({"c", dir.file("c.mp3"), server.url("/c.mp3")});
    waitFor(2002);
    EXPECT_EQ(downloadStatusText(queue.counts()), "0 of 3 downloaded");

    std::ofstream(dir.file("a.mp3")) << "the user's own";
    *release = true;
    EXPECT_EQ(reports.waitForSummary(), "3 downloads complete");
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"a.mp3", "a (2).mp3", "b.mp3", "c.mp3"}));
    std::ifstream kept(dir.file("a.mp3"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own");
    EXPECT_EQ(std::filesystem::file_size(dir.file("a (2).mp3")), 4000u);
}

// Both cancels: at exit (joins every worker) and from the dialog (returns at once). Either way the
// part files go within about a second, nothing is reported, and the queue takes new work.
TEST(EpisodeDownloadQueue, CancelRemovesPartialFilesWithinAboutASecond) {
    ASSERT_TRUE(kClientReady);
    for (const bool join : {true, false}) {
        SCOPED_TRACE(join ? "CancelAll" : "cancelWithoutWaiting");
        WebTestServer server;
        for (const char* path : {"/endless1", "/endless2", "/endless3"})
            server.route(path, {.body = std::string(4096, 'x'), .endless = true});
        server.route("/quiet", {.declaredLength = 100, .silentAfterHeaders = true});
        server.route("/after", {.body = "ok"});
        TempDir dir;
        Reports reports;
        // The default limits: only the cancel can end these transfers early.
        auto queue = std::make_unique<EpisodeDownloadQueue>(reports.callback());
        queue->EnqueueBatch({{"a", dir.file("a.mp3"), server.url("/endless1")},
                             {"b", dir.file("b.mp3"), server.url("/quiet")},
                             {"c", dir.file("c.mp3"), server.url("/endless2")},
                             {"d", dir.file("d.mp3"), server.url("/endless3")}});
        const auto waitStart = std::chrono::steady_clock::now();
        while (!std::filesystem::exists(dir.file("a.mp3.part")) &&
               std::chrono::steady_clock::now() - waitStart < 5s)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(std::filesystem::exists(dir.file("a.mp3.part")));
        const auto start = std::chrono::steady_clock::now();
        if (join) {
            queue->CancelAll();
        } else {
            queue->cancelWithoutWaiting();
            EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
            // A new job while the cancelled ones wind down: its summary is not held up by them.
            queue->Enqueue({"after", dir.file("after.mp3"), server.url("/after")});
            EXPECT_EQ(reports.waitForSummary(), "Download complete");
            while (filesIn(dir.path()).size() > 1 && std::chrono::steady_clock::now() - start < 5s)
                std::this_thread::sleep_for(10ms);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
        if (join) {
            EXPECT_TRUE(filesIn(dir.path()).empty());
            EXPECT_EQ(reports.count(), 0u);
            EXPECT_EQ(downloadStatusText(queue->counts()), "No downloads");
            queue->Enqueue({"after", dir.file("after.mp3"), server.url("/after")});
            EXPECT_EQ(reports.waitForSummary(), "Download complete");
        }
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"after.mp3"}));
        EXPECT_EQ(reports.count(), 1u);
        queue.reset();
    }
}

}  // namespace
}  // namespace lirevo::podcasts

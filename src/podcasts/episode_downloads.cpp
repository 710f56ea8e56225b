/*
 * Turns podcast episodes into download requests and runs them. planDownloads picks the episodes,
 * makes their titles into file names with EpisodeFileExtension's suffix, numbers names that clash
 * and drafts the spoken message; the caller hands its requests to EpisodeDownloadQueue. The queue
 * keeps pending and active jobs under one mutex. A pool of kMaxRunning worker threads, started
 * when a job is added and no workers exist, takes the jobs in order. A batch number on each job
 * keeps cancelled transfers that are still winding down out of the counters, which feed counts(),
 * downloadStatusText and the summary in a batch's last report.
 */
#include "podcasts/episode_downloads.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "common/text.h"
#include "settings/localization.h"

namespace lirevo::podcasts {

namespace {

// Longest file name base in bytes: with " (99)" and a 9-byte extension it stays under the 255 bytes
// most file systems allow.
constexpr std::size_t kMaxNameBytes = 200;
// This counts only the characters after the dot; with the dot an extension takes at most 9 bytes,
// the figure kMaxNameBytes allows for.
constexpr std::size_t kMaxExtensionChars = 8;
constexpr std::string_view kDefaultExtension = ".mp3";

// Each of these becomes '_' in a file name, while control bytes are dropped instead.
constexpr std::string_view kReplacedChars = "/|\"*:<>?\\";

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The longest prefix of valid UTF-8 text of at most maxBytes bytes that ends between two characters.
std::string_view cutUtf8Bytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // Steps back over continuation bytes (10xxxxxx) so the cut never splits a character: "é" (C3
    // A9) with maxBytes 1 looks at A9, steps back to 0 and gives "".
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Adds '/' only when the folder lacks one; an empty folder gives the bare name.
std::string joinPath(std::string folder, std::string_view name) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += name;
    return folder;
}

// A single-job batch names its outcome; a larger one gives counts and mentions failures only when
// there were some.
std::string summaryText(int total, int completed, int failed, bool lastSucceeded) {
    if (total == 1) return Translate(lastSucceeded ? "Download complete" : "Download failed");
    if (failed > 0) return fillNumbers(Translate("%d complete, %d failed"), {completed, failed});
    return fillNumbers(Translate("%d downloads complete"), {completed});
}

}  // namespace

// Walks the pattern once, taking the numbers in order. A "%d" left when the numbers run out, a
// lone trailing '%' and any other "%x" are copied as they are; "%d%%" with {25} gives "25%".
std::string fillNumbers(std::string_view pattern, std::initializer_list<long long> numbers) {
    std::string out;
    auto next = numbers.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (pattern[i + 1] == 'd' && next != numbers.end()) {
                out += std::to_string(*next++);
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

std::string SanitizeEpisodeFileName(std::string_view text) {
    // sanitizeUtf8 also stops at a NUL, which no file name may hold.
    const std::string valid = sanitizeUtf8(text);
    std::string name;
    name.reserve(valid.size());
    for (const char c : valid) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) continue;
        name += kReplacedChars.find(c) != std::string_view::npos ? '_' : c;
    }
    // A leading dot would hide the file (and "." or ".." name a folder).
    const std::size_t first = name.find_first_not_of('.');
    name.erase(0, first == std::string::npos ? name.size() : first);
    // The cut comes after the leading dots go and before the trailing blanks and dots go, so a cut
    // ending in " ." is trimmed too; "..My:Show?" gives "My_Show_".
    name = std::string(cutUtf8Bytes(name, kMaxNameBytes));
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    return name;
}

std::string EpisodeFileExtension(std::string_view url) {
    const std::string_view path = url.substr(0, url.find('?'));
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::string(kDefaultExtension);
    const std::string_view extension = path.substr(dot);
    const std::size_t letters = extension.size() - 1;
    if (letters < 1 || letters > kMaxExtensionChars ||
        !std::all_of(extension.begin() + 1, extension.end(), isAsciiAlnum))
        return std::string(kDefaultExtension);
    return std::string(extension);
}

// Checks run in order: something to download, then a downloads folder. If either fails, the plan
// holds only speech. The disk is consulted only through input.fileExists.
DownloadPlan planDownloads(const DownloadPlanInput& input) {
    DownloadPlan plan;
    const bool all = input.choice == DownloadChoice::All;
    const std::vector<PodcastEpisode> none;
    // A null episodes pointer reads as an empty list, so Download All says "No episodes loaded"
    // and every selected index is out of range.
    const std::vector<PodcastEpisode>& episodes = input.episodes ? *input.episodes : none;
    if (all ? episodes.empty() : input.selected.empty()) {
        plan.speech = Translate(all ? "No episodes loaded" : "No episode selected");
        return plan;
    }
    if (input.settings.path.empty()) {
        plan.speech = Translate("Please set a downloads folder in Options");
        return plan;
    }
    std::string folder = input.settings.path;
    // The feed's subfolder goes through the same sanitizing as file names; a name that sanitizes
    // to nothing keeps the plain downloads folder.
    if (input.settings.organizeByFeed && !input.feedName.empty()) {
        const std::string sub = SanitizeEpisodeFileName(input.feedName);
        if (!sub.empty()) folder = joinPath(folder, sub);
    }

    std::vector<int> chosen = input.selected;
    if (all) {
        chosen.resize(episodes.size());
        for (std::size_t i = 0; i < episodes.size(); ++i) chosen[i] = static_cast<int>(i);
    }
    std::set<std::string> used;
    for (const int index : chosen) {
        // Out-of-range indexes are dropped without being counted. Episodes without an audio URL,
        // and those whose unnumbered file already exists, count as skipped.
        if (index < 0 || static_cast<std::size_t>(index) >= episodes.size()) continue;
        const PodcastEpisode& episode = episodes[static_cast<std::size_t>(index)];
        if (episode.audioUrl.empty()) {
            ++plan.skipped;
            continue;
        }
        std::string base = SanitizeEpisodeFileName(episode.title);
        if (base.empty()) base = "episode";
        const std::string extension = EpisodeFileExtension(episode.audioUrl);
        std::string name = base + extension;
        // Only the unnumbered name is checked on disk. A name already used in this plan gets "
        // (2)", " (3)" and so on: two episodes titled "Ep" with .mp3 URLs plan "Ep.mp3" and "Ep
        // (2).mp3". Names that differ only in extension do not clash, since used holds full names.
        if (input.fileExists && input.fileExists(joinPath(folder, name))) {
            ++plan.skipped;
            continue;
        }
        for (int n = 2; used.contains(name); ++n) name = base + " (" + std::to_string(n) + ")" + extension;
        used.insert(name);
        plan.requests.push_back({episode.title, joinPath(folder, name), episode.audioUrl});
    }

    // With nothing to fetch, Selected whose episodes were all skipped says they are already
    // downloaded. A single Selected request says only "Downloading". Other plans give the count,
    // adding the skipped number when it is nonzero.
    const int count = static_cast<int>(plan.requests.size());
    if (count == 0) {
        plan.speech = Translate(!all && plan.skipped > 0 ? "All selected episodes already downloaded"
                                                         : "No episodes to download");
    } else if (!all && count == 1) {
        plan.speech = Translate("Downloading");
    } else if (plan.skipped > 0) {
        plan.speech = fillNumbers(Translate("Downloading %d episodes, %d skipped"), {count, plan.skipped});
    } else {
        plan.speech = fillNumbers(Translate("Downloading %d episodes"), {count});
    }
    return plan;
}

std::string downloadStatusText(const DownloadCounts& counts) {
    // batchTotal is 0 before any enqueue and after a cancel. The percent appears only when
    // bytesAnnounced is nonzero, and counts() allows that only when every running transfer of the
    // batch knows its length. 250 of 1000 bytes gives 25, and min holds a server that sends more
    // than it announced at 100.
    if (counts.batchTotal <= 0) return Translate("No downloads");
    if (counts.bytesAnnounced == 0)
        return fillNumbers(Translate("%d of %d downloaded"), {counts.completed, counts.batchTotal});
    const std::uint64_t percent =
        std::min<std::uint64_t>(100, counts.bytesReceived * 100 / counts.bytesAnnounced);
    return fillNumbers(Translate("%d of %d downloaded, %d%%"),
                       {counts.completed, counts.batchTotal, static_cast<long long>(percent)});
}

EpisodeDownloadQueue::EpisodeDownloadQueue(Report report, web::HttpLimits limits)
    : m_report(std::move(report)), m_limits(limits) {}

EpisodeDownloadQueue::~EpisodeDownloadQueue() {
    // Joins the workers, whose threads use this, before the members they touch are destroyed.
    CancelAll();
}

int EpisodeDownloadQueue::Enqueue(const DownloadRequest& request) {
    return enqueue({request});
}

int EpisodeDownloadQueue::EnqueueBatch(const std::vector<DownloadRequest>& requests) {
    return enqueue(requests);
}

// The caller holds m_mutex. A duplicate URL or path is matched against pending and active jobs,
// including cancelled ones still winding down. An error from exists counts as no file. Each new
// job gets its own cancel flag and progress, shared with its copy in m_active, and the current
// batch number.
bool EpisodeDownloadQueue::addLocked(const DownloadRequest& request) {
    const auto same = [&request](const Job& job) {
        return job.request.url == request.url || job.request.path == request.path;
    };
    if (std::any_of(m_pending.begin(), m_pending.end(), same) ||
        std::any_of(m_active.begin(), m_active.end(), same))
        return false;
    std::error_code error;
    if (std::filesystem::exists(request.path, error)) return false;
    m_pending.push_back(
        {m_nextId++, request, std::make_shared<web::CancelFlag>(0), m_batch, std::make_shared<Progress>()});
    return true;
}

int EpisodeDownloadQueue::enqueue(const std::vector<DownloadRequest>& requests) {
    // The worker pool is created only when m_workers is empty and stays until CancelAll. Workers
    // are woken after the lock is released.
    int added = 0;
    {
        std::lock_guard lock(m_mutex);
        // Jobs queued while others run join their batch, so its summary counts them all.
        if (!batchRunningLocked()) m_batchTotal = m_completed = m_failed = 0;
        for (const DownloadRequest& request : requests)
            if (addLocked(request)) ++added;
        m_batchTotal += added;
        if (added > 0 && m_workers.empty()) {
            for (int i = 0; i < kMaxRunning; ++i) m_workers.emplace_back([this] { workerLoop(); });
        }
    }
    if (added > 0) m_wake.notify_all();
    return added;
}

// Transfers of a cancelled batch may still be winding down: they neither hold up nor join the batch
// that follows.
bool EpisodeDownloadQueue::batchRunningLocked() const {
    // Cancelled jobs carry an older batch number, so only current-batch jobs keep the batch
    // running.
    return !m_pending.empty() || std::any_of(m_active.begin(), m_active.end(),
                                             [this](const Job& job) { return job.batch == m_batch; });
}

// The caller holds m_mutex. Raising m_batch is what makes workerLoop ignore the cancelled
// transfers' results; the flags only make those transfers stop.
void EpisodeDownloadQueue::cancelLocked() {
    m_pending.clear();
    for (const Job& job : m_active) job.cancel->store(1);
    ++m_batch;
    m_batchTotal = m_completed = m_failed = 0;
}

void EpisodeDownloadQueue::cancelWithoutWaiting() {
    std::lock_guard lock(m_mutex);
    cancelLocked();
}

void EpisodeDownloadQueue::CancelAll() {
    // The workers are moved out under the lock and joined after releasing it, since each must
    // retake the lock to see m_closing and return. m_closing is cleared afterwards, with m_workers
    // empty, so the next enqueue starts a fresh pool.
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        cancelLocked();
        m_closing = true;
        workers.swap(m_workers);
    }
    m_wake.notify_all();
    for (std::thread& worker : workers) worker.join();
    std::lock_guard lock(m_mutex);
    m_closing = false;
}

// running and pending include cancelled transfers still in m_active, but byte totals come only
// from the current batch. Those totals are all or nothing: jobs announcing 1000 and 0 give
// bytesAnnounced 0, so no percent is shown instead of one over only part of the bytes.
DownloadCounts EpisodeDownloadQueue::counts() const {
    std::lock_guard lock(m_mutex);
    DownloadCounts counts{m_batchTotal, m_completed, m_failed, static_cast<int>(m_active.size()),
                          static_cast<int>(m_pending.size())};
    bool allKnown = true;
    for (const Job& job : m_active) {
        if (job.batch != m_batch) continue;  // a cancelled transfer winding down
        const std::uint32_t announced = job.progress->announced.load(std::memory_order_relaxed);
        allKnown = allKnown && announced > 0;
        counts.bytesAnnounced += announced;
        counts.bytesReceived += job.progress->received.load(std::memory_order_relaxed);
    }
    if (!allKnown) counts.bytesAnnounced = 0;
    return counts;
}

int EpisodeDownloadQueue::peakRunning() const {
    std::lock_guard lock(m_mutex);
    return m_peakRunning;
}

// Each worker takes the oldest pending job, records it in m_active and runs the transfer with the
// lock released, so up to kMaxRunning transfers overlap. m_closing ends the loop only at the wait,
// after any current transfer. The shared pointers copied into m_active let cancelLocked raise the
// running transfer's flag.
void EpisodeDownloadQueue::workerLoop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_closing || !m_pending.empty(); });
        if (m_closing) return;
        Job job = std::move(m_pending.front());
        m_pending.pop_front();
        m_active.push_back(job);
        m_peakRunning = std::max(m_peakRunning, static_cast<int>(m_active.size()));
        lock.unlock();

        web::DownloadOptions options;
        options.keepExisting = true;
        // Stores the latest totals for counts() and always returns true.
        options.progress = [progress = job.progress](std::uint64_t received, std::uint32_t announced) {
            progress->received.store(received, std::memory_order_relaxed);
            progress->announced.store(announced, std::memory_order_relaxed);
            return true;
        };
        const bool success =
            web::HttpDownloadToFile(job.request.url, job.request.path, job.cancel.get(), m_limits, options);

        lock.lock();
        // The job leaves m_active before the checks below, so batchRunningLocked no longer sees
        // it, and the job that empties the batch carries the summary.
        std::erase_if(m_active, [&job](const Job& j) { return j.id == job.id; });
        if (job.batch != m_batch) continue;
        ++(success ? m_completed : m_failed);
        DownloadFinished finished{job.id, success, job.request.title, {}};
        if (!batchRunningLocked())
            finished.summary = summaryText(m_batchTotal, m_completed, m_failed, success);
        // The report runs without the lock, so the callback may call counts() or Enqueue without
        // deadlocking on m_mutex. The lock is then retaken because the wait needs it held.
        lock.unlock();
        if (m_report) m_report(finished);
        lock.lock();
    }
}

}  // namespace lirevo::podcasts

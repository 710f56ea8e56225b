/*
 * Builds yt-dlp calls and runs them to fetch a video's audio, either into the audio cache or into
 * a folder the user picks. cacheDownloadCall and folderDownloadCall both go through
 * downloadOptions, so they share the format choice, the quiet flags, chapter embedding and the -o
 * pair; they differ in where the output template comes from and whether overwrites are barred.
 * EnsureCachedAudio and RefreshChapters ask the cache before and after running the extractor.
 * DownloadYouTubeAudio finds its result through downloadedFile once the run ends.
 * CleanTempLeftovers stands apart and only sweeps yt- files from a folder.
 */
#include "youtube/video_download.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "youtube/video_links.h"

namespace lirevo::youtube {

namespace fs = std::filesystem;

namespace {

// The -o pair goes last so the template is the value that follows -o. --no-overwrites is added
// just before --embed-chapters only when asked, e.g. noOverwrites=true ends the list with
// "--no-overwrites", "--embed-chapters", "-o", template.
std::vector<std::string> downloadOptions(std::string_view outputTemplate, bool noOverwrites) {
    std::vector<std::string> options{
        "-f", std::string(kAudioFormats), "--no-playlist", "--no-progress", "--no-warnings", "--quiet"};
    if (noOverwrites) options.emplace_back("--no-overwrites");
    options.emplace_back("--embed-chapters");
    options.emplace_back("-o");
    options.emplace_back(outputTemplate);
    return options;
}

// A missing file or a refused lookup is reported through error and reads as false instead of
// throwing.
bool isFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

ExtractorCall cacheDownloadCall(const AudioCache& cache, std::string_view id, std::string_view webBase,
                                bool refresh) {
    ExtractorCall call;
    // refresh is passed both to the cache's template and as noOverwrites, so the chapter
    // re-download never replaces an existing file.
    call.options = downloadOptions(cache.outputTemplate(id, refresh), refresh);
    call.target = WatchUrl(webBase, id);
    call.deadline = kDownloadDeadline;
    call.outputCap = 1u << 20;  // it is quiet; what it says is not read
    return call;
}

ExtractorCall folderDownloadCall(std::string_view folder, std::string_view name, std::string_view webBase,
                                 std::string_view id) {
    // Only the folder/name part is doubled. The ".%(ext)s" appended afterwards stays a live field
    // that yt-dlp fills with the real extension, e.g. folder "a%b" and name "x" give
    // "a%%b/x.%(ext)s".
    ExtractorCall call;
    // yt-dlp expands '%' in the whole template, so the user's folder and the title go in doubled.
    call.options =
        downloadOptions(outputTemplateName(std::string(folder) + "/" + std::string(name)) + ".%(ext)s", true);
    call.target = WatchUrl(webBase, id);
    call.deadline = kDownloadDeadline;
    call.outputCap = 1u << 20;
    return call;
}

std::string EnsureCachedAudio(const AudioCache& cache, std::string_view id, std::string_view webBase,
                              const std::atomic<bool>* cancel) {
    // The id is checked before the cache or the disk is touched, since it becomes part of file
    // names. A cache hit returns at once, without needing the extractor.
    if (!isAcceptableId(id)) return {};
    if (std::string found = cache.findCachedAudio(id); !found.empty()) return found;
    if (!IsExtractorAvailable()) return {};
    std::error_code error;
    // A folder that cannot be made is not reported here; the later cache lookup then finds no
    // file.
    fs::create_directories(cache.folder(), error);
    ExtractorCall call = cacheDownloadCall(cache, id, webBase, false);
    call.cancel = cancel;
    const ExtractorRun run = RunExtractor(call);
    // Only start and timeout are checked, not the exit code; success is judged by whether the
    // cache now finds the file.
    if (!run.started || run.timedOut) return {};
    std::string found = cache.findCachedAudio(id);
    // The marker is written only when a file was found, so a failed download leaves no marker.
    if (!found.empty()) cache.writeMarker(id);
    return found;
}

void RefreshChapters(const AudioCache& cache, std::string_view id, std::string_view webBase,
                     const std::atomic<bool>* cancel) {
    // A bad id, a marker already written or a refreshed file already present each end it before
    // the extractor is even checked. The run's result is not read; its outcome shows only through
    // the cache later.
    if (!isAcceptableId(id) || cache.hasMarker(id) || !cache.findRefreshedAudio(id).empty()) return;
    if (!IsExtractorAvailable()) return;
    ExtractorCall call = cacheDownloadCall(cache, id, webBase, true);
    call.cancel = cancel;
    RunExtractor(call);
}

std::string downloadedFile(const ExtractorRun& run, std::string_view folder, std::string_view name) {
    // A non-zero exit, a timeout or a run that never started gives "" even when a file of that
    // name exists.
    if (!run.started || run.timedOut || run.exitCode != 0) return {};
    // Extensions are tried in kCacheExtensions order, and the first existing file wins.
    for (const std::string_view extension : kCacheExtensions) {
        std::string path = std::string(folder) + "/" + std::string(name) + std::string(extension);
        if (isFile(path)) return path;
    }
    return {};
}

std::string DownloadYouTubeAudio(std::string_view videoId, std::string_view title, const std::string& folder,
                                 std::string_view webBase, const std::atomic<bool>* cancel) {
    if (!isAcceptableId(videoId) || !IsExtractorAvailable()) return {};
    std::error_code error;
    fs::create_directories(folder, error);
    // The same cleaned name goes into the call and into downloadedFile, so the lookup matches what
    // yt-dlp was told to write.
    const std::string name = SanitizeVideoFileName(title);
    ExtractorCall call = folderDownloadCall(folder, name, webBase, videoId);
    call.cancel = cancel;
    return downloadedFile(RunExtractor(call), folder, name);
}

int CleanTempLeftovers(const std::string& folder) {
    if (folder.empty()) return 0;
    std::error_code error;
    std::vector<fs::path> leftovers;
    // A listing error ends the loop quietly through error; a folder that does not exist yields 0.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code typeError;
        const std::string name = entry.path().filename().string();
        // Matches regular files named "yt-" with a dot after it, e.g. "yt-abc.part" but not
        // "yt-abc". Files are collected first and removed in a second pass, not while iterating.
        if (entry.is_regular_file(typeError) && name.starts_with("yt-") &&
            name.find('.', 3) != std::string::npos)
            leftovers.push_back(entry.path());
    }
    int removed = 0;
    for (const fs::path& file : leftovers) {
        std::error_code removeError;
        if (fs::remove(file, removeError)) ++removed;
    }
    // Fails, as it should, while anything else is left there.
    if (!leftovers.empty()) fs::remove(folder, error);
    // Counts only the files actually removed; one failure does not stop the rest.
    return removed;
}

}  // namespace lirevo::youtube

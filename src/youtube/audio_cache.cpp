/*
 * Finds, replaces and prunes cached audio files whose names path builds from a video id inside one
 * folder. Lookups try fixed extension lists in order; a refresh download lands beside the entry
 * with a ".refresh" infix, and applyRefreshedAudio moves it over the old entry and then writes a
 * ".v2" marker. size, clear and enforceLimit scan only the folder's top level and touch only
 * entries that isCacheFile accepts, and markers and refresh files are among those. Most filesystem
 * calls take an error_code, so failures show up as empty strings, false or smaller counts.
 */
#include "youtube/audio_cache.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "youtube/video_links.h"

namespace lirevo::youtube {

namespace fs = std::filesystem;

namespace {

bool isCacheFile(const fs::directory_entry& entry) {
    std::error_code error;
    // is_regular_file follows links, so the is_symlink test is what keeps a link to a regular file
    // out of counting and deletion.
    if (!entry.is_regular_file(error) || entry.is_symlink(error)) return false;
    const std::string name = entry.path().filename().string();
    // Searching from index 3 requires a dot after the prefix: "yt-abc.m4a", "yt-abc.v2" and
    // "yt-abc.refresh.mp3" qualify, and "yt-abc" does not.
    return name.starts_with("yt-") && name.find('.', 3) != std::string::npos;
}

bool exists(const std::string& path) {
    std::error_code error;
    // A missing path, a directory or a failed stat all count as absent.
    return fs::is_regular_file(path, error);
}

}  // namespace

std::string AudioCache::path(std::string_view id, std::string_view suffix) const {
    // id and suffix are appended unchanged, so path("abc", ".m4a") is "<folder>/yt-abc.m4a".
    return m_folder + "/yt-" + std::string(id) + std::string(suffix);
}

std::string AudioCache::findCachedAudio(std::string_view id) const {
    if (!isAcceptableId(id)) return {};
    // The first hit in kCacheExtensions order wins: with both .m4a and .webm present, the .m4a is
    // returned.
    for (const std::string_view extension : kCacheExtensions) {
        std::string candidate = path(id, extension);
        if (exists(candidate)) return candidate;
    }
    return {};
}

std::string AudioCache::findRefreshedAudio(std::string_view id) const {
    if (!isAcceptableId(id)) return {};
    for (const std::string_view extension : kRefreshExtensions) {
        std::string candidate = path(id, ".refresh" + std::string(extension));
        if (exists(candidate)) return candidate;
    }
    return {};
}

// The marker's name passes isCacheFile, so size, clear and enforceLimit count and delete it like
// audio.
std::string AudioCache::markerPath(std::string_view id) const {
    return path(id, ".v2");
}

bool AudioCache::hasMarker(std::string_view id) const {
    return isAcceptableId(id) && exists(markerPath(id));
}

bool AudioCache::writeMarker(std::string_view id) const {
    if (!isAcceptableId(id)) return false;
    std::error_code error;
    // Creating the folder is best effort; when it fails, opening the marker fails too and false
    // comes back.
    fs::create_directories(m_folder, error);
    std::ofstream marker(markerPath(id), std::ios::trunc);
    return static_cast<bool>(marker);
}

bool AudioCache::applyRefreshedAudio(std::string_view id) const {
    const std::string refreshed = findRefreshedAudio(id);
    if (refreshed.empty()) return false;
    // rfind takes the last dot, so "yt-abc.refresh.m4a" yields ".m4a" and the target "yt-abc.m4a".
    const std::string extension = refreshed.substr(refreshed.rfind('.'));
    const std::string target = path(id, extension);
    std::error_code error;
    // The old entry may have another extension; with the same one the rename replaces it in one step.
    if (const std::string current = findCachedAudio(id); !current.empty() && current != target)
        fs::remove(current, error);
    fs::rename(refreshed, target, error);
    if (error) return false;
    return writeMarker(id);
}

std::uint64_t AudioCache::size() const {
    std::uint64_t total = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(m_folder, error)) {
        if (!isCacheFile(entry)) continue;
        std::error_code sizeError;
        const auto bytes = entry.file_size(sizeError);
        if (!sizeError) total += bytes;
    }
    return total;
}

int AudioCache::clear() const {
    int removed = 0;
    std::error_code error;
    std::vector<fs::path> files;
    // Paths are collected first, so nothing is removed while the directory is still being
    // iterated.
    for (const auto& entry : fs::directory_iterator(m_folder, error)) {
        if (isCacheFile(entry)) files.push_back(entry.path());
    }
    for (const fs::path& file : files) {
        std::error_code removeError;
        if (fs::remove(file, removeError)) ++removed;
    }
    return removed;
}

int AudioCache::enforceLimit(std::int64_t megabytes) const {
    if (megabytes <= 0) return 0;
    // The clamp keeps the shift by 20 (times 1,048,576) from overflowing: 500 gives 524,288,000
    // bytes.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::min<std::int64_t>(megabytes, INT64_MAX >> 20))
                                << 20;
    struct File {
        fs::path path;
        std::uint64_t size;
        fs::file_time_type written;
    };
    std::vector<File> files;
    std::uint64_t total = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(m_folder, error)) {
        if (!isCacheFile(entry)) continue;
        std::error_code statError;
        File file{entry.path(), entry.file_size(statError), entry.last_write_time(statError)};
        if (statError) continue;
        total += file.size;
        files.push_back(std::move(file));
    }
    if (total <= limit) return 0;
    // Sorting by last write, oldest first, gives the deletion order.
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.written < b.written; });
    int removed = 0;
    // With limit 100 MB, total 130 MB and oldest files of 20 and 15 MB, both go (total 95 MB) and
    // 2 is returned; a failed removal keeps its bytes in total and the loop tries the next file.
    for (const File& file : files) {
        if (total <= limit) break;
        std::error_code removeError;
        if (!fs::remove(file.path, removeError)) continue;
        total -= std::min(total, file.size);
        ++removed;
    }
    return removed;
}

// With refresh set, the name gets ".refresh", so the download lands where findRefreshedAudio
// looks.
std::string AudioCache::outputTemplate(std::string_view id, bool refresh) const {
    // The folder is the user's and may hold '%', which the template would expand.
    return outputTemplateName(path(id, refresh ? ".refresh" : "")) + ".%(ext)s";
}

}  // namespace lirevo::youtube

/*
 * Expands paths, open-dialog selections and clipboard content into lists of playlist items,
 * looking at the file system through pathKind and the folder scans and reading playlist files
 * where one is met. Clipboard text and uri-list bodies are cut into trimmed lines by one shared
 * helper before each line is judged. OpenBatch gathers the items of handed-over paths:
 * queueOpenRequest either hands items back for immediate appending or adds them to a pending list
 * and moves the deadline, due tells pollers when the deadline has passed, and flushOpenBatch
 * empties the list into one playlist.
 */
#include "playlist/media_loading.h"

#include "common/media_item.h"
#include "common/text.h"
#include "playlist/file_uri.h"
#include "playlist/media_extensions.h"
#include "playlist/playlist_files.h"

namespace lirevo {

namespace {

// Calls f for each line split at CR and LF, blanks and tabs trimmed, empty lines dropped.
template <typename F>
void forEachTrimmedLine(std::string_view text, F&& f) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // CR and LF each end a line, so "a\r\nb" yields "a", an empty piece that is dropped, and
        // "b".
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Steps past the separator; at the end of the text this passes size and ends the loop.
        pos = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (!line.empty()) f(line);
    }
}

void appendAll(std::vector<std::string>& out, std::vector<std::string>&& more) {
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

std::vector<std::string> itemsForPath(const std::string& path) {
    switch (pathKind(path)) {
        case PathKind::Missing:
            return {};
        case PathKind::Folder: {
            std::vector<std::string> files = scanFolderSorted(path);
            if (!files.empty()) return files;
            // Kept, so that opening it says it cannot play instead of nothing happening.
            std::string folder = path;
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            return {folder};
        }
        case PathKind::Other:
            // A FIFO or a device is never read here, whatever its name: opening it says it cannot play.
            return {path};
        case PathKind::File:
            break;
    }
    if (isPlaylistFile(path)) return readPlaylistFile(path);
    return {path};
}

FolderListing itemsForOpenSelection(const std::vector<std::string>& paths, bool loadFolder) {
    FolderListing result;
    // Only a single choice can expand to its folder; with several paths loadFolder is ignored and
    // startIndex stays 0.
    if (paths.size() == 1) {
        const std::string& path = paths.front();
        if (isPlaylistFile(path)) {
            result.items = readPlaylistFile(path);
        } else if (loadFolder) {
            result = listFolderOf(path);
        } else {
            result.items.push_back(path);
        }
        return result;
    }
    for (const std::string& path : paths) {
        if (isPlaylistFile(path)) {
            appendAll(result.items, readPlaylistFile(path));
        } else {
            result.items.push_back(path);
        }
    }
    return result;
}

std::vector<std::string> parseUriList(std::string_view body) {
    std::vector<std::string> out;
    forEachTrimmedLine(body, [&](std::string_view line) {
        // The line is never empty here, because the line splitter drops empty lines.
        if (line.front() == '#') return;
        if (startsWithFileScheme(line)) {
            // A file URI that fileUriToPath cannot turn into a path is dropped, as is any line
            // that is neither a file URI nor a web URL.
            if (auto path = fileUriToPath(line)) out.push_back(std::move(*path));
        } else if (isWebUrl(line)) {
            out.emplace_back(line);
        }
    });
    return out;
}

std::vector<std::string> itemsFromFileList(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    for (const std::string& entry : entries) {
        // URLs are checked first, since they do not start with '/' and would otherwise be skipped
        // as relative.
        if (isWebUrl(entry)) {
            out.push_back(entry);
            continue;
        }
        if (entry.empty() || entry.front() != '/') continue;
        switch (pathKind(entry)) {
            case PathKind::Folder:
                appendAll(out, scanFolderSorted(entry));
                break;
            case PathKind::File:
                if (hasScanExtension(entry) || hasVideoExtension(entry)) out.push_back(entry);
                break;
            default:
                break;
        }
    }
    return out;
}

std::vector<std::string> itemsFromText(std::string_view text) {
    std::vector<std::string> out;
    forEachTrimmedLine(text, [&](std::string_view line) {
        if (line.starts_with("http://") || line.starts_with("https://") || line.starts_with("mms://") ||
            line.starts_with("rtsp://")) {
            out.emplace_back(line);
            return;
        }
        if (line.front() != '/') return;  // a relative path would depend on our working folder
        const std::string path(line);
        switch (pathKind(path)) {
            case PathKind::Folder:
                appendAll(out, scanFolderSorted(path));
                break;
            case PathKind::File:
                // Only the scan list counts here, unlike a copied file list, which also takes
                // video files; missing paths, FIFOs and devices are skipped.
                if (hasScanExtension(path)) out.push_back(path);
                break;
            default:
                break;
        }
    });
    return out;
}

// m_started can be initialised from m_clock because m_clock is declared before it. The deadline
// starts at start-up but means nothing until a request arms the batch.
OpenBatch::OpenBatch(Clock clock) : m_clock(std::move(clock)), m_started(m_clock()), m_deadline(m_started) {}

OpenBatch::Queued OpenBatch::queueOpenRequest(const std::string& path, bool disableBatchDelay,
                                              bool playlistEmpty) {
    Queued result;
    result.items = itemsForPath(path);
    if (result.items.empty()) return result;
    const auto now = m_clock();
    // Example: the batch is created at 0 ms with a non-empty playlist. A request at 100 ms is
    // Appended and never enters m_pending. One at 400 ms is Batched with a deadline of 700 ms, and
    // another at 500 ms moves that deadline to 800 ms.
    const bool startUpOver = now - m_started >= kWindow;
    if (disableBatchDelay || startUpOver || playlistEmpty) {
        result.action = Action::Batched;
        result.timerDelay = disableBatchDelay ? std::chrono::milliseconds(0) : kWindow;
        m_pending.insert(m_pending.end(), result.items.begin(), result.items.end());
        m_armed = true;
        m_deadline = now + result.timerDelay;
    } else {
        result.action = Action::Appended;
    }
    return result;
}

bool OpenBatch::due() const {
    return m_armed && m_clock() >= m_deadline;
}

FolderListing OpenBatch::flushOpenBatch(bool loadFolder) {
    // Disarming comes first, so due returns false afterwards even when the batch was empty.
    m_armed = false;
    FolderListing result;
    if (m_pending.empty()) return result;
    // m_pending holds expanded items, so a handed-over folder with a single audio file also counts
    // as one path here, and that file's folder is listed.
    if (loadFolder && m_pending.size() == 1) {
        result = listFolderOf(m_pending.front());
    } else {
        result.items = std::move(m_pending);
    }
    // After the move, m_pending is valid but unspecified; clear makes it empty for the next batch.
    m_pending.clear();
    return result;
}

}  // namespace lirevo

#pragma once
// Turning what the user points at into playlist items: command-line and handed-over paths, the open
// dialog's selection, the clipboard (a copied file list or text lines), and the batch that gathers
// files handed over by second instances. The window glue reads the dialogs, the clipboard and the
// timer and calls these; the results go to Playlist::replaceAll / append.
//
// UI thread (they look at the file system but keep no shared state).

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/folder_scan.h"

namespace lirevo {

// What one existing path contributes: a folder its audio files (scanFolderSorted), a playlist file its
// entries, any other existing file itself. A folder without audio files, a FIFO or a device
// contributes itself (never read here), so that opening it says it cannot play. A missing path
// contributes nothing.
std::vector<std::string> itemsForPath(const std::string& path);

// The open dialog's choice. Several files: each file (playlist files expanded), start 0. One file: a
// playlist file's entries, else with loadFolder its folder (listFolderOf), else the file alone.
FolderListing itemsForOpenSelection(const std::vector<std::string>& paths, bool loadFolder);

// The entries of a "text/uri-list" body: '#' lines are comments; file URIs become paths
// (percent-decoded; other hosts are dropped); http and https URLs are kept as they are.
std::vector<std::string> parseUriList(std::string_view body);

// Items from a copied file list (paths, or URLs kept from the uri-list): a URL is kept; an existing
// folder gives its audio files; an existing file is kept when its extension is in the scan or the
// video list; anything else is skipped.
std::vector<std::string> itemsFromFileList(const std::vector<std::string>& entries);

// Items from clipboard text: lines split at CR and LF, blanks and tabs trimmed, empty lines dropped.
// A line starting with "http://", "https://", "mms://" or "rtsp://" (exactly that case) is kept; any
// other line must be an existing absolute path: a folder gives its audio files, a file is kept when
// its extension is in the scan list.
std::vector<std::string> itemsFromText(std::string_view text);

// Files handed over by second instances, gathered so that several handed over together become one
// playlist. The window owns one, made when the window is created; it arms its one-shot batch timer
// with the delay queueOpenRequest returns and calls flushOpenBatch when the timer fires.
class OpenBatch {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The quiet time after the last request before the batch is loaded, and the time after start-up
    // during which a request joins the playlist the command line started.
    static constexpr std::chrono::milliseconds kWindow{300};

    // clock: the steady clock in the program, a fake in tests. Start-up time is taken now.
    explicit OpenBatch(Clock clock);

    enum class Action {
        Ignored,   // the path does not exist or gives no items
        Appended,  // append `items` to the playlist now (start-up: the command-line list is playing)
        Batched,   // items joined the batch: (re)arm the timer for `timerDelay`
    };
    struct Queued {
        Action action = Action::Ignored;
        std::vector<std::string> items;
        std::chrono::milliseconds timerDelay{0};
    };

    // One handed-over path (folders expanded, playlist files read).
    Queued queueOpenRequest(const std::string& path, bool disableBatchDelay, bool playlistEmpty);

    // True once the timer would have fired: armed and kWindow (or 0 without delay) since the last
    // request. For callers that poll rather than run a timer.
    bool due() const;
    bool armed() const { return m_armed; }

    // Empties the batch and disarms; with loadFolder and a batch of one path, that path's folder
    // (listFolderOf). An empty batch gives an empty list: nothing to play.
    FolderListing flushOpenBatch(bool loadFolder);

  private:
    Clock m_clock;
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_armed = false;
    std::vector<std::string> m_pending;
};

}  // namespace lirevo

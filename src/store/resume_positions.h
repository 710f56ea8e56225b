#pragma once
// Resume positions and bookmarks: when a position is remembered and found again, the bookmark list
// texts, and the state behind the Bookmarks dialog (which lines it shows, what Delete and Enter do).
// The dialog itself is a thin wx layer over BookmarksModel.
//
// Threads: UI thread only, like the Store every function here calls.
//
// Texts returned as "speech" are English source texts: the caller passes them through Translate() and
// speaks them with interrupt. A null pointer means say nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace lirevo {

// Spoken and shown texts (translation keys).
inline constexpr const char* kBookmarkAddedText = "Bookmark added";
inline constexpr const char* kBookmarkRemovedText = "Bookmark removed";
inline constexpr const char* kBookmarksDialogTitle = "Bookmarks";
inline constexpr const char* kBookmarksShowLabel = "&Show:";
inline constexpr const char* kBookmarksCurrentFileChoice = "Current file";
inline constexpr const char* kBookmarksAllChoice = "All bookmarks";
inline constexpr const char* kBookmarksHelpText = "Enter = jump, Delete = remove, Escape = close";
inline constexpr const char* kBookmarksCloseButton = "Close";

// The threshold choices offered for [Playback] RememberPosMinutes (0 = off), in menu order.
inline constexpr int kRememberPosChoices[] = {0, 5, 10, 20, 30, 45, 60};

// What the rules need to know about the engine's stream at the moment of the call.
struct LoadedStream {
    bool loaded = false;
    double duration = 0.0;  // seconds; not finite or <= 0 = unknown length (live streams)
    double position = 0.0;  // seconds
};

// True when positions are remembered for this stream: the threshold is on, a stream is loaded and it
// lasts at least thresholdMinutes (a length exactly equal to the threshold counts).
bool isLongEnoughToRemember(int thresholdMinutes, const LoadedStream& stream);

// Stores the stream's current position under item (the playlist item exactly as held, which is the
// key: another spelling of the path is another row). Called before another item is opened and at
// exit. The position is stored whatever it is, also 0 or the very end. False when nothing was stored.
bool saveResumePosition(Store& store, int thresholdMinutes, std::string_view item,
                        const LoadedStream& stream);

// The position to seek to while item is opened (local audio files only; the engine decides that), or
// 0: when the rule is off, the stream is short, or the stored position is 0, negative, or not before
// the end (a file left at its end starts again from the beginning).
double resumePositionFor(Store& store, int thresholdMinutes, std::string_view item,
                         const LoadedStream& stream);

// "m:ss" under an hour, "h:mm:ss" from an hour on, of the position truncated to whole seconds.
std::string formatBookmarkTime(double seconds);

// The file name of item (the text after its last '/' or '\'; the whole item when there is none or
// nothing follows it), " @ ", and formatBookmarkTime. "/books/Novel.m4b", 3725.9 -> "Novel.m4b @ 1:02:05".
std::string bookmarkListText(std::string_view item, double seconds);

// True when two items name the same entry for the bookmark filter and the jump: byte for byte on
// systems whose file names keep their case (Linux), ignoring ASCII case on Windows.
bool sameBookmarkItem(std::string_view a, std::string_view b);

// The Add Bookmark command: currentItem is the playlist's current item ("" when there is none).
// Returns kBookmarkAddedText when a bookmark was stored, else nullptr (nothing is said).
const char* addBookmarkHere(Store& store, std::string_view currentItem, double positionSeconds);

// What jumping to a bookmark does to the playlist.
struct BookmarkJump {
    enum class Kind {
        SeekOnly,          // the bookmark's item is the current one: seek without reopening it
        PlayIndexAndSeek,  // playIndex(index, true), then seek
        ReplaceAndPlay,    // replace the playlist with the item alone, playIndex(0, true), then seek
    };
    Kind kind = Kind::ReplaceAndPlay;
    int index = 0;          // the playlist index to play (0 for ReplaceAndPlay)
    std::string item;       // the bookmark's item
    double position = 0.0;  // seconds to seek to
};

// The first playlist item that is the bookmark's item decides the jump.
BookmarkJump planBookmarkJump(const std::vector<std::string>& playlistItems, int currentIndex,
                              const Bookmark& bookmark);

enum class BookmarkFilter { CurrentFile, AllBookmarks };

// The Bookmarks dialog's state: all bookmarks as read once when it opens (newest first), the lines
// shown for the chosen filter, and the selected line (-1 = none).
class BookmarksModel {
  public:
    // Starts in CurrentFile mode when currentFile is non-empty, else AllBookmarks.
    BookmarksModel(std::string currentFile, std::vector<Bookmark> all);
    static BookmarksModel load(Store& store, std::string currentFile);

    BookmarkFilter filter() const { return m_filter; }
    // Refills the shown lines and selects the first one (or none when empty).
    void setFilter(BookmarkFilter filter);

    const std::vector<Bookmark>& shown() const { return m_shown; }
    std::vector<std::string> lines() const;  // the list texts of shown(), in order
    int selection() const { return m_selection; }
    void select(int index);  // out of range = no selection

    // The bookmark Enter or a double click jumps to; nothing when no line is selected.
    std::optional<Bookmark> selected() const;

    struct DeleteResult {
        bool removed = false;          // the row is gone from the database and the line from the list
        int selection = -1;            // the line selected afterwards
        const char* speech = nullptr;  // kBookmarkRemovedText when removed
    };
    // Delete in the list. The line goes only when the database row was really deleted; on failure the
    // list is left as it is and nothing is said, so the list never shows a removal that did not happen.
    DeleteResult deleteSelected(Store& store);

  private:
    void refill();

    std::string m_currentFile;
    std::vector<Bookmark> m_all;
    std::vector<Bookmark> m_shown;
    BookmarkFilter m_filter = BookmarkFilter::AllBookmarks;
    int m_selection = -1;
};

}  // namespace lirevo

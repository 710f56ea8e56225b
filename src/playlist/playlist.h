#pragma once
// The playlist: the ordered items the player can play (absolute local paths or URLs, UTF-8) and the
// current index, the choice of the next item (shuffle, repeat, auto-advance), the recent files, and
// the list remembered between runs.
//
// The playlist never calls the audio engine, the store, the toolkit or speech itself: it talks to a
// PlaylistHost, which the main window implements and tests fake.
//
// Thread: UI thread only. The end-of-stream event reaches next() through the window's command
// dispatch, never from the audio thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/playlist_edits.h"

namespace lirevo {

struct AppSettings;
struct RecentFilesSettings;
class IniFile;

// Everything the playlist asks of the rest of the program.
class PlaylistHost {
  public:
    enum class Start { Play, Paused };
    virtual ~PlaylistHost() = default;

    // Opens an item (a URL through the network path, a video through the video engine, anything else
    // as a local audio file) and starts it, or leaves it paused at its start. False when it could not
    // be opened; any message box is the engine's business.
    virtual bool openItem(const std::string& item, Start start) = 0;
    // True after openItem accepted an item whose open goes on elsewhere (a network stream, a file on a
    // slow mount): the item is current, and the host calls Playlist::pendingOpenFinished when the
    // open ends.
    virtual bool openPending() const { return false; }
    virtual void stopPlayback() = 0;
    // Something is loaded (playing or paused).
    virtual bool streamLoaded() const = 0;
    virtual bool isLiveStream() const = 0;
    // The file or URL the engine actually has open ("" when none).
    virtual std::string playingPath() const = 0;
    // Seconds into the loaded stream.
    virtual double position() const = 0;
    virtual void seekTo(double seconds) = 0;
    // Stores the remembered position of the loaded stream under path when it is long enough.
    virtual void saveResumePosition(const std::string& path) = 0;
    // Speaks with interrupt.
    virtual void speak(const std::string& text) = 0;

    struct Tags {
        std::string title;
        std::string artist;
        std::string id3v1;  // the 128-byte "TAG" block at the end of the file, "" when none
    };
    // The live-stream title, "" for files or when the stream sent none.
    virtual std::string streamTitle() const { return {}; }
    virtual Tags tags() const { return {}; }

    virtual void refreshStatus() {}
    // After each successful change of the current item (the playlist manager follows it).
    virtual void currentItemChanged(int index) { (void)index; }
    // An edit of the list moved the current item from one index to another without opening anything
    // (to is -1 when it was removed): an open of it under way belongs to the new index.
    virtual void currentIndexMoved(int from, int to) {
        (void)from;
        (void)to;
    }
    // After toggleShuffle: the menu check mark and the settings file.
    virtual void shuffleChanged(bool on) { (void)on; }
    virtual void saveSettings() {}
    // The recent-files list changed (the submenu is rebuilt from it).
    virtual void recentFilesChanged() {}
};

// The text spoken when a new item starts: the live title when there is one; else "artist - title",
// or the title alone; the title and artist may come from an ID3v1 block when the tags have none;
// else the item's file name.
std::string trackChangeText(const std::string& item, const std::string& streamTitle,
                            const PlaylistHost::Tags& tags);

// The recent files: at most kMaxRecentFiles local paths, most recent first, no duplicates, kept in the
// settings record (AppSettings::recentFiles) so the settings file stores them. UI thread only.
class RecentFiles {
  public:
    explicit RecentFiles(RecentFilesSettings& store) : m_store(store) {}

    // Puts item first. URLs (anything holding "://") are not recorded; an entry naming the same file
    // is replaced by the newer form. Returns true when the list changed.
    bool add(const std::string& item);
    const std::vector<std::string>& entries() const;
    // The submenu label of entry index: "&<n> <file name>", n = 1..9 then 0; '&' in the name doubled.
    static std::string menuLabel(std::size_t index, const std::string& path);
    // First id of the Recent Files submenu (one id per entry).
    static constexpr int kFirstCommandId = 6000;

  private:
    RecentFilesSettings& m_store;
};

class Playlist {
  public:
    // Draws a number in [0, bound): the shuffle's random source; tests inject their own.
    using Random = std::function<std::uint32_t(std::uint32_t bound)>;
    // Items tried in a row by playIndex before it gives up.
    static constexpr int kMaxOpenAttempts = 10;
    // previous() restarts the item instead of going back once it has played longer than this (s).
    static constexpr double kRestartAfterSeconds = 3.0;

    // settings: shuffle, repeat, auto-advance, remember-state, track-change and the recent files.
    Playlist(PlaylistHost& host, AppSettings& settings, Random random = {});

    const std::vector<std::string>& items() const { return m_items; }
    int count() const { return static_cast<int>(m_items.size()); }
    int currentIndex() const { return m_currentIndex; }
    bool changingTrack() const { return m_changingTrack; }
    // The item at the current index, nullopt when there is none.
    std::optional<std::string> currentItem() const;

    // Replaces every item and clears the current index. The remembered position of what is playing
    // is stored first (while it is still the current item), so leaving a long file keeps its place.
    void replaceAll(std::vector<std::string> items);
    void append(std::string item);

    // The playlist manager's edits (playlist_edits.h) on the items, the current index following its
    // item. Nothing is opened or stopped: a removed current item goes on playing with no item current,
    // and the next item is then the first.
    std::optional<ListEdit> removeLines(std::vector<int> lines);
    std::optional<ListEdit> insertLines(int position, std::vector<std::string> items);
    std::optional<ListEdit> moveLines(std::vector<int> lines, int direction);

    // Makes index current and opens it; an item that fails to open is skipped forward, up to
    // kMaxOpenAttempts items in a row, never wrapping. In a list of two or more, each skipped item is
    // said once ("Cannot play <name>, skipped", with the announcement of what plays instead), and
    // the kMaxOpenAttempts-th failure in a row says "No playable items found" and stops. Returns true
    // when something opened (or its open is under way elsewhere).
    bool playIndex(int index, bool autoPlay = true);
    // The host's open of the current item that went on elsewhere (openPending) has ended. Opened: the
    // item is announced. Failed: in a list of two or more it counts as a failure in a row and the list
    // goes on with the next item, as playIndex does; a lone item's failure is the host's to report.
    void pendingOpenFinished(bool opened, bool autoPlay);
    // The next item by the repeat and shuffle rules; at the end of the list without repeat-all,
    // playback stops.
    void next(bool autoPlay = true);
    // The next-track command: lParam 1 (the end of a stream with auto-advance and repeat off) loads the
    // next item paused.
    void nextCommand(long lParam) { next(lParam != kLoadPausedParam); }
    static constexpr long kLoadPausedParam = 1;
    // The lParam the end of a stream carries under the current settings.
    long endOfStreamParam() const;
    void previous();
    void moveBy(int count);
    // Says what the current item is, as a change of track does (when track changes are spoken).
    void announceCurrent();
    void toggleShuffle();

    // The recent files, for the menu.
    const RecentFiles& recentFiles() const { return m_recent; }
    // The Recent Files submenu's command: replaces the list with that file and plays it.
    bool playRecent(std::size_t index);

    // The list and position for the next run ([State] and [Playlist] of the settings file).
    void saveState(IniFile& ini) const;
    // Reads them back when remember-state is on and opens the current item directly (no announcement,
    // no recent entry, no skipping), at its saved position. Returns true when an item was opened.
    bool restoreState(const IniFile& ini);

  private:
    // Stores the position of what is playing when it is the current item.
    void saveResumeOfCurrent();
    // Takes the current index an edit computed.
    std::optional<ListEdit> applyEdit(std::optional<ListEdit> edit);
    // playIndex without resetting the count of failures in a row.
    bool openFrom(int index, bool autoPlay);
    // Says the skipped items not said yet, followed by `then` (what plays instead, may be empty), in
    // one utterance; after kMaxOpenAttempts failures in a row "No playable items found" instead.
    void reportSkipped(const std::string& then);
    void announce(const std::string& item);
    std::string announcementOf(const std::string& item) const;
    std::uint32_t draw(std::uint32_t bound);

    PlaylistHost& m_host;
    AppSettings& m_settings;
    RecentFiles m_recent;
    Random m_random;
    std::uint64_t m_rngState = 0x853c49e6748fea9bULL;
    std::vector<std::string> m_items;
    int m_currentIndex = -1;
    bool m_changingTrack = false;
    // Opens that failed since the last one that worked, and the items among them not said yet.
    int m_failedInARow = 0;
    std::vector<std::string> m_unsaidSkips;
};

}  // namespace lirevo

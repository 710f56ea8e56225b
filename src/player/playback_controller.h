#pragma once
// The playback decisions of the player: what follows the end of a stream, how an item of the list is
// opened, seeking by the current seek unit (time, tracks or chapters), the chapters of what is open,
// the remembered positions, bookmarks, and the announcement of a live stream's title. It is the
// engine's host and the playlist's host; it reaches the user only through the PlayerView.
//
// Thread: UI thread only. The engine's events arrive here on it through the layer's sync dispatcher.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio_engine.h"
#include "engine/seek_units.h"
#include "player/stream_title_announcer.h"
#include "playlist/playlist.h"
#include "store/resume_positions.h"
#include "tags/track_info.h"

namespace lirevo {

class Player;
class PlayerView;
struct Bookmark;

class PlaybackController final : public EngineHost, public PlaylistHost {
  public:
    PlaybackController(Player& player, PlayerView& view);
    ~PlaybackController() override;

    // Network streams open on a worker: the UI keeps answering while a server is slow or silent.
    // Local files open on a worker too; one that takes longer than kLocalOpenGrace (a slow mount)
    // goes on there while the keys keep answering. True while such an open is under way.
    bool connecting() const { return m_pending != nullptr; }
    static constexpr std::chrono::milliseconds kLocalOpenGrace{200};
    // How local files are opened on the worker: audio::openFileSource; tests slow it down. Tests that
    // expect every open finished before the list returns wait longer than kLocalOpenGrace, so a busy
    // machine cannot turn a quick open into a pending one.
    using FileOpener =
        std::function<audio::SourceResult(const std::string& path, const audio::FileSourceOptions& options)>;
    void setFileOpener(FileOpener opener) { m_fileOpener = std::move(opener); }
    void setLocalOpenGrace(std::chrono::milliseconds grace) { m_localOpenGrace = grace; }
    // Stop, Escape or a new open give up the open under way; its late result is dropped. Says so when
    // there was one; false when there was nothing to cancel.
    bool cancelOpen();
    // Gives up the open under way without a word (a new open, shutdown).
    void abandonOpen();
    // Stop: gives up an open under way (or a station's pending retry), else stops what plays.
    void stop();
    // The device menu's choice (1..n): the output moves there and what was open comes back.
    void switchDevice(int index);
    // With the status refresh (four times a second): says "Connecting..." once an open has taken a
    // second, and reconnects a live station that dropped once its retry is due.
    void tick();
    // A live station that ends has dropped: it is said ("Stream ended") and opened again once, this
    // long after. A station that drops again within kRetryQuiet of its retry is not retried.
    static constexpr std::chrono::milliseconds kRetryDelay{2000};
    static constexpr std::chrono::seconds kRetryQuiet{60};
    // Waits for the workers of opens that were given up (they end within the open's deadline, sooner
    // once cancelled). Tests use it to see every worker done; it waits for a hung open too.
    void joinWorkers();
    // At shutdown: from now on no worker reaches the view or this controller. Workers that finish
    // within `grace` (a cancelled network open ends at once) are joined; one stuck in its open (a
    // local file on a hung mount) is left to end on its own: all it touches then is its own or kept
    // alive by it (the outbox, the open's state).
    static constexpr std::chrono::milliseconds kShutdownGrace{500};
    void releaseWorkers(std::chrono::milliseconds grace = kShutdownGrace);

    // Replaces the whole list and plays from start; an empty list leaves what plays playing.
    void playNewList(std::vector<std::string> items, int start);
    // Plays a local file the list does not hold (an online video's cached sound), leaving the list as
    // it is. Repeat track replays that file at its end; otherwise the list goes on as after any end.
    // False when it could not be opened.
    bool playBesideList(const std::string& path);

    // The seek keys move by the current unit: seconds, tracks of the list, or chapters.
    void seekBackward() { stepSeekUnit(-1); }
    void seekForward() { stepSeekUnit(+1); }
    void previousSeekUnit() { cycleUnit(-1); }
    void nextSeekUnit() { cycleUnit(+1); }
    void speakSeekUnit();
    void nextChapter();
    void previousChapter();

    // M: a bookmark at the current place (spoken).
    void addBookmark();
    // Goes to a bookmark chosen in the bookmarks dialog, opening its file when needed.
    void jumpToBookmark(const Bookmark& bookmark);

    // What the info keys read about the current item.
    audio::TrackFacts trackFacts() const;
    // The remembered position of the current item, when the engine is playing that item (at exit).
    void saveResumeAtExit();
    // Called with the new index after each successful change of the current item, while set (the
    // playlist manager follows playback with it). One follower at a time; an empty function clears it.
    void setCurrentItemFollower(std::function<void(int)> follower) {
        m_currentItemFollower = std::move(follower);
    }

    // EngineHost and PlaylistHost share speak, refreshStatus and saveSettings.
    void showMessage(const std::string& text, const std::string& caption, EngineHost::Box kind) override;
    void speak(const std::string& text) override;
    void refreshStatus() override;
    void refreshTitle() override;
    void saveSettings() override;

  private:
    // EngineHost
    void handleEvent(const EngineEvent& event) override;
    int playlistCount() const override;
    double savedPosition(const std::string& path) override;
    void attachEffects(audio::Handle output) override;
    void detachEffects(audio::Handle output) override;
    void logLine(const std::string& category, const std::string& message) override;
    std::int64_t showVideoHost() override;
    void hideVideoHost() override;

    // PlaylistHost
    bool openItem(const std::string& item, Start start) override;
    bool openPending() const override { return m_pending != nullptr || m_videoPending.has_value(); }
    void stopPlayback() override;
    bool streamLoaded() const override;
    bool isLiveStream() const override;
    std::string playingPath() const override;
    double position() const override;
    void seekTo(double seconds) override;
    void saveResumePosition(const std::string& path) override;
    void shuffleChanged(bool on) override;
    void currentItemChanged(int index) override;
    void currentIndexMoved(int from, int to) override;
    std::string streamTitle() const override;
    Tags tags() const override;

    struct PendingOpen {
        std::string url;  // or the local file's path
        bool local = false;
        Start start = Start::Play;
        int listIndex = -1;    // the item being opened; -1: not a list move (a failure moves nowhere)
        bool announce = true;  // false when the same stream comes back (after a device switch)
        std::chrono::steady_clock::time_point began;
        bool toldConnecting = false;
        bool retry = false;  // reopening a station that dropped
        long endParam = 0;   // retry: the end-of-stream rule to follow if it fails
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};  // the worker has posted its result
        // Local files: a seek asked for while the open goes on, applied when it is done.
        std::optional<double> seekTo;
        // Local files: the worker's result, for the UI thread's short wait.
        std::mutex lock;
        std::condition_variable done;
        std::optional<audio::SourceResult> result;
        bool uiWaiting = true;  // the UI thread will take the result itself: nothing is posted
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<PendingOpen> open;
    };
    // How a worker hands its result to the UI thread. Shared with every worker, so a worker that
    // outlives the controller (left stuck at shutdown) still finds it; closed at shutdown, after which
    // nothing is posted and neither the view nor the controller is touched.
    struct Outbox {
        std::mutex lock;
        std::condition_variable workerDone;  // a worker's open has finished (its `finished` is set)
        PlayerView* view = nullptr;          // null once closed
        PlaybackController* controller = nullptr;
        // Posts fn, given the controller, to the UI thread unless closed; then marks the open finished.
        // Any thread.
        void finish(PendingOpen& open, std::function<void(PlaybackController&)> fn);
    };

    struct Retry {
        std::string url;
        long endParam = 0;
        std::chrono::steady_clock::time_point due;
    };

    enum class Purpose { ListItem, Reopen };
    bool startNetworkOpen(const std::string& url, Start start, Purpose purpose = Purpose::ListItem);
    bool openLocalFile(const std::string& path, Start start);
    bool openVideoItem(const std::string& path, Start start);
    // The video engine's outcome for the item it was handed.
    void videoOpenFinished(bool opened);
    void localOpenDone(const std::shared_ptr<PendingOpen>& pending);
    // Joins the workers of earlier opens that are done, so they do not pile up while zapping.
    void reapWorkers();
    // The end of the current stream: what is said, and what follows (a retry or the list's next).
    void streamEnded(const EngineEvent& event);
    // A live station's drop: true when a retry will follow.
    bool retryDroppedStation(long endParam);
    void resumeStreamedFile(const std::string& url);
    void networkOpenDone(const std::shared_ptr<PendingOpen>& pending, audio::SourceResult result);

    void streamTitleChanged();
    // The playing stream's title, stored in the song history when there is one.
    std::string keepStreamTitle();
    void stepSeekUnit(int direction);
    void cycleUnit(int direction);
    SeekUnitContext seekContext() const;
    LoadedStream loadedStream() const;

    Player& m_player;
    PlayerView& m_view;
    std::shared_ptr<PendingOpen> m_pending;
    // A video handed to the video engine whose outcome has not come yet.
    struct VideoPending {
        int listIndex = -1;
        Start start = Start::Play;
    };
    std::optional<VideoPending> m_videoPending;
    // A station that changes its title every few bytes is heard at most once every three seconds.
    StreamTitleAnnouncer m_titles;
    std::vector<Worker> m_workers;
    std::shared_ptr<Outbox> m_outbox;
    FileOpener m_fileOpener;
    std::chrono::milliseconds m_localOpenGrace = kLocalOpenGrace;
    std::optional<Retry> m_retry;  // a dropped station's reopening, waiting for its time
    std::optional<std::chrono::steady_clock::time_point> m_lastRetry;
    std::function<void(int)> m_currentItemFollower;
    std::string m_besideList;  // the file playBesideList opened, until the list opens an item
};

}  // namespace lirevo

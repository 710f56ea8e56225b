#include "player/playback_controller.h"

#include <algorithm>

#include "common/media_item.h"
#include "common/text.h"
#include "effects/effect_chain.h"
#include "player/player.h"
#include "player/player_view.h"
#include "recording/recorder.h"
#include "settings/app_settings.h"
#include "settings/localization.h"
#include "store/store.h"
#include "store/store_notices.h"
#include "tags/stream_title.h"
#include "tags/tag_reader.h"

namespace lirevo {

PlaybackController::PlaybackController(Player& player, PlayerView& view)
    : m_player(player),
      m_view(view),
      m_outbox(std::make_shared<Outbox>()),
      m_fileOpener(audio::openFileSource) {
    m_outbox->view = &view;
    m_outbox->controller = this;
}

PlaybackController::~PlaybackController() {
    abandonOpen();
    releaseWorkers();
}

void PlaybackController::Outbox::finish(PendingOpen& open, std::function<void(PlaybackController&)> fn) {
    std::lock_guard<std::mutex> guard(lock);
    // Under the lock: the controller cannot close the outbox (and go) while the post is under way.
    if (view && fn) view->post([target = controller, fn = std::move(fn)] { fn(*target); });
    open.finished.store(true);
    workerDone.notify_all();
}

void PlaybackController::playNewList(std::vector<std::string> items, int start) {
    Playlist& list = m_player.playlist();
    list.replaceAll(std::move(items));
    if (list.count() > 0) list.playIndex(start, true);
}

// ---- What the engine reports --------------------------------------------------------------------

void PlaybackController::handleEvent(const EngineEvent& event) {
    audio::ChapterSet& chapters = m_player.chapters();
    switch (event.kind) {
        case EngineEvent::Kind::OpenStarting:
            chapters.beginOpen();
            m_titles.reset();
            break;
        case EngineEvent::Kind::Opened:
            // A live stream has no chapters; its tags are titles that change.
            if (!m_player.engine().state().isLive) chapters.load(event.tagSource);
            break;
        case EngineEvent::Kind::Ended:
            streamEnded(event);
            break;
        case EngineEvent::Kind::MetadataChanged:
            streamTitleChanged();
            break;
        case EngineEvent::Kind::DownloadComplete:
            chapters.reloadIfEmpty(event.tagSource);
            break;
        case EngineEvent::Kind::VideoLoaded:
            videoOpenFinished(true);
            break;
        case EngineEvent::Kind::VideoFailed:
            videoOpenFinished(false);
            break;
    }
}

// The live stream's title changed: it goes into the song history, then it is said (when the user
// wants track changes said) and shown.
void PlaybackController::streamTitleChanged() {
    const std::string title = keepStreamTitle();
    if (!title.empty() && m_player.settings().speech.trackChange) {
        if (const std::string now = m_titles.offer(title); !now.empty()) m_view.speak(now);
    }
    m_view.refreshTitle();
}

// Every title that reaches us goes into the history, also one the announcer holds back or drops:
// the three-second gap is about speech, and a song that was on the air for a moment was still played.
// The store refuses a title equal to the newest one it holds, so a station repeating its title, or
// coming back after a device switch or a retry, adds no row. A closed store keeps nothing.
std::string PlaybackController::keepStreamTitle() {
    std::string title = streamTitle();
    if (!title.empty()) m_player.store().addSongTitle(title);
    return title;
}

int PlaybackController::playlistCount() const {
    return m_player.playlist().count();
}

// Asked by the engine while it opens a local file, with the new stream already built.
double PlaybackController::savedPosition(const std::string& path) {
    return resumePositionFor(m_player.store(), m_player.settings().playback.rememberPosMinutes, path,
                             loadedStream());
}

void PlaybackController::attachEffects(audio::Handle output) {
    if (EffectChain* chain = m_player.chain()) chain->attach(output);
    // One recording is one file: it goes on with whatever plays next, on this device or another.
    m_player.recorder().followOutput(output);
}

void PlaybackController::detachEffects(audio::Handle) {
    if (EffectChain* chain = m_player.chain()) chain->detach();
}

void PlaybackController::logLine(const std::string& category, const std::string& message) {
    m_view.log(category, message);
}

std::int64_t PlaybackController::showVideoHost() {
    return m_view.showVideoHost();
}

void PlaybackController::hideVideoHost() {
    m_view.hideVideoHost();
}

void PlaybackController::showMessage(const std::string& text, const std::string& caption,
                                     EngineHost::Box kind) {
    m_view.showMessage(text, caption,
                       kind == EngineHost::Box::Error ? PlayerView::Box::Error : PlayerView::Box::Warning);
}

void PlaybackController::speak(const std::string& text) {
    m_view.speak(text);
}
void PlaybackController::refreshStatus() {
    m_view.refreshStatus();
}
void PlaybackController::refreshTitle() {
    m_view.refreshTitle();
}

void PlaybackController::saveSettings() {
    m_player.collectSettings();
    std::string err;
    if (!saveSettingsFile(m_player.paths().settingsFile, m_player.settings(), &err))
        m_view.log("SETTINGS", "not saved: " + err);
}

// ---- What the playlist asks ---------------------------------------------------------------------

bool PlaybackController::openItem(const std::string& item, Start start) {
    // A new open replaces the one under way, whatever it is, and a station's retry.
    abandonOpen();
    m_retry.reset();
    m_lastRetry.reset();
    m_besideList.clear();
    if (isNetworkItem(item)) return startNetworkOpen(item, start);
    if (AudioEngine::isVideoPath(item)) return openVideoItem(item, start);
    return openLocalFile(item, start);
}

// The video engine opens the file on its own thread: the item is pending until it says how it went.
bool PlaybackController::openVideoItem(const std::string& path, Start start) {
    AudioEngine& engine = m_player.engine();
    if (!engine.openVideo(path, start == Start::Play)) return false;
    m_videoPending = VideoPending{m_player.playlist().currentIndex(), start};
    return true;
}

void PlaybackController::videoOpenFinished(bool opened) {
    if (!m_videoPending) return;  // given up, or opened outside the list
    const VideoPending pending = *m_videoPending;
    m_videoPending.reset();
    Playlist& list = m_player.playlist();
    if (opened || (list.count() >= 2 && pending.listIndex == list.currentIndex()))
        list.pendingOpenFinished(opened, pending.start == Start::Play);
}

void PlaybackController::stopPlayback() {
    stop();
}

void PlaybackController::stop() {
    m_retry.reset();
    m_videoPending.reset();
    if (!cancelOpen()) m_player.engine().stop();
}

bool PlaybackController::playBesideList(const std::string& path) {
    abandonOpen();
    m_retry.reset();
    m_besideList.clear();
    if (!m_player.engine().openFile(path)) return false;
    m_besideList = path;
    return true;
}

void PlaybackController::streamEnded(const EngineEvent& event) {
    const PlaybackState& state = m_player.engine().state();
    // Repeat track means what was heard, not the list's current item, which was not playing.
    constexpr int kRepeatTrack = 1;
    if (!m_besideList.empty() && state.openedPath == m_besideList &&
        m_player.settings().playback.repeatMode == kRepeatTrack) {
        const std::string again = m_besideList;
        if (playBesideList(again)) return;
    }
    m_besideList.clear();
    // A station has no end of its own: its end is a dropped connection. A file whose connection broke
    // is said the same way but not retried: the list moves on as after any end.
    const bool station = state.isLive && isNetworkItem(state.openedPath);
    if (station || event.cutShort) m_view.speak(Translate("Stream ended"));
    if (station && retryDroppedStation(event.endParam)) return;
    m_player.playlist().nextCommand(event.endParam);
}

bool PlaybackController::retryDroppedStation(long endParam) {
    const PlaybackState& state = m_player.engine().state();
    const auto now = std::chrono::steady_clock::now();
    if (m_lastRetry && now - *m_lastRetry < kRetryQuiet) return false;
    m_retry = Retry{state.openedPath, endParam, now + kRetryDelay};
    return true;
}

// ---- Opening network streams --------------------------------------------------------------------

bool PlaybackController::startNetworkOpen(const std::string& url, Start start, Purpose purpose) {
    AudioEngine& engine = m_player.engine();
    if (!engine.beginUrlOpen(url)) return false;
    auto pending = std::make_shared<PendingOpen>();
    pending->url = url;
    pending->start = start;
    if (purpose == Purpose::ListItem) pending->listIndex = m_player.playlist().currentIndex();
    pending->announce = purpose == Purpose::ListItem;
    pending->began = std::chrono::steady_clock::now();
    m_pending = pending;
    m_view.refreshStatus();

    reapWorkers();
    audio::UrlSourceOptions options = AudioEngine::urlSourceOptions();
    options.cancel = &pending->cancelled;  // the worker holds pending, so the flag outlives the open
    std::thread thread([outbox = m_outbox, pending, options] {
        auto result = std::make_shared<audio::SourceResult>(audio::openUrlSource(pending->url, options));
        // Dropped with the window (or unsent once closed): the stream is then freed on the thread
        // that lets go of it last.
        outbox->finish(*pending, [pending, result](PlaybackController& controller) {
            controller.networkOpenDone(pending, std::move(*result));
        });
    });
    m_workers.push_back({std::move(thread), pending});
    return true;
}

void PlaybackController::reapWorkers() {
    std::erase_if(m_workers, [](Worker& w) {
        if (!w.open->finished.load()) return false;
        w.thread.join();
        return true;
    });
}

// ---- Opening local files ------------------------------------------------------------------------

// The file is read on a worker. A quick open is waited for and finished here, so the list and the
// keys see it done as before; one that takes longer goes on as a pending open, like a stream's.
bool PlaybackController::openLocalFile(const std::string& path, Start start) {
    AudioEngine& engine = m_player.engine();
    if (!engine.beginFileOpen(path)) return false;
    auto pending = std::make_shared<PendingOpen>();
    pending->url = path;
    pending->local = true;
    pending->start = start;
    pending->listIndex = m_player.playlist().currentIndex();
    pending->began = std::chrono::steady_clock::now();
    pending->toldConnecting = true;  // nothing to connect to

    reapWorkers();
    const audio::FileSourceOptions options = engine.fileSourceOptions();
    // Everything the worker touches is its own or shared with it: it may outlive the controller.
    std::thread thread([outbox = m_outbox, pending, options, opener = m_fileOpener] {
        audio::SourceResult result = opener(pending->url, options);
        bool post = false;
        {
            std::lock_guard<std::mutex> guard(pending->lock);
            pending->result = std::move(result);
            post = !pending->uiWaiting;
        }
        pending->done.notify_one();
        std::function<void(PlaybackController&)> deliver;
        if (post) deliver = [pending](PlaybackController& controller) { controller.localOpenDone(pending); };
        outbox->finish(*pending, std::move(deliver));
    });
    m_workers.push_back({std::move(thread), pending});

    std::optional<audio::SourceResult> result;
    {
        std::unique_lock<std::mutex> guard(pending->lock);
        if (pending->done.wait_for(guard, m_localOpenGrace, [&] { return pending->result.has_value(); })) {
            result = std::move(pending->result);
            pending->result.reset();
        } else {
            pending->uiWaiting = false;  // the worker posts its result when it has one
        }
    }
    if (!result) {
        m_pending = pending;
        m_view.refreshStatus();
        return true;
    }
    // Seeks and pauses wait while the item changes, as they would if a box comes up meanwhile.
    engine.state().changingTrack = true;
    const bool opened = engine.finishFileOpen(path, std::move(*result), std::nullopt, true);
    engine.state().changingTrack = false;
    if (opened && start == Start::Paused) engine.pause();
    return opened;
}

void PlaybackController::localOpenDone(const std::shared_ptr<PendingOpen>& pending) {
    if (pending != m_pending || pending->cancelled.load()) return;  // given up
    std::optional<audio::SourceResult> result;
    {
        std::lock_guard<std::mutex> guard(pending->lock);
        result = std::move(pending->result);
        pending->result.reset();
    }
    if (!result) return;
    m_pending.reset();
    AudioEngine& engine = m_player.engine();
    Playlist& list = m_player.playlist();
    engine.state().changingTrack = true;
    const bool opened = engine.finishFileOpen(pending->url, std::move(*result), pending->seekTo, true);
    engine.state().changingTrack = false;
    if (opened && pending->start == Start::Paused) engine.pause();
    if (opened || (list.count() >= 2 && pending->listIndex == list.currentIndex()))
        list.pendingOpenFinished(opened, pending->start == Start::Play);
}

void PlaybackController::networkOpenDone(const std::shared_ptr<PendingOpen>& pending,
                                         audio::SourceResult result) {
    if (pending != m_pending || pending->cancelled.load()) return;  // given up: the stream goes unheard
    m_pending.reset();
    AudioEngine& engine = m_player.engine();
    Playlist& list = m_player.playlist();
    // In a longer list a stream that cannot play is skipped and said in one line, without a box; a
    // station's retry says why it failed in speech.
    const bool inList = list.count() >= 2 && pending->listIndex >= 0;
    engine.state().changingTrack = true;
    const bool opened = engine.finishUrlOpen(pending->url, std::move(result), inList || pending->retry);
    engine.state().changingTrack = false;
    if (opened && pending->start == Start::Paused) engine.pause();
    // The title on the air when the station is tuned in is never reported as a change: it is kept
    // here, before the list announces it.
    if (opened) keepStreamTitle();
    if (opened && pending->announce) resumeStreamedFile(pending->url);
    if (!opened && pending->retry) {
        m_view.speak(Translate(urlFailureReason(engine.state().urlOpenError)));
        list.nextCommand(pending->endParam);
        return;
    }
    if (opened && !pending->announce) return;  // the same stream back after a device switch
    if (opened || (inList && pending->listIndex == list.currentIndex()))
        list.pendingOpenFinished(opened, pending->start == Start::Play);
}

// The output moves to another device; a file comes back at once at its place, a network stream is
// reopened on a worker like any other (the keys keep answering while it connects).
void PlaybackController::switchDevice(int index) {
    AudioEngine::StreamToReopen stream;
    if (!m_player.engine().switchDevice(index, &stream) || stream.url.empty()) return;
    abandonOpen();
    startNetworkOpen(stream.url, stream.playing ? Start::Play : Start::Paused, Purpose::Reopen);
}

void PlaybackController::abandonOpen() {
    m_videoPending.reset();
    if (!m_pending) return;
    m_pending->cancelled.store(true);
    m_pending.reset();
}

bool PlaybackController::cancelOpen() {
    if (!m_pending) return false;
    const bool local = m_pending->local;
    abandonOpen();
    if (!local) m_view.speak(Translate("Connection cancelled"));
    m_view.refreshStatus();
    return true;
}

void PlaybackController::tick() {
    // A title that came too soon after the last one is said when its turn comes.
    if (m_titles.waitFor()) {
        if (const std::string due = m_titles.due(); !due.empty()) m_view.speak(due);
    }
    const auto now = std::chrono::steady_clock::now();
    if (m_retry && now >= m_retry->due) {
        const Retry retry = *m_retry;
        m_retry.reset();
        m_lastRetry = now;
        abandonOpen();
        if (startNetworkOpen(retry.url, Start::Play)) {
            m_pending->retry = true;
            m_pending->endParam = retry.endParam;
        }
    }
    if (!m_pending || m_pending->toldConnecting) return;
    if (now - m_pending->began >= std::chrono::seconds(1)) {
        m_pending->toldConnecting = true;
        m_view.speak(Translate("Connecting..."));
    }
}

void PlaybackController::joinWorkers() {
    for (Worker& worker : m_workers) {
        if (worker.thread.joinable()) worker.thread.join();
    }
    m_workers.clear();
}

void PlaybackController::releaseWorkers(std::chrono::milliseconds grace) {
    const auto allFinished = [this] {
        return std::all_of(m_workers.begin(), m_workers.end(),
                           [](const Worker& w) { return w.open->finished.load(); });
    };
    {
        std::unique_lock<std::mutex> guard(m_outbox->lock);
        m_outbox->view = nullptr;
        m_outbox->controller = nullptr;
        m_outbox->workerDone.wait_for(guard, grace, allFinished);
    }
    for (Worker& worker : m_workers) {
        if (!worker.thread.joinable()) continue;
        // A finished worker is past its last use of the outbox: it ends at once.
        if (worker.open->finished.load()) {
            worker.thread.join();
        } else {
            worker.thread.detach();
        }
    }
    m_workers.clear();
}

bool PlaybackController::streamLoaded() const {
    return m_player.engine().state().outputStream != 0 || m_player.engine().videoActive();
}

bool PlaybackController::isLiveStream() const {
    return m_player.engine().state().isLive;
}

std::string PlaybackController::playingPath() const {
    return m_player.engine().state().openedPath;
}

double PlaybackController::position() const {
    return m_player.engine().currentPosition();
}

void PlaybackController::seekTo(double seconds) {
    // A file still opening starts there once it is open.
    if (m_pending && m_pending->local) {
        m_pending->seekTo = seconds;
        return;
    }
    m_player.engine().seekTo(seconds);
}

// A long file heard over http(s) (a podcast episode from its enclosure) comes back where it was left,
// as a local one does; its position is saved under its URL like any item's. A station has no length.
void PlaybackController::resumeStreamedFile(const std::string& url) {
    if (m_player.engine().state().isLive) return;
    const double saved = savedPosition(url);
    if (saved > 0) m_player.engine().seekTo(saved);
}

void PlaybackController::saveResumePosition(const std::string& path) {
    const char* said = m_player.storeNotices().saveResumePosition(
        m_player.store(), m_player.settings().playback.rememberPosMinutes, path, loadedStream());
    if (said) m_view.speak(Translate(said));
}

void PlaybackController::shuffleChanged(bool on) {
    m_view.shuffleChanged(on);
}

std::string PlaybackController::streamTitle() const {
    const audio::Handle tagSource = m_player.engine().state().tagSource;
    if (!tagSource) return {};
    return audio::streamTitle(audio::readTagBlocks(tagSource));
}

void PlaybackController::currentItemChanged(int index) {
    if (m_currentItemFollower) m_currentItemFollower(index);
}

void PlaybackController::currentIndexMoved(int from, int to) {
    if (m_pending && m_pending->listIndex == from) m_pending->listIndex = to;
}

PlaylistHost::Tags PlaybackController::tags() const {
    const audio::Handle tagSource = m_player.engine().state().tagSource;
    if (!tagSource) return {};
    const audio::TagBlocks blocks = audio::readTagBlocks(tagSource);
    return {audio::readTag(blocks, "TITLE"), audio::readTag(blocks, "ARTIST"), blocks.id3v1};
}

// ---- Resume positions and bookmarks -------------------------------------------------------------

LoadedStream PlaybackController::loadedStream() const {
    LoadedStream stream;
    const AudioEngine& engine = m_player.engine();
    TempoProcessor* p = engine.processor();
    if (!engine.state().outputStream || !p) return stream;
    stream.loaded = true;
    stream.duration = engine.state().isLive ? 0.0 : p->length();
    stream.position = engine.currentPosition();
    return stream;
}

void PlaybackController::saveResumeAtExit() {
    if (!streamLoaded()) return;
    const auto current = m_player.playlist().currentItem();
    if (current && playingPath() == *current) saveResumePosition(*current);
}

void PlaybackController::addBookmark() {
    const std::string current = m_player.playlist().currentItem().value_or(std::string());
    if (const char* said = m_player.storeNotices().addBookmark(m_player.store(), current,
                                                               m_player.engine().currentPosition())) {
        m_view.speak(Translate(said));
    }
}

void PlaybackController::jumpToBookmark(const Bookmark& bookmark) {
    Playlist& list = m_player.playlist();
    const BookmarkJump jump = planBookmarkJump(list.items(), list.currentIndex(), bookmark);
    switch (jump.kind) {
        case BookmarkJump::Kind::SeekOnly:
            break;
        case BookmarkJump::Kind::PlayIndexAndSeek:
            if (!list.playIndex(jump.index, true)) return;
            break;
        case BookmarkJump::Kind::ReplaceAndPlay:
            list.replaceAll({jump.item});
            if (!list.playIndex(0, true)) return;
            break;
    }
    seekTo(jump.position);
}

// ---- Seeking by unit and by chapter -------------------------------------------------------------

SeekUnitContext PlaybackController::seekContext() const {
    const AppSettings& settings = m_player.settings();
    SeekUnitContext c;
    for (int u = 0; u < 12; ++u) c.enabled[static_cast<std::size_t>(u)] = settings.movement.unitOn(u);
    c.chapterSeek = settings.movement.chapterSeek;
    c.multiItemPlaylist = m_player.playlist().count() >= 2;
    c.hasChapters = !m_player.chapters().empty();
    return c;
}

void PlaybackController::stepSeekUnit(int direction) {
    AudioEngine& engine = m_player.engine();
    const int unit = m_player.settings().movement.currentSeek;
    const SeekUnitContext context = seekContext();
    if (unit == kChapterUnit) {
        if (!context.hasChapters) return;
        if (direction > 0) {
            nextChapter();
        } else {
            previousChapter();
        }
        return;
    }
    if (unit < 0 || unit >= kChapterUnit) {
        engine.seekBy(5.0 * direction);
        return;
    }
    const SeekUnit& u = seekUnits()[static_cast<std::size_t>(unit)];
    if (u.tracks) {
        if (context.multiItemPlaylist) {
            m_player.playlist().moveBy(static_cast<int>(u.amount) * direction);
        } else if (const auto seconds = firstEnabledTimeUnitSeconds(context)) {
            engine.seekBy(*seconds * direction);
        }
        return;
    }
    engine.seekBy(u.amount * direction);
}

void PlaybackController::cycleUnit(int direction) {
    int& unit = m_player.settings().movement.currentSeek;
    unit = cycleSeekUnit(unit, direction, seekContext());
    speakSeekUnit();
}

void PlaybackController::speakSeekUnit() {
    const int unit = m_player.settings().movement.currentSeek;
    if (unit < 0 || unit >= kAllSeekUnits) return;
    m_view.speak(Translate(seekUnits()[static_cast<std::size_t>(unit)].name));
}

// The chapter keys do nothing without an output stream (a stale list cannot move a stopped player).
void PlaybackController::nextChapter() {
    AudioEngine& engine = m_player.engine();
    if (!engine.state().outputStream) return;
    const auto move = audio::nextChapter(m_player.chapters().chapters(), engine.currentPosition());
    if (!move) return;
    engine.seekTo(move->seekTo);
    if (!move->speech.empty()) m_view.speak(move->speech);
}

void PlaybackController::previousChapter() {
    AudioEngine& engine = m_player.engine();
    if (!engine.state().outputStream) return;
    const auto move = audio::previousChapter(m_player.chapters().chapters(), engine.currentPosition());
    if (!move) return;
    engine.seekTo(move->seekTo);
    if (!move->speech.empty()) m_view.speak(move->speech);
}

// What the info keys read: the layer's part from the tag source and the output, the rest from the
// processor and the playlist.
audio::TrackFacts PlaybackController::trackFacts() const {
    const AudioEngine& engine = m_player.engine();
    const PlaybackState& state = engine.state();
    audio::TrackFacts facts = audio::readTrackFacts(state.tagSource, state.outputStream);
    if (TempoProcessor* p = engine.processor(); p && p->isActive()) {
        facts.processorActive = true;
        facts.lengthSeconds = p->length();
    }
    facts.currentItem = m_player.playlist().currentItem().value_or(std::string());
    return facts;
}

}  // namespace lirevo

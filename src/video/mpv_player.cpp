/*
 * Implements VideoPlayer on the libmpv table from loadMpvLibrary. isAvailable() loads the library
 * once, and ensurePlayer() then creates and configures the one handle, subscribes to five
 * properties and starts the event thread; until then most calls return early or fail with
 * MPV_ERROR_UNINITIALIZED. The event thread copies position, length and state into atomics that
 * the UI-thread getters read. It also passes file starts, loads, ends and end-of-file changes
 * through m_tracker to onEvent. shutdown() stops that thread before destroying the handle and
 * keeps the library loaded.
 */
#include "video/mpv_player.h"

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "video/user_folders.h"

namespace lirevo {

namespace {

bool isUrl(const std::string& text) {
    // Any "://" counts, so such text skips the absolute-path step in load().
    return text.find("://") != std::string::npos;
}

// Maps the library's end-of-file reason codes onto the tracker's enum; codes not listed become
// Other.
video::FileEventTracker::EndReason endReason(int reason) {
    using R = video::FileEventTracker::EndReason;
    switch (reason) {
        case MPV_END_FILE_REASON_EOF:
            return R::Eof;
        case MPV_END_FILE_REASON_STOP:
            return R::Stop;
        case MPV_END_FILE_REASON_QUIT:
            return R::Quit;
        case MPV_END_FILE_REASON_ERROR:
            return R::Error;
        case MPV_END_FILE_REASON_REDIRECT:
            return R::Redirect;
        default:
            return R::Other;
    }
}

// A screenshot name that is not taken yet in folder: Lirevo-<date>-<time>[-n].png.
std::string newScreenshotPath(const std::string& folder) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = folder + "/Lirevo-" + stamp;
    std::string path = base + ".png";
    // With base .../Lirevo-<date>-<time>, a taken .png leads to -2.png, then -3.png and so on; the
    // loop tries names up to -999.
    for (int n = 2; n < 1000 && std::filesystem::exists(path); ++n)
        path = base + "-" + std::to_string(n) + ".png";
    return path;
}

}  // namespace

MpvPlayer::MpvPlayer(Config config) : m_config(std::move(config)) {}

MpvPlayer::~MpvPlayer() {
    shutdown();
}

void MpvPlayer::log(const std::string& line) const {
    if (m_config.log) m_config.log("MPV", line);
}

bool MpvPlayer::isAvailable() {
    // The tri-state means the library is searched only once; a failure is remembered, and its
    // reason stays in m_detail for loadFailureDetail().
    if (m_available < 0) {
        m_api = video::loadMpvLibrary(video::mpvLibraryCandidates(m_config.programFolder), m_config.log,
                                      m_detail);
        m_available = m_api ? 1 : 0;
    }
    return m_available == 1;
}

void MpvPlayer::setStringOption(const char* name, const std::string& value) {
    const int rc = m_api->setOptionString(m_player, name, value.c_str());
    // A refused option is only logged; setup goes on with the library's default for it.
    if (rc < 0) log(std::string("option ") + name + " refused: " + m_api->errorString(rc));
}

bool MpvPlayer::ensurePlayer(std::int64_t windowId) {
    // An existing player is kept as it is, and windowId is not applied again.
    if (m_player != nullptr) return true;
    if (!isAvailable()) return false;

    // The library refuses to start under a locale that writes numbers with a comma; it parses its
    // own numbers itself afterwards, so the program's locale comes back at once.
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = current != nullptr ? current : "C";
    std::setlocale(LC_NUMERIC, "C");
    m_player = m_api->create();
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (m_player == nullptr) {
        log("mpv_create failed");
        return false;
    }

    std::int64_t wid = windowId;
    // A window id of 0 leaves the wid option unset.
    if (wid != 0) m_api->setOption(m_player, "wid", MPV_FORMAT_INT64, &wid);
    // GL first; without it (a virtual display) plain X11 drawing.
    setStringOption("vo", "gpu,x11");
    setStringOption("hwdec", "auto");
    setStringOption("keep-open", "yes");
    setStringOption("input-default-bindings", "no");
    setStringOption("input-vo-keyboard", "no");
    setStringOption("osd-level", "1");
    // Online addresses are resolved by the program's own extractor runner, never by the library.
    setStringOption("ytdl", "no");
    setStringOption("cache", "yes");
    setStringOption("demuxer-max-bytes", "150MiB");
    setStringOption("sub-auto", "fuzzy");
    // Without a sound server the library's own probe finds nothing. SDL's audio is ours already in
    // this process (the library's SDL output then fails as "already initialized"), so the last
    // resort is a silent clock: the picture, the tracks and the end of the file stay as they are.
    setStringOption("ao", "pipewire,pulse,alsa,sdl,null");
    setStringOption("config", "no");
    setStringOption("load-scripts", "no");
    setStringOption("tls-verify", "yes");
    if (const char* ca = std::getenv("LIREVO_CA_FILE"); ca != nullptr && *ca != '\0')
        setStringOption("tls-ca-file", ca);
    // The volume goes up to 400 % with amplification on.
    setStringOption("volume-max", "400");
    const std::string shots = video::screenshotFolder();
    video::makeFolders(shots);
    setStringOption("screenshot-directory", shots);

    // All options above are set on the handle before this call, which starts the player with them.
    const int rc = m_api->initialize(m_player);
    if (rc < 0) {
        log(std::string("mpv_initialize failed: ") + m_api->errorString(rc));
        // A failed start destroys the handle and leaves m_player null, so the next ensurePlayer()
        // builds a new one.
        m_api->terminateDestroy(m_player);
        m_player = nullptr;
        return false;
    }
    // These observations feed MPV_EVENT_PROPERTY_CHANGE in eventLoop(), which keeps the atomic
    // mirrors current.
    m_api->observeProperty(m_player, 0, "time-pos", MPV_FORMAT_DOUBLE);
    m_api->observeProperty(m_player, 0, "duration", MPV_FORMAT_DOUBLE);
    m_api->observeProperty(m_player, 0, "pause", MPV_FORMAT_FLAG);
    m_api->observeProperty(m_player, 0, "idle-active", MPV_FORMAT_FLAG);
    m_api->observeProperty(m_player, 0, "eof-reached", MPV_FORMAT_FLAG);
    // m_running is set before the thread starts; otherwise the loop could read false and end at
    // once.
    m_running.store(true);
    m_eventThread = std::thread([this] { eventLoop(); });
    return true;
}

void MpvPlayer::report(const std::optional<VideoEvent>& event) {
    // An empty optional from the tracker means there is nothing to report and is dropped, as is
    // any event when onEvent is unset.
    if (event && m_config.onEvent) m_config.onEvent(*event);
}

void MpvPlayer::eventLoop() {
    while (m_running.load()) {
        // No time-out: shutdown wakes the wait.
        mpv_event* event = m_api->waitEvent(m_player, -1);
        if (event == nullptr) continue;
        switch (event->event_id) {
            case MPV_EVENT_SHUTDOWN:
                // The library's own shutdown event ends the loop as well as the flag cleared by
                // shutdown().
                m_running.store(false);
                break;
            case MPV_EVENT_START_FILE:
                // A new file zeroes the mirrored position and length, so the UI does not keep
                // showing the previous file's numbers.
                m_timePos.store(0.0);
                m_duration.store(0.0);
                m_tracker.fileStarted();
                break;
            case MPV_EVENT_FILE_LOADED:
                report(m_tracker.fileLoaded());
                break;
            case MPV_EVENT_END_FILE: {
                const auto* end = static_cast<const mpv_event_end_file*>(event->data);
                if (end == nullptr) break;
                const std::string detail =
                    end->reason == MPV_END_FILE_REASON_ERROR ? m_api->errorString(end->error) : "";
                report(m_tracker.fileEnded(endReason(end->reason), detail));
                break;
            }
            case MPV_EVENT_PROPERTY_CHANGE: {
                const auto* prop = static_cast<const mpv_event_property*>(event->data);
                // Changes without data are skipped, so the mirror keeps its last value.
                if (prop == nullptr || prop->data == nullptr || prop->name == nullptr) break;
                const std::string name = prop->name;
                if (prop->format == MPV_FORMAT_DOUBLE) {
                    const double value = *static_cast<const double*>(prop->data);
                    if (name == "time-pos") m_timePos.store(value);
                    if (name == "duration") m_duration.store(value);
                } else if (prop->format == MPV_FORMAT_FLAG) {
                    // The library delivers MPV_FORMAT_FLAG values as an int.
                    const bool value = *static_cast<const int*>(prop->data) != 0;
                    if (name == "pause") m_paused.store(value);
                    if (name == "idle-active") m_idle.store(value);
                    if (name == "eof-reached") {
                        m_eofReached.store(value);
                        // Each eof-reached change goes to the tracker, which decides whether it
                        // becomes an event.
                        report(m_tracker.eofReached(value));
                    }
                }
                break;
            }
            default:
                break;
        }
    }
}

int MpvPlayer::command(std::initializer_list<const char*> args) {
    // Without a player every command returns MPV_ERROR_UNINITIALIZED, so the seek, cycle and
    // sub-add wrappers need no check of their own.
    if (m_player == nullptr) return MPV_ERROR_UNINITIALIZED;
    std::vector<const char*> argv(args);
    // mpv_command takes a null-terminated array, so {"seek", "5", "relative"} becomes four
    // entries.
    argv.push_back(nullptr);
    return m_api->command(m_player, argv.data());
}

bool MpvPlayer::load(const std::string& pathOrUrl, bool paused) {
    if (m_player == nullptr) return false;
    std::string target = pathOrUrl;
    if (!isUrl(target)) {
        std::error_code error;
        // A relative path is resolved against the current working directory; if that fails, the
        // text is passed on as given.
        const std::filesystem::path absolute = std::filesystem::absolute(target, error);
        if (!error) target = absolute.string();
    }
    // Cleared here instead of waiting for events, so isPaused() and isPlaying() stop treating the
    // new load as idle at once.
    m_eofReached.store(false);
    m_idle.store(false);
    int pause = paused ? 1 : 0;
    // pause is set before loadfile, so the file starts already paused or playing.
    m_api->setProperty(m_player, "pause", MPV_FORMAT_FLAG, &pause);
    const int rc = command({"loadfile", target.c_str()});
    if (rc < 0) {
        log("loadfile failed: " + std::string(m_api->errorString(rc)));
        return false;
    }
    // Only accepted loads advance the count that currentLoad() returns.
    ++m_loads;
    return true;
}

void MpvPlayer::stop() {
    if (m_player == nullptr) return;
    command({"stop"});
    // The mirrors are set directly rather than left to the event thread; m_paused keeps its value.
    m_timePos.store(0.0);
    m_duration.store(0.0);
    m_idle.store(true);
}

void MpvPlayer::setPaused(bool paused) {
    if (m_player == nullptr) return;
    int flag = paused ? 1 : 0;
    m_api->setProperty(m_player, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::togglePause() {
    // Reads the mirrored pause flag, which changes only once the event thread has seen the
    // property change.
    setPaused(!m_paused.load());
}

void MpvPlayer::seekRelative(double seconds) {
    const std::string amount = video::formatNumber(seconds);
    command({"seek", amount.c_str(), "relative"});
}

void MpvPlayer::seekAbsolute(double seconds) {
    const std::string amount = video::formatNumber(seconds);
    command({"seek", amount.c_str(), "absolute"});
}

void MpvPlayer::setVolume(double factor) {
    if (m_player == nullptr) return;
    // A factor of 1 gives the library's volume 100 and 4 gives 400, the volume-max set in
    // ensurePlayer().
    double volume = factor * 100.0;
    m_api->setProperty(m_player, "volume", MPV_FORMAT_DOUBLE, &volume);
}

void MpvPlayer::setMute(bool muted) {
    if (m_player == nullptr) return;
    int flag = muted ? 1 : 0;
    m_api->setProperty(m_player, "mute", MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::setVideoTrackEnabled(bool enabled) {
    if (m_player == nullptr) return;
    // "no" deselects the video track, and "auto" lets the library pick one again.
    m_api->setPropertyString(m_player, "vid", enabled ? "auto" : "no");
}

bool MpvPlayer::isPaused() const {
    // Both isPaused() and isPlaying() are false without a player or while idle, e.g. right after
    // stop().
    return m_player != nullptr && m_paused.load() && !m_idle.load();
}

bool MpvPlayer::isPlaying() const {
    return m_player != nullptr && !m_paused.load() && !m_idle.load();
}

std::string MpvPlayer::stringProperty(const char* name) {
    if (m_player == nullptr) return {};
    // A null result gives ""; otherwise the text is copied and the library's string is released
    // with its own free.
    char* value = m_api->getPropertyString(m_player, name);
    if (value == nullptr) return {};
    std::string text(value);
    m_api->free(value);
    return text;
}

std::string MpvPlayer::mediaTitle() {
    return stringProperty("media-title");
}

// The selected track of a kind ("sub", "audio"): its title, else its language, else its number.
TrackReport MpvPlayer::currentTrack(const char* kind) {
    const std::string prefix = std::string("current-tracks/") + kind + "/";
    TrackReport report;
    const std::string id = stringProperty((prefix + "id").c_str());
    // An empty id means no track of that kind is selected. Otherwise a track with no title but
    // lang "eng" reports "eng", and one with neither reports its id, e.g. "2".
    if (id.empty()) return report;
    report.hasTrack = true;
    report.name = stringProperty((prefix + "title").c_str());
    if (report.name.empty()) report.name = stringProperty((prefix + "lang").c_str());
    if (report.name.empty()) report.name = id;
    return report;
}

TrackReport MpvPlayer::nextSubtitle() {
    // Cycles first, then reads back the track now selected; if the cycle lands on none, hasTrack
    // is false.
    command({"cycle", "sub"});
    return currentTrack("sub");
}

TrackReport MpvPlayer::nextAudioTrack() {
    command({"cycle", "audio"});
    return currentTrack("audio");
}

bool MpvPlayer::subtitlesOff() {
    if (m_player == nullptr) return false;
    // Negative return codes are errors, so true means the library took the change.
    return m_api->setPropertyString(m_player, "sid", "no") >= 0;
}

bool MpvPlayer::addSubtitleFile(const std::string& path) {
    return command({"sub-add", path.c_str()}) >= 0;
}

std::string MpvPlayer::nextAspect() {
    // The index advances even without a player; the override is applied only when one exists.
    m_aspectIndex = video::nextAspectIndex(m_aspectIndex);
    const video::Aspect& aspect = video::aspectAt(m_aspectIndex);
    if (m_player != nullptr)
        m_api->setPropertyString(m_player, "video-aspect-override", std::string(aspect.value).c_str());
    return std::string(aspect.name);
}

std::string MpvPlayer::screenshot() {
    if (m_player == nullptr) return {};
    const std::string folder = video::screenshotFolder();
    // The folder is made again here, since it may have been removed after ensurePlayer().
    if (!video::makeFolders(folder)) {
        log("screenshot folder cannot be made: " + folder);
        return {};
    }
    const std::string path = newScreenshotPath(folder);
    // Without the async flag the command returns once the file is written.
    const int rc = command({"screenshot-to-file", path.c_str(), "subtitles"});
    if (rc < 0) {
        log("screenshot failed: " + std::string(m_api->errorString(rc)));
        return {};
    }
    // A command that succeeded but left a missing or empty file still counts as no picture.
    return video::fileHasData(path) ? path : std::string();
}

void MpvPlayer::resetMirrors() {
    // Back to the constructor's values: paused and idle, with no position or length.
    m_timePos.store(0.0);
    m_duration.store(0.0);
    m_paused.store(true);
    m_idle.store(true);
    m_eofReached.store(false);
}

void MpvPlayer::shutdown() {
    // The thread is stopped before the handle is destroyed, because eventLoop() waits on m_player;
    // wakeup ends its unlimited wait so join() returns.
    if (m_eventThread.joinable()) {
        m_running.store(false);
        m_api->wakeup(m_player);
        m_eventThread.join();
    }
    // A second call finds no thread and no player and only resets the mirrors.
    if (m_player != nullptr) {
        m_api->terminateDestroy(m_player);
        m_player = nullptr;
        // The library's own dependencies (sound servers, GL drivers) may keep threads or handlers past
        // the player: it stays loaded until the process ends.
        m_api->library = nullptr;
    }
    resetMirrors();
}

}  // namespace lirevo

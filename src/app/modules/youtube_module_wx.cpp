// Online video: where yt-dlp is, found at start, the Help menu's check that it runs, the audio cache
// (its limit at start, its clearing), the YouTube window (Ctrl+Y) and the playing of a video through
// the cache, so tempo and effects apply to it. Everything that waits on yt-dlp or the cache's disk runs
// on the module's workers, joined when the program closes.

#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <wx/weakref.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/app_paths.h"
#include "app/command_registry.h"
#include "app/logger.h"
#include "app/main_frame.h"
#include "app/radio_jobs.h"
#include "app/speech_queue.h"
#include "app/youtube_dialog.h"
#include "engine/audio_engine.h"
#include "player/playback_controller.h"
#include "player/player.h"
#include "radio/directory_hosts.h"
#include "settings/app_settings.h"
#include "settings/localization.h"
#include "youtube/audio_cache.h"
#include "youtube/extractor.h"
#include "youtube/hybrid_playback.h"
#include "youtube/video_download.h"
#include "youtube/video_links.h"

namespace lirevo {
namespace {

constexpr std::string_view kDefaultApiHost = "www.googleapis.com";

class YouTubeModule final : public AppModule {
  public:
    explicit YouTubeModule(const ModuleContext& context) : m_context(context) {
        m_context.options.clearVideoCache = [this](wxWindow* owner) { confirmAndClearCache(owner); };
    }

    void registerCommands(CommandRegistry& r) override {
        r.add({.id = cmd::YouTube,
               .help = "YouTube",
               .key = ctrlKey('Y'),
               .menu = Menu::File,
               .order = 125,
               .label = "&YouTube...",
               .shortcut = "Ctrl+Y"},
              [this](long) { openWindow(); });
        r.add({.id = cmd::TestYouTube, .menu = Menu::Help, .order = 140, .label = "&Test YouTube playback"},
              [this](long) { testExtractor(); });
        r.add({.id = cmd::ClearYouTubeCache,
               .menu = Menu::Help,
               .order = 150,
               .label = "&Clear YouTube cache..."},
              [this](long) { confirmAndClearCache(m_context.window); });
    }

    // The path is found anew at every start (the stored one is never trusted) and written back with
    // the settings.
    void start() override {
        const std::string path = youtube::findExtractor(youtube::extractorPlaces(programFolder()));
        youtube::setExtractorPath(path);
        m_context.player.settings().youTube.ytdlpPath = path;
        Logger::instance().write("YOUTUBE", path.empty() ? "yt-dlp not found" : "yt-dlp: " + path);
        if (const int limit = m_context.player.settings().youTube.cacheLimitMB; limit > 0) {
            background([cache = m_cache, limit] {
                const int removed = cache.enforceLimit(limit);
                if (removed > 0)
                    Logger::instance().write("YOUTUBE",
                                             "cache limit: " + std::to_string(removed) + " files removed");
            });
        }
    }

    void shutdown(ShutdownStep step) override {
        if (step == ShutdownStep::StopInput) {
            m_cancel->store(true);
            m_jobs.shutdown();
        }
        if (step == ShutdownStep::AfterStore && m_context.player.settings().youTube.clearCacheOnExit)
            m_cache.clear();
    }

  private:
    // "--version" runs on a worker; the box comes when it answers (at most 10 s).
    void testExtractor() {
        if (!youtube::IsExtractorAvailable()) {
            messageBox(Translate("The YouTube extractor was not found. Please reinstall Lirevo."),
                       Translate("Test YouTube playback"), wxOK | wxICON_WARNING, m_context.window);
            return;
        }
        speak(Translate("Testing the YouTube extractor"));
        if (m_testing) return;
        m_testing = true;
        background([this, program = youtube::extractorPath()] {
            std::string version = youtube::extractorVersion(program, m_cancel.get());
            if (m_cancel->load()) return;
            callOnMainWindow([this, version = std::move(version)] { showTestResult(version); });
        });
    }

    void showTestResult(const std::string& version) {
        m_testing = false;
        if (version.empty()) {
            messageBox(
                Translate("The YouTube extractor was found but failed to run. Please reinstall Lirevo."),
                Translate("Test YouTube playback"), wxOK | wxICON_ERROR, m_context.window);
            return;
        }
        // No video engine is built into this version of the player yet.
        const std::string text =
            Translate("The YouTube extractor is working.\n\n") + Translate("Version: ") + version + "\n" +
            Translate("Video engine: ") + Translate("not available") + "\n\n" +
            Translate("If a YouTube video still fails, check the log file at:\n") + defaultLogPath();
        messageBox(text, Translate("Test YouTube playback"), wxOK | wxICON_INFORMATION, m_context.window);
    }

    // The cache's size is read, and the cache cleared, on workers: the folder may sit on a slow disk.
    // The boxes belong to `owner` (the Options dialog, or the window) while it is still open.
    void confirmAndClearCache(wxWindow* owner) {
        if (m_clearing) return;
        m_clearing = true;
        m_boxOwner = owner;
        background([this, cache = m_cache] {
            const double megabytes = static_cast<double>(cache.size()) / 1048576.0;
            callOnMainWindow([this, megabytes] { askToClear(megabytes); });
        });
    }

    void askToClear(double megabytes) {
        char text[512];
        std::snprintf(text, sizeof text, "%s\n\n%.1f MB",
                      Translate("Clear all cached YouTube audio?").c_str(), megabytes);
        const wxString caption = wxString::FromUTF8(Translate("Clear YouTube cache"));
        wxMessageDialog question(boxOwner(), wxString::FromUTF8(text), caption, wxYES_NO | wxICON_QUESTION);
        // Stock labels follow the system's language, not the one chosen in the program.
        question.SetYesNoLabels(wxString::FromUTF8(Translate("BTN_YES")),
                                wxString::FromUTF8(Translate("BTN_NO")));
        if (question.ShowModal() != wxID_YES) {
            m_clearing = false;
            return;
        }
        background([this, cache = m_cache] {
            const int removed = cache.clear();
            callOnMainWindow([this, removed] {
                m_clearing = false;
                char said[256];
                std::snprintf(said, sizeof said, Translate("Removed %d cached files.").c_str(), removed);
                messageBox(said, Translate("Clear YouTube cache"), wxOK | wxICON_INFORMATION, boxOwner());
            });
        });
    }

    // Work that waits on a child process or the disk; joined when the player closes (extractor runs
    // end at once when cancelled).
    void background(std::function<void()> work) {
        if (m_cancel->load()) return;
        m_jobs.start(m_cancel, std::move(work));
    }

    // ---- The YouTube window ----

    std::string webBase() const {
        return radio::serviceBase(m_context.player.settings().youTube.webHost, "https",
                                  youtube::kDefaultWebHost);
    }

    void openWindow() {
        if (!youtube::IsExtractorAvailable()) {
            messageBox(Translate("The YouTube extractor was not found. Please reinstall Lirevo."),
                       Translate("YouTube"), wxOK | wxICON_WARNING, m_context.window);
            return;
        }
        const YouTubeSettings& settings = m_context.player.settings().youTube;
        YouTubeWindowContext context{
            .services = {.apiKey = settings.apiKey,
                         .apiBase = radio::serviceBase(settings.apiHost, "https", kDefaultApiHost),
                         .webBase = webBase(),
                         .extractorAvailable = [] { return youtube::IsExtractorAvailable(); }},
            .downloadFolder = downloadFolder(),
            .jobs = &m_jobs,
            .closing = m_cancel,
            .play = [this](const std::string& id) { playVideo(id); },
        };
        showYouTubeWindow(m_context.window, context);
    }

    // The user's Downloads folder (else ~/Downloads) + "/Lirevo/YouTube"; made by the download.
    static std::string downloadFolder() {
        wxString folder = wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Downloads);
        // Without an XDG entry wx answers the home folder itself.
        if (folder.empty() || folder == wxFileName::GetHomeDir())
            folder = wxFileName::GetHomeDir() + "/Downloads";
        return folder.utf8_string() + "/Lirevo/YouTube";
    }

    // ---- Playing a video ----

    // Plays a video through the cache: from there at once when it is cached, else after its download
    // (said at once; the UI never waits for it). A pasted id that is not one never reaches the cache.
    void playVideo(const std::string& id) {
        youtube::hybridSwitch().cancel();
        if (!youtube::isAcceptableId(id)) {
            speak(Translate("Failed to play this video"));
            return;
        }
        const std::uint64_t request = ++m_playRequest;
        background([this, id, request, cache = m_cache] {
            youtube::CleanTempLeftovers(tempLeftoverFolder());
            cache.applyRefreshedAudio(id);
            std::string cached = cache.findCachedAudio(id);
            if (m_cancel->load()) return;
            callOnMainWindow(
                [this, id, request, cached = std::move(cached)] { lookedUp(id, request, cached); });
        });
    }

    void lookedUp(const std::string& id, std::uint64_t request, const std::string& cached) {
        if (request != m_playRequest) return;  // another video was asked for meanwhile
        if (!cached.empty() && openCached(cached)) {
            speak(Translate("Playing from cache"));
            const bool chapters = !m_context.player.chapters().empty();
            background([this, id, chapters, cache = m_cache, webBase = webBase()] {
                if (chapters) {
                    cache.writeMarker(id);
                } else {
                    youtube::RefreshChapters(cache, id, webBase, m_cancel.get());
                }
            });
            return;
        }
        if (streamWhileCaching(id)) return;
        speak(Translate("Downloading audio"));
        // What plays when the download starts: anything opened meanwhile is not cut off by it.
        const std::string playing = m_context.player.engine().state().openedPath;
        background([this, id, request, playing, cache = m_cache, webBase = webBase()] {
            std::string path = youtube::EnsureCachedAudio(cache, id, webBase, m_cancel.get());
            if (m_cancel->load()) return;
            callOnMainWindow([this, request, playing, path = std::move(path)] {
                const bool current =
                    request == m_playRequest && m_context.player.engine().state().openedPath == playing;
                if (!current) return;  // the file stays cached for the next play
                if (!path.empty() && openCached(path)) {
                    speak(Translate("Playing"));
                } else {
                    speak(Translate("Failed to play this video"));
                }
            });
        });
    }

    // The list stays as it is: the video plays beside it, and repeat track replays the video.
    bool openCached(const std::string& path) { return m_context.player.controller().playBesideList(path); }

    // With a video engine that can stream, the sound starts at once while the cache fills, and
    // playback moves to the cached file when it is there. No such engine is in this build yet.
    bool streamWhileCaching(const std::string& id) {
        youtube::AudioStreamer* streamer = youtube::audioStreamer();
        if (!streamer) return false;
        // One sound at a time: what the audio engine plays stops before the stream starts.
        m_context.player.controller().abandonOpen();
        m_context.player.engine().stop();
        if (!streamer->streamAudio(youtube::WatchUrl(webBase(), id))) return false;
        speak(Translate("Streaming, effects will activate shortly"));
        youtube::hybridSwitch().begin(id);
        m_openedBeforeStream = m_context.player.engine().state().openedPath;
        background([this, id, cache = m_cache, webBase = webBase()] {
            const std::string path = youtube::EnsureCachedAudio(cache, id, webBase, m_cancel.get());
            if (path.empty() || m_cancel->load()) return;
            callOnMainWindow([this, id, path] { cacheReady(id, path); });
        });
        return true;
    }

    void cacheReady(const std::string& id, const std::string& path) {
        youtube::AudioStreamer* streamer = youtube::audioStreamer();
        // Anything the audio engine opened meanwhile (a file, a station) is what the user wants now.
        if (m_context.player.engine().state().openedPath != m_openedBeforeStream)
            youtube::CancelHybridSwitch();
        if (!streamer || !youtube::hybridSwitch().accept(id)) return;
        const double position = streamer->position();
        streamer->stopStream();
        if (!openCached(path)) return;
        if (position > 1.0) m_context.player.engine().seekTo(position);
        if (m_context.player.settings().speech.ytHybrid) speak(Translate("Effects activated"));
    }

    // Where a download's temporary files may be left by a run that was cut short: private to the user.
    static std::string tempLeftoverFolder() {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        return runtime && runtime[0] == '/' ? std::string(runtime) + "/Lirevo" : std::string();
    }

    wxWindow* boxOwner() const { return m_boxOwner ? m_boxOwner.get() : m_context.window; }

    ModuleContext m_context;
    wxWeakRef<wxWindow> m_boxOwner;
    youtube::AudioCache m_cache{cacheFolder() + "/YouTubeCache"};
    // Raised at close: every extractor run and download of the module's workers ends.
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    RadioJobs m_jobs;
    std::uint64_t m_playRequest = 0;   // the latest video asked for; older answers are dropped
    std::string m_openedBeforeStream;  // what the audio engine had open when a hybrid stream started
    bool m_clearing = false;
    bool m_testing = false;
};

}  // namespace

std::unique_ptr<AppModule> makeYouTubeModule(const ModuleContext& context) {
    return std::make_unique<YouTubeModule>(context);
}

}  // namespace lirevo

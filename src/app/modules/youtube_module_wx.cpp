// Online video: where yt-dlp is, found at start, the Help menu's check that it runs, and the audio
// cache (its limit at start, its clearing). The YouTube window and playback build on youtube/.

#include <wx/msgdlg.h>
#include <wx/weakref.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/app_paths.h"
#include "app/command_registry.h"
#include "app/logger.h"
#include "app/main_frame.h"
#include "app/speech_queue.h"
#include "player/player.h"
#include "settings/app_settings.h"
#include "settings/localization.h"
#include "youtube/audio_cache.h"
#include "youtube/extractor.h"

namespace lirevo {
namespace {

class YouTubeModule final : public AppModule {
  public:
    explicit YouTubeModule(const ModuleContext& context) : m_context(context) {
        m_context.options.clearVideoCache = [this](wxWindow* owner) { confirmAndClearCache(owner); };
    }

    void registerCommands(CommandRegistry& r) override {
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
            m_cancel.store(true);
            for (std::thread& job : m_jobs) job.join();
            m_jobs.clear();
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
            std::string version = youtube::extractorVersion(program, &m_cancel);
            if (m_cancel.load()) return;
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

    // Work that waits on a child process or the disk; joined when the player closes (the version
    // check ends at once when cancelled).
    void background(std::function<void()> work) {
        if (m_cancel.load()) return;
        m_jobs.emplace_back(std::move(work));
    }

    wxWindow* boxOwner() const { return m_boxOwner ? m_boxOwner.get() : m_context.window; }

    ModuleContext m_context;
    wxWeakRef<wxWindow> m_boxOwner;
    youtube::AudioCache m_cache{cacheFolder() + "/YouTubeCache"};
    std::vector<std::thread> m_jobs;
    bool m_clearing = false;
    bool m_testing = false;
    std::atomic<bool> m_cancel{false};
};

}  // namespace

std::unique_ptr<AppModule> makeYouTubeModule(const ModuleContext& context) {
    return std::make_unique<YouTubeModule>(context);
}

}  // namespace lirevo

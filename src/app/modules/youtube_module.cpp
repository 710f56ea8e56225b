// Online video: where yt-dlp is, found at start, and the Help menu's check that it runs. The YouTube
// window and playback build on the runner in youtube/.

#include <wx/msgdlg.h>

#include <atomic>
#include <memory>
#include <thread>

#include "app/app_paths.h"
#include "app/command_registry.h"
#include "app/logger.h"
#include "app/main_frame.h"
#include "app/speech_queue.h"
#include "player/player.h"
#include "settings/app_settings.h"
#include "settings/localization.h"
#include "youtube/extractor.h"

namespace lirevo {
namespace {

class YouTubeModule final : public AppModule {
  public:
    explicit YouTubeModule(const ModuleContext& context) : m_context(context) {}

    void registerCommands(CommandRegistry& r) override {
        r.add({.id = cmd::TestYouTube, .menu = Menu::Help, .order = 140, .label = "&Test YouTube playback"},
              [this](long) { testExtractor(); });
    }

    // The path is found anew at every start (the stored one is never trusted) and written back with
    // the settings.
    void start() override {
        const std::string path = youtube::findExtractor(youtube::extractorPlaces(programFolder()));
        youtube::setExtractorPath(path);
        m_context.player.settings().youTube.ytdlpPath = path;
        Logger::instance().write("YOUTUBE", path.empty() ? "yt-dlp not found" : "yt-dlp: " + path);
    }

    void shutdown(ShutdownStep step) override {
        if (step != ShutdownStep::StopInput) return;
        m_cancel->store(true);
        if (m_test.joinable()) m_test.join();
    }

  private:
    // "--version" runs on a worker; the box comes when it answers (at most 10 s).
    void testExtractor() {
        const wxString caption = wxString::FromUTF8(Translate("Test YouTube playback"));
        if (!youtube::IsExtractorAvailable()) {
            messageBox(Translate("The YouTube extractor was not found. Please reinstall Lirevo."),
                       Translate("Test YouTube playback"), wxOK | wxICON_WARNING, m_context.window);
            return;
        }
        speak(Translate("Testing the YouTube extractor"));
        if (m_busy) return;
        if (m_test.joinable()) m_test.join();
        m_busy = true;
        m_test = std::thread([this, program = youtube::extractorPath(), cancel = m_cancel] {
            std::string version = youtube::extractorVersion(program, cancel.get());
            if (cancel->load()) return;
            callOnMainWindow([this, version = std::move(version)] { showTestResult(version); });
        });
    }

    void showTestResult(const std::string& version) {
        m_busy = false;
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

    ModuleContext m_context;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread m_test;
    bool m_busy = false;
};

}  // namespace

std::unique_ptr<AppModule> makeYouTubeModule(const ModuleContext& context) {
    return std::make_unique<YouTubeModule>(context);
}

}  // namespace lirevo

// Check for Updates (Help menu) and the automatic check three seconds after start-up: the release
// check runs on a worker; its outcome is spoken and shown here, on the UI thread. With
// RegisterFileTypes on, each start also puts back file associations that were lost or name a program
// that has moved (on a worker: it reads and may write files).

#include <wx/msgdlg.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/command_registry.h"
#include "app/main_frame.h"
#include "app/speech_queue.h"
#include "maintenance/build_info.h"
#include "maintenance/file_types.h"
#include "maintenance/update_check.h"
#include "player/player.h"
#include "settings/app_settings.h"
#include "settings/localization.h"

namespace lirevo {
namespace {

using maintenance::ReleaseInfo;

constexpr std::chrono::milliseconds kStartupDelay{3000};

// "1.4.0 (abcdef1)", or the version alone when the commit is unknown.
std::string versionWithCommit(std::string_view version, std::string_view commit) {
    std::string text(version);
    if (!commit.empty()) text.append(" (").append(commit.substr(0, 7)).append(")");
    return text;
}

class MaintenanceModule final : public AppModule {
  public:
    explicit MaintenanceModule(const ModuleContext& context) : m_context(context) {}

    void registerCommands(CommandRegistry& r) override {
        r.add({.id = cmd::CheckUpdates,
               .help = "Check for updates",
               .menu = Menu::Help,
               .order = 120,
               .label = "Check for &Updates..."},
              [this](long) { check(Report::Everything, std::chrono::milliseconds(0)); });
    }

    void start() override {
        const AppSettings& settings = m_context.player.settings();
        if (settings.playback.checkForUpdates) check(Report::UpdatesOnly, kStartupDelay);
        if (settings.playback.registerFileTypes) {
            PlayerView& view = m_context.player.view();
            m_fileTypes = std::thread([&view] {
                const maintenance::FileTypeFolders folders = maintenance::fileTypeFoldersFromEnvironment();
                const std::string program = maintenance::programPath();
                std::string err;
                if (program.empty() || maintenance::fileTypesRegistered(folders, program)) return;
                if (!maintenance::registerFileTypes(folders, program, &err))
                    view.post([&view, err] { view.log("FILETYPES", "registration failed: " + err); });
            });
        }
    }

    void shutdown(ShutdownStep step) override {
        if (step != ShutdownStep::StopInput) return;
        m_check.stop();
        if (m_fileTypes.joinable()) m_fileTypes.join();
    }

  private:
    enum class Report { UpdatesOnly, Everything };

    void check(Report report, std::chrono::milliseconds delay) {
        // Asked while the automatic check runs: that check answers, now with every outcome.
        if (report == Report::Everything) m_report = Report::Everything;
        if (m_check.running()) return;
        m_report = report;
        const std::string base =
            maintenance::releaseApiBase(m_context.player.settings().update.releaseApiHost);
        std::weak_ptr<int> alive = m_alive;
        m_check.start(base, delay, [this, alive](ReleaseInfo info) {
            callOnMainWindow([this, alive, info = std::move(info)] {
                if (alive.lock()) show(info);
            });
        });
    }

    void show(const ReleaseInfo& info) {
        const bool everything = m_report == Report::Everything;
        wxWindow* parent = m_context.window;
        if (!info.error.empty()) {
            if (!everything) return;
            const std::string text = Translate(info.error);
            speak(text, true);
            messageBox(text, Translate("Check for Updates"), wxOK | wxICON_ERROR, parent);
            return;
        }
        if (info.updateAvailable) {
            speak(Translate("Update available. ") + info.latestVersion, true);
            const std::string text =
                Translate("A new version of Lirevo is available!") + "\n\n" + Translate("Current version: ") +
                versionWithCommit(maintenance::buildVersion(), maintenance::buildCommit()) + "\n" +
                Translate("Latest version: ") + versionWithCommit(info.latestVersion, info.latestCommit);
            messageBox(text, Translate("Update Available"), wxOK | wxICON_INFORMATION, parent);
            return;
        }
        if (!everything) return;
        const std::string text = Translate("No updates available. You are running the latest version.");
        speak(text, true);
        messageBox(text, Translate("Check for Updates"), wxOK | wxICON_INFORMATION, parent);
    }

    ModuleContext m_context;
    maintenance::UpdateCheck m_check;
    std::thread m_fileTypes;
    Report m_report = Report::UpdatesOnly;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace

std::unique_ptr<AppModule> makeMaintenanceModule(const ModuleContext& context) {
    return std::make_unique<MaintenanceModule>(context);
}

}  // namespace lirevo

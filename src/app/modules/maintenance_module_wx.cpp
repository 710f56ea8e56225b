// Check for Updates (Help menu) and the automatic check three seconds after start-up: the release
// check runs on a worker; its outcome is spoken and shown here, on the UI thread. With
// RegisterFileTypes on, each start also puts back file associations that were lost or name a program
// that has moved (on a worker: it reads and may write files).

#include <unistd.h>
#include <wx/msgdlg.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/app_paths.h"
#include "app/command_registry.h"
#include "app/main_frame.h"
#include "app/speech_queue.h"
#include "maintenance/build_info.h"
#include "maintenance/file_types.h"
#include "maintenance/update_check.h"
#include "maintenance/update_download.h"
#include "maintenance/update_install.h"
#include "maintenance/update_verification.h"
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
    explicit MaintenanceModule(const ModuleContext& context) : m_context(context) {
        m_context.options.setFileTypesRegistered = [this](bool on) { changeFileTypes(on); };
    }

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
        if (settings.playback.registerFileTypes) changeFileTypes(true);
    }

    // On a worker: the desktop databases may sit on a slow disk. Registering leaves associations that
    // are already ours alone.
    void changeFileTypes(bool on) {
        if (m_fileTypes.joinable()) m_fileTypes.join();
        PlayerView& view = m_context.player.view();
        m_fileTypes = std::thread([&view, on] {
            const maintenance::FileTypeFolders folders = maintenance::fileTypeFoldersFromEnvironment();
            std::string err;
            bool done = true;
            if (on) {
                const std::string program = maintenance::programPath();
                if (program.empty() || maintenance::fileTypesRegistered(folders, program)) return;
                done = maintenance::registerFileTypes(folders, program, &err);
            } else {
                done = maintenance::unregisterFileTypes(folders, &err);
            }
            if (!done)
                view.post([&view, on, err] {
                    view.log("FILETYPES", std::string(on ? "registration" : "removal") + " failed: " + err);
                });
        });
    }

    void shutdown(ShutdownStep step) override {
        if (step != ShutdownStep::StopInput) return;
        m_check.stop();
        if (m_fileTypes.joinable()) m_fileTypes.join();
        m_cancelDownload = true;
        if (m_download.joinable()) m_download.join();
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
            if (m_downloading) return;
            speak(Translate("Update available. ") + info.latestVersion, true);
            const std::string text =
                Translate("A new version of Lirevo is available!") + "\n\n" + Translate("Current version: ") +
                versionWithCommit(maintenance::buildVersion(), maintenance::buildCommit()) + "\n" +
                Translate("Latest version: ") + versionWithCommit(info.latestVersion, info.latestCommit) +
                "\n\n" + Translate("Do you want to download and install the update?");
            m_context.player.view().log("BOX", text);
            wxMessageDialog ask(parent, wxString::FromUTF8(text),
                                wxString::FromUTF8(Translate("Update Available")),
                                wxYES_NO | wxICON_INFORMATION);
            ask.SetYesNoLabels(wxString::FromUTF8(Translate("BTN_YES")),
                               wxString::FromUTF8(Translate("BTN_NO")));
            if (ask.ShowModal() == wxID_YES) download(info);
            return;
        }
        if (!everything) return;
        const std::string text = Translate("No updates available. You are running the latest version.");
        speak(text, true);
        messageBox(text, Translate("Check for Updates"), wxOK | wxICON_INFORMATION, parent);
    }

    // Downloads, verifies and unpacks the update beside the program folder on a worker; once staged,
    // the helper is started and the window closes, so that everything is saved before the swap.
    void download(const ReleaseInfo& info) {
        const std::string program = maintenance::programPath();
        const std::string folder = std::filesystem::path(program).parent_path().string();
        if (program.empty() || !maintenance::canReplaceFolder(folder)) {
            messageBox(Translate("This copy of Lirevo cannot replace its own folder: update it through the "
                                 "package manager that installed it."),
                       Translate("Update"), wxOK | wxICON_INFORMATION, m_context.window);
            return;
        }
        const std::string work = maintenance::makePrivateFolder(cacheFolder());
        if (work.empty()) {
            messageBox(Translate("Failed to download update."), Translate("Error"), wxOK | wxICON_ERROR,
                       m_context.window);
            return;
        }
        // Ours by its name: a leftover of an update that never finished goes.
        const std::string staging = std::filesystem::path(folder).parent_path().string() +
                                    "/.lirevo-update-" + std::to_string(static_cast<long>(::getpid()));
        std::error_code ec;
        std::filesystem::remove_all(staging, ec);

        if (m_download.joinable()) m_download.join();
        m_downloading = true;
        m_cancelDownload = false;
        speak(Translate("Starting download..."), true);
        maintenance::StageRequest request{.release = info,
                                          .workFolder = work,
                                          .staging = staging,
                                          .pinnedKey = maintenance::pinnedUpdateKey(),
                                          .cancel = &m_cancelDownload};
        std::weak_ptr<int> alive = m_alive;
        auto quarter = std::make_shared<int>(0);
        request.progress = [this, alive, quarter](std::uint64_t received, std::uint64_t announced) {
            if (announced == 0) return;
            const int now = static_cast<int>(received * 4 / announced);
            if (now <= *quarter || now >= 4) return;
            *quarter = now;
            callOnMainWindow([this, alive, now] {
                if (!alive.lock()) return;
                char text[64];
                std::snprintf(text, sizeof text, Translate("Downloading update: %d%%").c_str(), now * 25);
                speak(text, true);
            });
        };
        m_download = std::thread([this, alive, request, program, folder, work] {
            const maintenance::StageResult result = maintenance::downloadAndStage(request);
            std::error_code ec;
            std::filesystem::remove_all(work, ec);
            callOnMainWindow([this, alive, result, program, folder, staging = request.staging] {
                if (!alive.lock()) return;
                finished(result, program, staging, folder);
            });
        });
    }

    void finished(const maintenance::StageResult& result, const std::string& program,
                  const std::string& staging, const std::string& folder) {
        m_downloading = false;
        if (result.outcome == maintenance::StageOutcome::Cancelled) return;
        if (result.outcome == maintenance::StageOutcome::Staged &&
            maintenance::startUpdateHelper(program, staging, folder)) {
            m_context.player.view().log("UPDATE", "staged in " + staging + "; closing for the helper");
            m_context.window->Close();
            return;
        }
        m_context.player.view().log("UPDATE", "not installed: " + result.why);
        std::error_code ec;
        std::filesystem::remove_all(staging, ec);
        messageBox(Translate("Failed to download update."), Translate("Error"), wxOK | wxICON_ERROR,
                   m_context.window);
    }

    ModuleContext m_context;
    maintenance::UpdateCheck m_check;
    std::thread m_download;
    std::atomic<bool> m_cancelDownload{false};
    bool m_downloading = false;
    std::thread m_fileTypes;
    Report m_report = Report::UpdatesOnly;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace

std::unique_ptr<AppModule> makeMaintenanceModule(const ModuleContext& context) {
    return std::make_unique<MaintenanceModule>(context);
}

}  // namespace lirevo

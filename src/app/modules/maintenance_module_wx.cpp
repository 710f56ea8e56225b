// Check for Updates (Help menu) and the automatic check three seconds after start-up: the release
// check runs on a worker; its outcome is spoken and shown here, on the UI thread. With
// RegisterFileTypes on, each start also puts back file associations that were lost or name a program
// that has moved (on a worker: it reads and may write files).

#include <unistd.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/app_paths.h"
#include "app/command_registry.h"
#include "app/main_frame.h"
#include "app/speech_queue.h"
#include "app/update_progress_dialog.h"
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

// Delay before the automatic check at start; a check from the menu passes zero.
constexpr std::chrono::milliseconds kStartupDelay{3000};

// "1.4.0 (abcdef1)", or the version alone when the commit is unknown.
std::string versionWithCommit(std::string_view version, std::string_view commit) {
    std::string text(version);
    // Only the first seven characters of the commit are kept: "1.4.0" with "abcdef1234" gives
    // "1.4.0 (abcdef1)"; a shorter commit is kept whole.
    if (!commit.empty()) text.append(" (").append(commit.substr(0, 7)).append(")");
    return text;
}

class MaintenanceModule final : public AppModule {
  public:
    // Hands the Options page a way to switch file associations; it runs changeFileTypes on this
    // module.
    explicit MaintenanceModule(const ModuleContext& context) : m_context(context) {
        m_context.options.setFileTypesRegistered = [this](bool on) { changeFileTypes(on); };
    }

    void registerCommands(CommandRegistry& r) override {
        // The menu check always reports every outcome and starts without delay.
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
        // Waits for the previous worker first, so at most one association worker runs; assigning
        // to a still-joinable std::thread would call std::terminate.
        if (m_fileTypes.joinable()) m_fileTypes.join();
        PlayerView& view = m_context.player.view();
        // The view is captured by reference, so it must outlive the worker; shutdown joins the
        // worker before input stops.
        m_fileTypes = std::thread([&view, on] {
            const maintenance::FileTypeFolders folders = maintenance::fileTypeFoldersFromEnvironment();
            std::string err;
            bool done = true;
            if (on) {
                const std::string program = maintenance::programPath();
                // No known program path, or associations already ours: the worker ends without
                // writing and without logging.
                if (program.empty() || maintenance::fileTypesRegistered(folders, program)) return;
                done = maintenance::registerFileTypes(folders, program, &err);
            } else {
                done = maintenance::unregisterFileTypes(folders, &err);
            }
            // The error text is copied into the posted task, since the worker's local is gone by
            // the time the UI thread runs it.
            if (!done)
                view.post([&view, on, err] {
                    view.log("FILETYPES", std::string(on ? "registration" : "removal") + " failed: " + err);
                });
        });
    }

    // The cancel flag is set before the join so downloadAndStage, which holds a pointer to it, can
    // stop early; otherwise the join would wait for the whole download.
    void shutdown(ShutdownStep step) override {
        if (step != ShutdownStep::StopInput) return;
        m_check.stop();
        if (m_fileTypes.joinable()) m_fileTypes.join();
        m_cancelDownload = true;
        if (m_download.joinable()) m_download.join();
        m_progress.reset();
    }

  private:
    enum class Report { UpdatesOnly, Everything };

    void check(Report report, std::chrono::milliseconds delay) {
        // Asked while the automatic check runs: that check answers, now with every outcome.
        if (report == Report::Everything) m_report = Report::Everything;
        if (m_check.running()) return;
        // Only reached when no check runs, so the requested level is set directly.
        m_report = report;
        const std::string base =
            maintenance::releaseApiBase(m_context.player.settings().update.releaseApiHost);
        // The callbacks keep only a weak copy: once the module and m_alive are destroyed, lock()
        // fails and show is never called on it.
        std::weak_ptr<int> alive = m_alive;
        m_check.start(base, delay, [this, alive](ReleaseInfo info) {
            callOnMainWindow([this, alive, info = std::move(info)] {
                // The release outcome reaches show only on the UI thread, through
                // callOnMainWindow.
                if (alive.lock()) show(info);
            });
        });
    }

    // An error or "no update" is shown only when every outcome was asked for; an available update
    // is offered either way, unless a download is already running.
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
            // A result that arrives while an update downloads is dropped, so a second download
            // cannot start.
            if (m_downloading) return;
            speak(Translate("Update available. ") + info.latestVersion, true);
            const std::string text =
                Translate("A new version of Lirevo is available!") + "\n\n" + Translate("Current version: ") +
                versionWithCommit(maintenance::buildVersion(), maintenance::buildCommit()) + "\n" +
                Translate("Latest version: ") + versionWithCommit(info.latestVersion, info.latestCommit) +
                "\n\n" + Translate("Do you want to download and install the update?");
            // The question is logged as shown, before the modal dialog opens.
            m_context.player.view().log("BOX", text);
            wxMessageDialog ask(parent, wxString::FromUTF8(text),
                                wxString::FromUTF8(Translate("Update Available")),
                                wxYES_NO | wxICON_INFORMATION);
            ask.SetYesNoLabels(wxString::FromUTF8(Translate("BTN_YES")),
                               wxString::FromUTF8(Translate("BTN_NO")));
            // Yes starts the download; No leaves everything as it was.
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
        // An empty program path gives an empty folder; both cases end here before any file is
        // touched.
        if (program.empty() || !maintenance::canReplaceFolder(folder)) {
            messageBox(Translate("This copy of Lirevo cannot replace its own folder: update it through the "
                                 "package manager that installed it."),
                       Translate("Update"), wxOK | wxICON_INFORMATION, m_context.window);
            return;
        }
        // The work folder sits in the cache folder; an empty name means it could not be made.
        const std::string work = maintenance::makePrivateFolder(cacheFolder());
        if (work.empty()) {
            messageBox(Translate("Failed to download update."), Translate("Error"), wxOK | wxICON_ERROR,
                       m_context.window);
            return;
        }
        // Ours by its name: a leftover of an update that never finished goes.
        const std::string staging = std::filesystem::path(folder).parent_path().string() +
                                    "/.lirevo-update-" + std::to_string(static_cast<long>(::getpid()));
        // With the program at /opt/lirevo/lirevo and pid 1234, staging is
        // /opt/.lirevo-update-1234, beside the program folder; removal errors are ignored through
        // ec.
        std::error_code ec;
        std::filesystem::remove_all(staging, ec);

        // A finished earlier worker must be joined before m_download is assigned again.
        if (m_download.joinable()) m_download.join();
        m_downloading = true;
        m_cancelDownload = false;
        speak(Translate("Starting download..."), true);
        // The dialog's cancel only raises the flag; the worker sees it through request.cancel and
        // finishes with Cancelled.
        m_progress = std::make_unique<UpdateProgressDialog>(m_context.window, [this] {
            m_cancelDownload = true;
            speak(Translate("Update download cancelled"), true);
        });
        maintenance::StageRequest request{.release = info,
                                          .workFolder = work,
                                          .staging = staging,
                                          .pinnedKey = maintenance::pinnedUpdateKey(),
                                          .cancel = &m_cancelDownload};
        std::weak_ptr<int> alive = m_alive;
        // On the worker: the window hears of each new percent (or, without a length, of activity
        // every 64 chunks); 25, 50 and 75 % are also spoken.
        struct Shown {
            // Starts at -1 so the first known percent is always passed on.
            int percent = -1;
            int quarter = 0;
            std::uint64_t chunks = 0;
        };
        // Shared because the progress lambda is copied into the request and again into the worker;
        // all copies must count on the same record.
        auto shown = std::make_shared<Shown>();
        request.progress = [this, alive, shown](std::uint64_t received, std::uint64_t announced) {
            int percent = -1;
            bool speakQuarter = false;
            if (announced > 0) {
                // Capped at 100: 30 of 120 bytes gives 25.
                percent = static_cast<int>(std::min<std::uint64_t>(100, received * 100 / announced));
                // Repeated reports of the same percent post nothing.
                if (percent == shown->percent) return;
                shown->percent = percent;
                const int quarter = percent / 25;
                // Each quarter is spoken once and only upward: going from 20 to 60 speaks 50
                // alone; reaching 100 (quarter 4) is never spoken.
                speakQuarter = quarter > shown->quarter && quarter < 4;
                if (speakQuarter) shown->quarter = quarter;
            } else if (shown->chunks++ % 64 != 0) {
                return;
            }
            callOnMainWindow([this, alive, received, announced, percent, speakQuarter] {
                if (!alive.lock()) return;
                if (m_progress) m_progress->setProgress(received, announced);
                // Rounded down to its quarter: 57 is spoken as 50.
                if (speakQuarter) speak(updateProgressText(percent / 25 * 25), true);
            });
        };
        m_download = std::thread([this, alive, request, program, folder, work] {
            const maintenance::StageResult result = maintenance::downloadAndStage(request);
            std::error_code ec;
            // The work folder goes on the worker whatever the outcome; staging is kept for
            // finished.
            std::filesystem::remove_all(work, ec);
            callOnMainWindow([this, alive, result, program, folder, staging = request.staging] {
                if (!alive.lock()) return;
                finished(result, program, staging, folder);
            });
        });
    }

    void finished(const maintenance::StageResult& result, const std::string& program,
                  const std::string& staging, const std::string& folder) {
        // Cleared before any early return, so a later check can offer an update again.
        m_downloading = false;
        m_progress.reset();
        // A cancelled download ends quietly; its message was spoken by the cancel callback.
        if (result.outcome == maintenance::StageOutcome::Cancelled) return;
        if (result.outcome == maintenance::StageOutcome::Staged &&
            maintenance::startUpdateHelper(program, staging, folder)) {
            m_context.player.view().log("UPDATE", "staged in " + staging + "; closing for the helper");
            m_context.window->Close();
            return;
        }
        m_context.player.view().log("UPDATE", "not installed: " + result.why);
        std::error_code ec;
        // Staging is removed on every failure path, so no half-staged update stays beside the
        // program folder.
        std::filesystem::remove_all(staging, ec);
        messageBox(Translate("Failed to download update."), Translate("Error"), wxOK | wxICON_ERROR,
                   m_context.window);
    }

    ModuleContext m_context;
    maintenance::UpdateCheck m_check;
    std::thread m_download;
    // Atomic because the worker reads it while the UI thread sets it.
    std::atomic<bool> m_cancelDownload{false};
    std::unique_ptr<UpdateProgressDialog> m_progress;  // while a download runs
    // True from the start of a download until finished runs; show reads it to ignore new offers
    // meanwhile.
    bool m_downloading = false;
    std::thread m_fileTypes;
    // Read by show when the result arrives, so a menu request made mid-check still gets every
    // outcome.
    Report m_report = Report::UpdatesOnly;
    // Its only use is as the source of the weak copies; it dies with the module.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace

std::unique_ptr<AppModule> makeMaintenanceModule(const ModuleContext& context) {
    return std::make_unique<MaintenanceModule>(context);
}

}  // namespace lirevo

#include "app/lirevo_app.h"

#include <wx/app.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "app/logger.h"
#include "app/main_frame.h"
#include "app/single_instance.h"
#include "app/speech_queue.h"
#include "settings/app_settings.h"
#include "settings/ini_file.h"
#include "settings/localization.h"
#include "speech/screen_reader_output.h"

namespace lirevo {
namespace {

// Set when the window could not be created; wxEntry deletes the application object before we return.
int g_failureExitCode = 0;

// wx reports its own trouble through wxLog; a box popping up for it would only confuse a screen-reader
// user, so it goes to the diagnostic log.
class DiagnosticLogTarget : public wxLog {
  protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& msg) override {
        if (level <= wxLOG_Warning) Logger::instance().write("WX", msg.ToStdString(wxConvUTF8));
    }
};

class LirevoApp : public wxApp {
  public:
    LirevoApp(std::unique_ptr<SingleInstance> instance, std::vector<std::string> startItems)
        : m_instance(std::move(instance)), m_startItems(std::move(startItems)) {}

    bool OnInit() override {
        // No wxApp::OnInit: the command line holds media paths, not toolkit options.
        SetAppName("Lirevo");
        delete wxLog::SetActiveTarget(new DiagnosticLogTarget());

        m_speech = std::make_unique<ScreenReaderOutput>(makePlatformDrivers());
        speechQueue().setOutput({
            [this](const std::string& text, bool interrupt) { return m_speech->say(text, interrupt); },
            [this] { return m_speech->stopSpeech(); },
        });

        auto* frame = new MainFrame(m_instance.get(), m_startItems);
        if (!frame->initialize()) {
            frame->Destroy();
            messageBox(Translate("Failed to create window."), "Lirevo", wxOK | wxICON_ERROR, nullptr);
            g_failureExitCode = 1;
            return false;
        }
        SetTopWindow(frame);
        return true;
    }

    int OnExit() override {
        // The queue was shut down with the window; nothing may reach the drivers after this.
        speechQueue().setOutput({});
        m_speech.reset();
        return wxApp::OnExit();
    }

  private:
    std::unique_ptr<SingleInstance> m_instance;
    std::vector<std::string> m_startItems;
    std::unique_ptr<ScreenReaderOutput> m_speech;
};

}  // namespace

void loadSettingsAndLanguage(const std::string& iniPath) {
    IniFile ini;
    ini.load(iniPath);
    AppSettings& settings = appSettings();
    loadSettings(ini, settings);
    const std::string& stored = settings.general.language;
    setLanguage(settings.general.languageFromSystem ? systemLanguage() : stored);
    settings.general.language = activeLanguage();
}

int runToolkit(int argc, char** argv, std::unique_ptr<SingleInstance> instance,
               std::vector<std::string> startItems) {
    auto* app = new LirevoApp(std::move(instance), std::move(startItems));
    wxApp::SetInstance(app);
    // The toolkit sees the program's name only: the arguments are media paths, already read, and a
    // name that is not valid UTF-8 would make wx put up a box saying it "will be ignored".
    (void)argc;
    int toolkitArgc = 1;
    const int rc = wxEntry(toolkitArgc, argv);
    return g_failureExitCode != 0 ? g_failureExitCode : rc;
}

}  // namespace lirevo

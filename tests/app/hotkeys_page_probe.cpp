// The Global Hotkeys page alone in a window, over the [Hotkeys] section of the file named on the command
// line, for the end-to-end test (tests/e2e/test_hotkeys.py) until it runs inside the Options dialog.
// Every grab and release the page asks for is printed on stdout, one line each; changes are saved into
// the file as the hotkeys module saves them.
//
//   hotkeys_page_probe FILE [fr]

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <cstdio>
#include <string>

#include "app/global_hotkeys_page_wx.h"
#include "app/window_glue_gtk.h"
#include "hotkeys/global_hotkeys.h"
#include "settings/ini_file.h"
#include "settings/localization.h"

namespace lirevo {
namespace {

class PrintingHost final : public HotkeysPageHost {
  public:
    explicit PrintingHost(std::string path) : m_path(std::move(path)) {
        IniFile ini;
        ini.load(m_path);
        hotkeys::loadHotkeys(ini, m_list);
    }

    hotkeys::HotkeyList& hotkeyList() override { return m_list; }

    void applyHotkeyChange(const hotkeys::Change& change) override {
        for (const int id : change.release) std::printf("release %d\n", id);
        for (const hotkeys::Grab& g : change.grab) std::printf("grab %d %u %u\n", g.id, g.modifiers, g.key);
        if (change.save) {
            IniFile ini;
            ini.load(m_path);
            hotkeys::saveHotkeys(ini, m_list);
            std::printf(ini.save(m_path) ? "saved\n" : "not saved\n");
        }
        std::fflush(stdout);
    }

  private:
    std::string m_path;
    hotkeys::HotkeyList m_list;
};

class ProbeApp : public wxApp {
  public:
    ProbeApp(std::string path, std::string language)
        : m_host(std::move(path)), m_language(std::move(language)) {}

    bool OnInit() override {
        buildTables();
        if (!m_language.empty()) setLanguage(m_language);
        auto* dialog = new wxDialog(nullptr, wxID_ANY, "Hotkeys page probe");
        auto* panel = new wxPanel(dialog);
        buildGlobalHotkeysPage(panel, m_host);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(panel, 1, wxEXPAND);
        dialog->SetSizerAndFit(sizer);
        presentAsDialog(dialog);
        dialog->Bind(wxEVT_CLOSE_WINDOW, [dialog](wxCloseEvent&) { dialog->Destroy(); });
        dialog->Show();
        return true;
    }

  private:
    PrintingHost m_host;
    std::string m_language;
};

}  // namespace
}  // namespace lirevo

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: hotkeys_page_probe FILE [language]\n");
        return 2;
    }
    wxApp::SetInstance(new lirevo::ProbeApp(argv[1], argc > 2 ? argv[2] : ""));
    int toolkitArgc = 1;
    return wxEntry(toolkitArgc, argv);
}

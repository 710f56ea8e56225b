// Global hotkeys: the media keys and the user's own combinations, grabbed for the whole display so they
// reach the player while another program has the focus; each press posts its command to the window like
// a key press. The list lives in [Hotkeys] of the settings file, which the settings save leaves alone:
// this module reads it at start and writes it after every change on the Options page.
//
// UI thread only.

#include <memory>
#include <string>

#include "app/command_registry.h"
#include "app/global_hotkeys_page_wx.h"
#include "app/logger.h"
#include "app/main_frame.h"
#include "hotkeys/global_hotkeys.h"
#include "hotkeys/global_keys.h"
#include "player/player.h"
#include "settings/ini_file.h"

namespace lirevo {
namespace {

class HotkeysModule final : public AppModule, public HotkeysPageHost {
  public:
    explicit HotkeysModule(const ModuleContext& context) : m_context(context) {
        m_context.options.buildHotkeysPage = [this](wxWindow* page) { buildGlobalHotkeysPage(page, *this); };
    }

    void registerCommands(CommandRegistry&) override {}

    void start() override {
        IniFile ini;
        std::string err;
        if (!ini.load(settingsFile(), &err)) log("settings file not read: " + err);
        hotkeys::loadHotkeys(ini, m_list);
        m_keys = std::make_unique<hotkeys::GlobalKeys>([this](int id) { pressed(id); },
                                                       [](const std::string& line) { log(line); });
        for (const hotkeys::Grab& g : hotkeys::startGrabs(m_list)) m_keys->grab(g);
    }

    void shutdown(ShutdownStep step) override {
        if (step != ShutdownStep::StopInput) return;
        m_context.options.buildHotkeysPage = nullptr;
        m_keys.reset();
    }

  private:
    static void log(const std::string& line) { Logger::instance().write("HOTKEYS", line); }

    const std::string& settingsFile() const { return m_context.player.paths().settingsFile; }

    void pressed(int id) {
        if (const std::optional<CommandId> command = hotkeys::hotkeyCommand(m_list, id))
            postCommand(*command);
    }

    hotkeys::HotkeyList& hotkeyList() override { return m_list; }

    void applyHotkeyChange(const hotkeys::Change& change) override {
        if (m_keys) {
            for (const int id : change.release) m_keys->release(id);
            for (const hotkeys::Grab& g : change.grab) m_keys->grab(g);
        }
        if (change.save) save();
    }

    // [Hotkeys] written into the file as it is now, so what other owners wrote since stays.
    void save() {
        IniFile ini;
        std::string err;
        if (!ini.load(settingsFile(), &err)) {
            log("hotkeys not saved, the settings file cannot be read: " + err);
            return;
        }
        hotkeys::saveHotkeys(ini, m_list);
        if (!ini.save(settingsFile(), &err)) log("hotkeys not saved: " + err);
    }

    ModuleContext m_context;
    hotkeys::HotkeyList m_list;
    std::unique_ptr<hotkeys::GlobalKeys> m_keys;
};

}  // namespace

std::unique_ptr<AppModule> makeHotkeysModule(const ModuleContext& context) {
    return std::make_unique<HotkeysModule>(context);
}

}  // namespace lirevo

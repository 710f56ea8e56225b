#pragma once
// The command rows as the program registers them: the window's own, then each feature module's with
// its handlers. The player core is made but not started, so no
// command may run; registering reaches none of its parts.

#include <memory>
#include <vector>

#include "app/command_registry.h"
#include "player/player.h"
#include "player/player_view.h"
#include "settings/app_settings.h"

namespace lirevo {

class ProgramCommands {
  public:
    ProgramCommands() {
        addWindowRows(m_registry);
        m_modules = makeModules(ModuleContext{m_player, nullptr, m_options});
        registerModuleCommands(m_registry, m_modules);
    }
    const CommandRegistry& registry() const { return m_registry; }

  private:
    struct SilentView : PlayerView {
        void speak(const std::string&) override {}
        void showMessage(const std::string&, const std::string&, Box) override {}
        void post(std::function<void()>) override {}
    };
    SilentView m_view;
    AppSettings m_settings;
    Player m_player{m_view, m_settings, PlayerPaths{}};
    OptionsHooks m_options;
    CommandRegistry m_registry;
    std::vector<std::unique_ptr<AppModule>> m_modules;
};

}  // namespace lirevo

// Song History: the titles kept while stations played (the player core keeps them), shown in a
// dialog where one is copied or all are cleared.

#include "app/command_registry.h"
#include "app/song_history_dialog.h"
#include "player/player.h"

namespace lirevo {
namespace {

class SongHistoryModule final : public AppModule {
  public:
    explicit SongHistoryModule(const ModuleContext& context) : m_context(context) {}

    void registerCommands(CommandRegistry& r) override {
        r.add({.id = cmd::SongHistory,
               .help = "Song history",
               .key = ctrlShiftKey('H'),
               .menu = Menu::File,
               .order = 150,
               .label = "Song &History...",
               .shortcut = "Ctrl+Shift+H"},
              [this](long) { runSongHistoryDialog(m_context.window, m_context.player.store()); });
    }

  private:
    ModuleContext m_context;
};

}  // namespace

std::unique_ptr<AppModule> makeSongHistoryModule(const ModuleContext& context) {
    return std::make_unique<SongHistoryModule>(context);
}

}  // namespace lirevo

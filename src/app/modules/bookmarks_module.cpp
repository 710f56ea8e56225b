// Bookmarks: M adds one at the current place; Ctrl+M opens the bookmarks dialog and goes where the
// user chooses.

#include "app/bookmarks_dialog.h"
#include "app/command_registry.h"
#include "player/playback_controller.h"
#include "player/player.h"
#include "playlist/playlist.h"

namespace lirevo {
namespace {

class BookmarksModule final : public AppModule {
  public:
    explicit BookmarksModule(const ModuleContext& context) : m_context(context) {}

    void registerCommands(CommandRegistry& r) override {
        r.add(cmd::AddBookmark, [this](long) { m_context.player.controller().addBookmark(); });
        r.add(cmd::Bookmarks, [this](long) { openDialog(); });
    }

  private:
    void openDialog() {
        Player& player = m_context.player;
        const auto bookmark = runBookmarksDialog(m_context.window, player.store(),
                                                 player.playlist().currentItem().value_or(std::string()));
        if (bookmark) player.controller().jumpToBookmark(*bookmark);
    }

    ModuleContext m_context;
};

}  // namespace

std::unique_ptr<AppModule> makeBookmarksModule(const ModuleContext& context) {
    return std::make_unique<BookmarksModule>(context);
}

}  // namespace lirevo

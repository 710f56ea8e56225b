// Bookmarks: M adds one at the current place; Ctrl+M opens the bookmarks dialog and goes where the
// user chooses.

#include "app/bookmarks_dialog.h"
#include "app/command_registry.h"
#include "player/playback_controller.h"
#include "player/player.h"
#include "playlist/playlist.h"

namespace lirevo {
namespace {

// Keeps its own copy of the context and turns two commands into player calls: adding a bookmark
// goes straight to the playback controller, while the manager opens a dialog first.
class BookmarksModule final : public AppModule {
  public:
    explicit BookmarksModule(const ModuleContext& context) : m_context(context) {}

    void registerCommands(CommandRegistry& r) override {
        r.add({.id = cmd::AddBookmark, .help = "Add bookmark", .key = letterKey(50, "M")},
              [this](long) { m_context.player.controller().addBookmark(); });
        r.add({.id = cmd::Bookmarks, .help = "Bookmarks manager", .key = ctrlKey('M')},
              [this](long) { openDialog(); });
    }

  private:
    // With no current playlist item, the dialog gets an empty string; a jump follows only when the
    // dialog hands back a bookmark.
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

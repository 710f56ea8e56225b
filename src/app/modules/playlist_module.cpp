// The list: previous and next, shuffle, every way of replacing it (open files, add a folder, paste,
// open a URL, a recent file), and the manager that edits it line by line.

#include "app/clipboard_media.h"
#include "app/command_registry.h"
#include "app/open_files_dialog.h"
#include "app/open_url_dialog.h"
#include "app/playlist_manager_dialog.h"
#include "player/playback_controller.h"
#include "player/player.h"
#include "playlist/folder_scan.h"
#include "playlist/media_loading.h"
#include "playlist/playlist.h"
#include "settings/app_settings.h"
#include "settings/localization.h"

namespace lirevo {
namespace {

// Handles everything that replaces or steps through the playlist. The list-replacing paths share
// playNewList, which hands the new items to the controller.
class PlaylistModule final : public AppModule {
  public:
    explicit PlaylistModule(const ModuleContext& context) : m_context(context) {}

    // The File menu orders here run from 100 to 120. The radio, podcasts, scheduler and
    // song-history modules continue the same menu at 130 to 150.
    void registerCommands(CommandRegistry& r) override {
        Player& p = m_context.player;
        r.add({.id = cmd::Open,
               .help = "Open file",
               .key = ctrlKey('O'),
               .menu = Menu::File,
               .order = 100,
               .label = "&Open...",
               .shortcut = "Ctrl+O"},
              [this](long) { openFiles(); });
        r.add({.id = cmd::AddFolder,
               .help = "Add folder",
               .key = ctrlShiftKey('O'),
               .menu = Menu::File,
               .order = 105,
               .label = "Add &Folder...",
               .shortcut = "Ctrl+Shift+O"},
              [this](long) { addFolder(); });
        // The manager dialog is given the whole Player and edits the list through it; this module
        // keeps no copy of the list.
        r.add({.id = cmd::PlaylistManager,
               .help = "Playlist",
               .key = ctrlKey('P'),
               .menu = Menu::File,
               .order = 110,
               .label = "&Playlist...",
               .shortcut = "Ctrl+P"},
              [this](long) { runPlaylistManagerDialog(m_context.window, m_context.player); });
        r.add({.id = cmd::OpenUrl,
               .help = "Open URL",
               .key = ctrlKey('U'),
               .menu = Menu::File,
               .order = 115,
               .label = "Open &URL...",
               .shortcut = "Ctrl+U"},
              [this](long) { openUrl(); });
        // Paste shares order 120 with Previous, but they sit in different menus (File and
        // Playback).
        r.add({.id = cmd::Paste,
               .help = "Paste from clipboard",
               .key = ctrlKey('V'),
               .menu = Menu::File,
               .order = 120,
               .label = "Paste from clip&board",
               .shortcut = "Ctrl+V"},
              [this](long) { paste(); });
        // Previous carries no argument. Only Next below reads its long parameter.
        r.add({.id = cmd::Previous,
               .help = "Previous track",
               .key = letterKey(44, "Z"),
               .menu = Menu::Playback,
               .order = 120,
               .label = "P&revious",
               .shortcut = "Z"},
              [&p](long) { p.playlist().previous(); });
        // The Next key carries 0; the end of a stream carries the end-of-stream rule's value.
        r.add({.id = cmd::Next,
               .help = "Next track",
               .key = letterKey(48, "B"),
               .menu = Menu::Playback,
               .order = 125,
               .label = "&Next",
               .shortcut = "B"},
              [&p](long lParam) { p.playlist().nextCommand(lParam); });
        // A Check item, so the menu shows a check mark instead of a plain entry.
        r.add({.id = cmd::Shuffle,
               .help = "Toggle shuffle",
               .key = letterKey(35, "H"),
               .menu = Menu::Playback,
               .order = 130,
               .label = "S&huffle",
               .shortcut = "H",
               .kind = MenuItemKind::Check},
              [&p](long) { p.playlist().toggleShuffle(); });
        // One handler serves the whole id range, and the index is the id's offset from
        // RecentFirst. For example, RecentFirst + 2 plays recent entry 2, the third one counting
        // from zero.
        r.addRange(cmd::RecentFirst, cmd::RecentLast, [&p](CommandId id, long) {
            p.playlist().playRecent(static_cast<std::size_t>(id - cmd::RecentFirst));
        });
    }

  private:
    // Messages are spoken through the player's view.
    void speak(const std::string& text) { m_context.player.view().speak(text); }
    // Every list-replacing command ends here, handing over the items and the index to start at.
    void playNewList(std::vector<std::string> items, int start) {
        m_context.player.controller().playNewList(std::move(items), start);
    }

    // An empty selection means the dialog was cancelled, and the current list stays untouched.
    void openFiles() {
        const std::vector<std::string> paths = runOpenFilesDialog(m_context.window);
        if (paths.empty()) return;
        // The playback.loadFolder setting goes to itemsForOpenSelection, which returns both the
        // items and the index to start playing from.
        FolderListing listing = itemsForOpenSelection(paths, m_context.player.settings().playback.loadFolder);
        playNewList(std::move(listing.items), listing.startIndex);
    }

    // An empty folder string is a cancelled dialog. A folder with no audio files is announced, and
    // the current list stays.
    void addFolder() {
        const std::string folder = runAddFolderDialog(m_context.window);
        if (folder.empty()) return;
        std::vector<std::string> files = scanFolderSorted(folder);
        if (files.empty()) {
            speak(Translate("No audio files found"));
            return;
        }
        // The count is read before the move, since files is moved into playNewList and cannot be
        // read after.
        const std::size_t count = files.size();
        playNewList(std::move(files), 0);
        speak(std::to_string(count) + " " + Translate("files loaded"));
    }

    void paste() {
        std::vector<std::string> items = readClipboardMedia();
        if (items.empty()) {
            speak(Translate("No media in clipboard"));
            return;
        }
        // Read before the move for the same reason as in addFolder.
        const std::size_t count = items.size();
        playNewList(std::move(items), 0);
        // One item gets its own phrase. Any other count is built from the number, for example 3
        // gives "3 items pasted".
        speak(count == 1 ? Translate("Pasted 1 item")
                         : std::to_string(count) + " " + Translate("items pasted"));
    }

    // The dialog starts with the clipboard's web address, when it holds one.
    void openUrl() {
        // An empty result means cancel. Otherwise the list becomes that single address, starting
        // at index 0.
        const std::string url = runOpenUrlDialog(m_context.window, readClipboardWebUrl());
        if (!url.empty()) playNewList({url}, 0);
    }

    ModuleContext m_context;
};

}  // namespace

// The factory through which the app gets this file's module.
std::unique_ptr<AppModule> makePlaylistModule(const ModuleContext& context) {
    return std::make_unique<PlaylistModule>(context);
}

}  // namespace lirevo

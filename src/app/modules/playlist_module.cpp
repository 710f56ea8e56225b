// The list: previous and next, shuffle, and every way of replacing it (open files, add a folder,
// paste, open a URL, a recent file).

#include "app/clipboard_media.h"
#include "app/command_registry.h"
#include "app/open_files_dialog.h"
#include "app/open_url_dialog.h"
#include "player/playback_controller.h"
#include "player/player.h"
#include "playlist/folder_scan.h"
#include "playlist/media_loading.h"
#include "playlist/playlist.h"
#include "settings/app_settings.h"
#include "settings/localization.h"

namespace lirevo {
namespace {

class PlaylistModule final : public AppModule {
  public:
    explicit PlaylistModule(const ModuleContext& context) : m_context(context) {}

    void registerCommands(CommandRegistry& r) override {
        Playlist& list = m_context.player.playlist();
        r.add(cmd::Previous, [&list](long) { list.previous(); });
        // The Next key carries 0; the end of a stream carries the end-of-stream rule's value.
        r.add(cmd::Next, [&list](long lParam) { list.nextCommand(lParam); });
        r.add(cmd::Shuffle, [&list](long) { list.toggleShuffle(); });
        r.add(cmd::Open, [this](long) { openFiles(); });
        r.add(cmd::AddFolder, [this](long) { addFolder(); });
        r.add(cmd::Paste, [this](long) { paste(); });
        r.add(cmd::OpenUrl, [this](long) { openUrl(); });
        r.addRange(cmd::RecentFirst, cmd::RecentLast, [&list](CommandId id, long) {
            list.playRecent(static_cast<std::size_t>(id - cmd::RecentFirst));
        });
    }

  private:
    void speak(const std::string& text) { m_context.player.view().speak(text); }
    void playNewList(std::vector<std::string> items, int start) {
        m_context.player.controller().playNewList(std::move(items), start);
    }

    void openFiles() {
        const std::vector<std::string> paths = runOpenFilesDialog(m_context.window);
        if (paths.empty()) return;
        FolderListing listing = itemsForOpenSelection(paths, m_context.player.settings().playback.loadFolder);
        playNewList(std::move(listing.items), listing.startIndex);
    }

    void addFolder() {
        const std::string folder = runAddFolderDialog(m_context.window);
        if (folder.empty()) return;
        std::vector<std::string> files = scanFolderSorted(folder);
        if (files.empty()) {
            speak(Translate("No audio files found"));
            return;
        }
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
        const std::size_t count = items.size();
        playNewList(std::move(items), 0);
        speak(count == 1 ? Translate("Pasted 1 item")
                         : std::to_string(count) + " " + Translate("items pasted"));
    }

    // The dialog starts with the clipboard's web address, when it holds one.
    void openUrl() {
        const std::string url = runOpenUrlDialog(m_context.window, readClipboardWebUrl());
        if (!url.empty()) playNewList({url}, 0);
    }

    ModuleContext m_context;
};

}  // namespace

std::unique_ptr<AppModule> makePlaylistModule(const ModuleContext& context) {
    return std::make_unique<PlaylistModule>(context);
}

}  // namespace lirevo

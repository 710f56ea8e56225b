#include "app/main_frame.h"

#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <sys/stat.h>

#include "app/app_paths.h"
#include "app/bookmarks_dialog.h"
#include "app/clipboard_media.h"
#include "app/engine_effect_target.h"
#include "app/key_mapping_gtk.h"
#include "app/lirevo_app.h"
#include "app/logger.h"
#include "app/single_instance.h"
#include "app/speech_queue.h"
#include "app/status_strip_wx.h"
#include "app/subsystem_hooks.h"
#include "app/tag_dialog.h"
#include "app/tray_icon_wx.h"
#include "app/open_files_dialog.h"
#include "app/open_url_dialog.h"
#include "app/preset_dialog.h"
#include "app/jump_to_time_dialog.h"
#include "app/window_glue_gtk.h"
#include "audio/stream_title.h"
#include "audio/tag_reader.h"
#include "common/text.h"
#include "effects/effect_chain.h"
#include "effects/effect_params.h"
#include "effects/effect_presets.h"
#include "playlist/folder_scan.h"
#include "playlist/media_loading.h"
#include "settings/ini_file.h"
#include "store/resume_positions.h"
#include "store/store.h"
#include "settings/app_settings.h"
#include "settings/localization.h"
#include "settings/localization_wx.h"

namespace lirevo {

wxDEFINE_EVENT(SpeechPendingMessage, wxThreadEvent);
wxDEFINE_EVENT(StreamMetaMessage, wxThreadEvent);
wxDEFINE_EVENT(CacheReadyMessage, wxThreadEvent);
wxDEFINE_EVENT(DownloadDoneMessage, wxThreadEvent);
wxDEFINE_EVENT(UpdateFoundMessage, wxThreadEvent);
wxDEFINE_EVENT(UpdateDownloadedMessage, wxThreadEvent);

namespace {

// The main window as other threads may see it: set once it exists, cleared before it goes away, and
// only ever used under the lock, so a late post from a worker finds no window rather than a freed one.
std::mutex g_windowLock;
MainFrame* g_window = nullptr;

// Runs fn on the UI thread and waits (in short slices, so a closing window never stalls the caller
// for long) until it has run. False when the window is gone or did not answer in time.
bool runOnMainWindow(std::function<bool(MainFrame&)> fn) {
    auto result = std::make_shared<std::promise<bool>>();
    auto future = result->get_future();
    {
        std::lock_guard<std::mutex> guard(g_windowLock);
        if (!g_window) return false;
        g_window->CallAfter([fn = std::move(fn), result] {
            std::lock_guard<std::mutex> guard(g_windowLock);
            result->set_value(g_window ? fn(*g_window) : false);
        });
    }
    for (int slice = 0; slice < 100; ++slice) {
        if (future.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready) return future.get();
        std::lock_guard<std::mutex> guard(g_windowLock);
        if (!g_window) return false;
    }
    return false;
}

}  // namespace

int messageBox(const std::string& text, const std::string& caption, long style, wxWindow* parent) {
    Logger::instance().write("BOX", text);
    return wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), style, parent);
}

void callOnMainWindow(std::function<void()> fn) {
    std::lock_guard<std::mutex> guard(g_windowLock);
    if (g_window) g_window->CallAfter(std::move(fn));
}

void postToMainWindow(wxEvent* event) {
    std::lock_guard<std::mutex> guard(g_windowLock);
    if (g_window) {
        g_window->GetEventHandler()->QueueEvent(event);
    } else {
        delete event;
    }
}

void postCommand(CommandId id, long lParam) {
    auto* event = new wxCommandEvent(wxEVT_MENU, id);
    event->SetExtraLong(lParam);
    postToMainWindow(event);
}

MainFrame::MainFrame(SingleInstance* instance, std::vector<std::string> startItems)
    : wxFrame(nullptr, wxID_ANY, "Lirevo", wxDefaultPosition, wxSize(500, 150)),
      m_instance(instance),
      m_startItems(std::move(startItems)) {}

MainFrame::~MainFrame() {
    {
        std::lock_guard<std::mutex> guard(g_windowLock);
        if (g_window == this) g_window = nullptr;
    }
    // The engine calls back into the playlist and the store while it frees its streams.
    m_engine.reset();
}

bool MainFrame::initialize() {
    {
        std::lock_guard<std::mutex> guard(g_windowLock);
        g_window = this;
    }

    // The window gets no key events at all without a child that can take the focus. It stands where
    // video will be drawn, so it is named as the player's canvas.
    auto* panel = new wxPanel(this, wxID_ANY);
    m_focusChild = panel;
    setAccessibleName(panel, "Lirevo");
    setAccessibleRole(panel, AccessibleRole::Canvas);
    // The video host stays hidden until a video plays. It must not sit inside the panel: a panel
    // with a focusable child hands its focus on instead of keeping it.
    m_videoHost = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxSize(100, 100));
    m_videoHost->SetBackgroundColour(*wxBLACK);
    m_videoHost->Hide();
    m_status = new StatusStrip(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel, 1, wxEXPAND);
    sizer->Add(m_videoHost, 1, wxEXPAND);
    sizer->Add(m_status, 0, wxEXPAND);
    SetSizer(sizer);
    m_tray = std::make_unique<TrayIcon>([this](int id) { dispatch(id); });

    buildMenuBar();
    bindCommands();
    Bind(wxEVT_CHAR_HOOK, &MainFrame::onCharHook, this);
    Bind(wxEVT_MENU, &MainFrame::onMenu, this);
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::onClose, this);
    Bind(wxEVT_TIMER, &MainFrame::onTimer, this);
    Bind(wxEVT_MENU_OPEN, &MainFrame::onMenuOpen, this);
    Bind(wxEVT_ICONIZE, &MainFrame::onIconize, this);
    Bind(SpeechPendingMessage, &MainFrame::onSpeechPending, this);
    Bind(StreamMetaMessage, [this](wxThreadEvent&) { onStreamMeta(); });

    // The layer's end and metadata events are handled on this thread.
    audio::setSyncDispatcher([](std::function<void()> fn) { callOnMainWindow(std::move(fn)); });
    m_playlist = std::make_unique<Playlist>(static_cast<PlaylistHost&>(*this), appSettings());
    m_openBatch = std::make_unique<OpenBatch>([] { return std::chrono::steady_clock::now(); });
    m_engine = std::make_unique<AudioEngine>(static_cast<EngineHost&>(*this), appSettings());
    if (!m_engine->initialize()) return false;
    bindTransport();
    bindPlaylist();
    refreshStatus();

    // Without the database the player still runs: positions and bookmarks are then neither kept nor found.
    m_store = std::make_unique<Store>();
    if (!m_store->open(dataFolder())) Logger::instance().write("STORE", "could not open " + dataFolder() + "/" + kDatabaseFileName);
    // The controller starts from the table's defaults; the file's effect settings then replace them.
    m_effectTarget = std::make_unique<EngineEffectTarget>(*m_engine);
    m_effects = std::make_unique<EffectController>(appSettings(), *m_effectTarget);
    m_presets = std::make_unique<PresetFile>(settingsPath());
    loadEffectsAndRecentFromFile(settingsPath());
    m_chain = std::make_unique<EffectChain>(m_effects->store(), appSettings(),
                                            [this](const std::string& text, const std::string& caption) {
                                                messageBox(text, caption, wxOK | wxICON_ERROR, this);
                                            });
    m_effectTarget->setChain(m_chain.get());
    m_effects->loadFromSettings();
    if (const std::string ir = appSettings().dspEffects.convolutionIR; !ir.empty()) {
        std::string error;
        if (!m_chain->loadImpulseResponse(ir, error)) Logger::instance().write("AUDIO", "impulse response " + ir + ": " + error);
    }
    bindEffects();

    speechQueue().setWake([] { postToMainWindow(new wxThreadEvent(SpeechPendingMessage)); });
    speechQueue().activate();
    hooks::registerGlobalHotkeys();

    if (wxMenuItem* shuffle = GetMenuBar()->FindItem(cmd::Shuffle)) shuffle->Check(appSettings().playback.shuffle);
    translateMenuBar(GetMenuBar());

    m_statusTimer.Start(250);
    m_schedulerTimer.Start(60000);
    m_startTick = wxGetLocalTimeMillis();

    // The command line's list starts once the window is up, so a box about a file that cannot be played
    // belongs to the window; without one, the list of the last run comes back.
    CallAfter([this] { startPlaylist(); });
    if (appSettings().playback.checkForUpdates) hooks::startUpdateCheck();
    hooks::startExtractorUpdate();

    if (m_instance && m_instance->holdsLock()) {
        m_instance->listen([](const HandOverMessage& message) {
            return runOnMainWindow([message](MainFrame& frame) {
                return frame.handleHandOver(static_cast<int>(message.code), message.path);
            });
        });
    }

    translateMenuBar(GetMenuBar());
    Show();
    detachMenuAccelerators(this);
    // GTK ignores a focus request for a widget that is not shown yet: ask again once the window is up.
    panel->SetFocus();
    CallAfter([panel] { panel->SetFocus(); });
    return true;
}

void MainFrame::buildMenuBar() {
    auto* bar = new wxMenuBar();
    for (const MenuDef& def : menuBar()) {
        auto* menu = new wxMenu();
        std::vector<wxMenu*> stack{menu};
        std::vector<std::string_view> pendingTitles;
        for (const MenuEntry& entry : def.entries) {
            switch (entry.kind) {
                case MenuEntry::Kind::Item: {
                    const wxString text = wxString::FromUTF8(entry.text.data(), entry.text.size());
                    if (entry.id == 0) {
                        stack.back()->Append(wxID_ANY, text)->Enable(false);
                    } else if (entry.id == cmd::Shuffle) {
                        stack.back()->AppendCheckItem(entry.id, text);
                    } else {
                        stack.back()->Append(entry.id, text);
                    }
                    break;
                }
                case MenuEntry::Kind::Separator: stack.back()->AppendSeparator(); break;
                case MenuEntry::Kind::Submenu:
                    stack.push_back(new wxMenu());
                    pendingTitles.push_back(entry.text);
                    break;
                case MenuEntry::Kind::End: {
                    wxMenu* sub = stack.back();
                    stack.pop_back();
                    const auto title = pendingTitles.back();
                    pendingTitles.pop_back();
                    if (title == "Recent &Files") m_recentMenu = sub;
                    stack.back()->AppendSubMenu(sub, wxString::FromUTF8(title.data(), title.size()));
                    break;
                }
            }
        }
        bar->Append(menu, wxString::FromUTF8(def.title.data(), def.title.size()));
    }
    SetMenuBar(bar);
}

void MainFrame::bindCommands() {
    m_handlers[cmd::Exit] = [this](long) { Close(); };
    m_handlers[cmd::TrayExit] = [this](long) { Close(); };
    m_handlers[cmd::KeyboardHelp] = [this](long) { toggleKeyboardHelp(); };
    m_handlers[cmd::HideToTray] = [this](long) { hideToTray(); };
    m_handlers[cmd::TrayRestore] = [this](long) { restoreFromTray(); };
    m_handlers[cmd::ToggleWindow] = [this](long) { toggleWindow(); };
    m_handlers[cmd::DeviceMenu] = [this](long) { showDeviceMenu(); };
    for (CommandId id = cmd::DeviceFirst; id <= cmd::DeviceLast; ++id) {
        m_handlers[id] = [this, id](long) { m_engine->switchDevice(id - cmd::DeviceFirst); };
    }
    m_handlers[cmd::AudioFormats] = [this](long) { showFormatsReport(); };
    m_handlers[cmd::OpenUrl] = [this](long) { openUrlDialog(); };
    m_handlers[cmd::Readme] = [this](long) {
        openDocument("docs/readme.txt",
                     "Could not open readme.txt. Make sure the docs folder is present alongside Lirevo.exe.",
                     "Readme");
    };
    m_handlers[cmd::Manual] = [this](long) {
        openDocument(activeLanguage() == "fr" ? "docs/manual_fr.html" : "docs/manual_en.html",
                     "Could not open the manual. Make sure the docs folder is present alongside Lirevo.exe.",
                     "Manual");
    };
    m_handlers[cmd::SpeakNowPlaying] = [this](long) { speakInfo(cmd::SpeakNowPlaying); };
    for (CommandId id = cmd::SpeakFilename; id <= cmd::SpeakTagLast; ++id) {
        m_handlers[id] = [this, id](long) { speakInfo(id); };
    }
    for (CommandId id = cmd::ShowTagFirst; id <= cmd::ShowTagLast; ++id) {
        m_handlers[id] = [this, id](long) { showTagWindow(id); };
    }
}

void MainFrame::bindTransport() {
    AudioEngine& e = *m_engine;
    m_handlers[cmd::Play] = [&e](long) { e.play(); };
    m_handlers[cmd::Pause] = [&e](long) { e.pause(); };
    m_handlers[cmd::PlayPause] = [&e](long) { e.playPause(); };
    m_handlers[cmd::Stop] = [&e](long) { e.stop(); };
    m_handlers[cmd::SeekBackward] = [&e](long) { e.seekBackward(); };
    m_handlers[cmd::SeekForward] = [&e](long) { e.seekForward(); };
    m_handlers[cmd::Beginning] = [&e](long) { e.goToBeginning(); };
    m_handlers[cmd::JumpToTime] = [this](long) { jumpToTimeDialog(); };
    m_handlers[cmd::VolumeUp] = [&e](long) { e.volumeUp(); };
    m_handlers[cmd::VolumeDown] = [&e](long) { e.volumeDown(); };
    m_handlers[cmd::SpeakElapsed] = [&e](long) { e.speakElapsed(); };
    m_handlers[cmd::SpeakRemaining] = [&e](long) { e.speakRemaining(); };
    m_handlers[cmd::SpeakTotal] = [&e](long) { e.speakTotal(); };
    m_handlers[cmd::Mute] = [&e](long) { e.toggleMute(); };
    m_handlers[cmd::Repeat] = [&e](long) { e.cycleRepeat(); };
    m_handlers[cmd::SeekUnitDown] = [&e](long) { e.previousSeekUnit(); };
    m_handlers[cmd::SeekUnitUp] = [&e](long) { e.nextSeekUnit(); };
    m_handlers[cmd::SpeakSeekUnit] = [&e](long) { e.speakSeekUnit(); };
}

void MainFrame::bindPlaylist() {
    Playlist& list = *m_playlist;
    m_handlers[cmd::Previous] = [&list](long) { list.previous(); };
    // The Next key carries 0; the end of a stream carries the engine's end-of-stream parameter.
    m_handlers[cmd::Next] = [&list](long lParam) { list.nextCommand(lParam); };
    m_handlers[cmd::Shuffle] = [&list](long) { list.toggleShuffle(); };
    m_handlers[cmd::Open] = [this](long) { openFilesDialog(); };
    m_handlers[cmd::AddFolder] = [this](long) { addFolderDialog(); };
    m_handlers[cmd::Paste] = [this](long) { pasteFromClipboard(); };
    m_handlers[cmd::AddBookmark] = [this](long) { addBookmark(); };
    m_handlers[cmd::Bookmarks] = [this](long) { bookmarksDialog(); };
    for (int i = 0; i <= cmd::RecentLast - cmd::RecentFirst; ++i) {
        m_handlers[cmd::RecentFirst + i] = [&list, i](long) { list.playRecent(static_cast<std::size_t>(i)); };
    }
}

void MainFrame::bindEffects() {
    static constexpr CommandId kEffectKeys[] = {
        cmd::PrevParam, cmd::NextParam, cmd::ParamUp, cmd::ParamDown, cmd::ParamReset, cmd::ParamMin, cmd::ParamMax,
        240, 241, 242, 243, cmd::CycleReverb, 245, 246, 247, 248, 249, cmd::Toggle3DAudio, cmd::ToggleConvolution};
    for (const CommandId id : kEffectKeys) {
        m_handlers[id] = [this, id](long) {
            const std::optional<std::string> said = m_effects->runCommand(id);
            if (said && !said->empty()) lirevo::speak(*said, true);
        };
    }
    m_handlers[cmd::PresetsMenu] = [this](long) { showPresetMenu(); };
    for (CommandId id = cmd::PresetLoadFirst; id <= cmd::PresetDeleteLast; ++id) {
        m_handlers[id] = [this, id](long) {
            const std::string said = m_presets->runCommand(id, *m_effects);
            if (!said.empty()) lirevo::speak(said, true);
        };
    }
    m_handlers[cmd::PresetSave] = [this](long) { savePresetDialog(); };
}

// The popup's choice comes back as a command through the window's menu handler.
void MainFrame::showPresetMenu() {
    const PresetMenu presetMenu = m_presets->menu();
    wxMenu menu;
    auto append = [](wxMenu& to, const PresetMenuItem& item) {
        // Disabled items (the "(No presets saved)" line) get no id of their own: they never fire.
        const int id = item.enabled ? item.id : wxID_ANY;
        to.Append(id, wxString::FromUTF8(item.label))->Enable(item.enabled);
    };
    for (const PresetMenuItem& item : presetMenu.loadItems) append(menu, item);
    if (!presetMenu.deleteItems.empty()) {
        menu.AppendSeparator();
        auto* remove = new wxMenu();
        for (const PresetMenuItem& item : presetMenu.deleteItems) append(*remove, item);
        menu.AppendSubMenu(remove, wxString::FromUTF8(presetMenu.deleteLabel));
    }
    menu.AppendSeparator();
    append(menu, presetMenu.saveItem);
    PopupMenu(&menu);
}

void MainFrame::savePresetDialog() {
    const std::string name = runSavePresetDialog(this);
    if (name.empty()) return;
    const std::string said = m_presets->save(name, *m_effects);
    if (!said.empty()) lirevo::speak(said, true);
}

// The command line's list (one file with LoadFolder on becomes its folder), else the saved list.
void MainFrame::startPlaylist() {
    if (m_startItems.empty()) {
        if (m_playlist->count() == 0) {
            IniFile ini;
            if (ini.load(settingsPath())) m_playlist->restoreState(ini);
        }
        return;
    }
    std::vector<std::string> items = std::move(m_startItems);
    m_startItems.clear();
    int start = 0;
    if (appSettings().playback.loadFolder && items.size() == 1) {
        FolderListing listing = listFolderOf(items.front());
        items = std::move(listing.items);
        start = listing.startIndex;
    }
    playNewList(std::move(items), start);
}

// Every source that replaces the whole list ends here; an empty list leaves what plays playing.
void MainFrame::playNewList(std::vector<std::string> items, int start) {
    m_playlist->replaceAll(std::move(items));
    if (m_playlist->count() > 0) m_playlist->playIndex(start, true);
}

void MainFrame::openFilesDialog() {
    const std::vector<std::string> paths = runOpenFilesDialog(this);
    if (paths.empty()) return;
    FolderListing listing = itemsForOpenSelection(paths, appSettings().playback.loadFolder);
    playNewList(std::move(listing.items), listing.startIndex);
}

void MainFrame::addFolderDialog() {
    const std::string folder = runAddFolderDialog(this);
    if (folder.empty()) return;
    std::vector<std::string> files = scanFolderSorted(folder);
    if (files.empty()) {
        lirevo::speak(Translate("No audio files found"), true);
        return;
    }
    const std::size_t count = files.size();
    playNewList(std::move(files), 0);
    lirevo::speak(std::to_string(count) + " " + Translate("files loaded"), true);
}

void MainFrame::pasteFromClipboard() {
    std::vector<std::string> items = readClipboardMedia();
    if (items.empty()) {
        lirevo::speak(Translate("No media in clipboard"), true);
        return;
    }
    const std::size_t count = items.size();
    playNewList(std::move(items), 0);
    lirevo::speak(count == 1 ? Translate("Pasted 1 item") : std::to_string(count) + " " + Translate("items pasted"),
                  true);
}

// The batch timer: the files handed over together become the playlist.
void MainFrame::flushOpenBatch() {
    m_batchTimer.Stop();
    FolderListing listing = m_openBatch->flushOpenBatch(appSettings().playback.loadFolder);
    if (listing.items.empty()) return;
    playNewList(std::move(listing.items), listing.startIndex);
    if (appSettings().playback.bringToFront) restoreFromTray();
}

// Menus are rebuilt as they open, so the recent files are always the current ones.
void MainFrame::onMenuOpen(wxMenuEvent& event) {
    rebuildRecentMenu();
    event.Skip();
}

void MainFrame::rebuildRecentMenu() {
    if (!m_recentMenu) return;
    while (m_recentMenu->GetMenuItemCount() > 0) m_recentMenu->Destroy(m_recentMenu->FindItemByPosition(0));
    const auto& files = m_playlist->recentFiles().entries();
    if (files.empty()) {
        m_recentMenu->Append(wxID_ANY, wxString::FromUTF8(Translate("(Empty)")))->Enable(false);
        return;
    }
    for (std::size_t i = 0; i < files.size() && i <= static_cast<std::size_t>(cmd::RecentLast - cmd::RecentFirst); ++i) {
        m_recentMenu->Append(cmd::RecentFirst + static_cast<int>(i),
                             wxString::FromUTF8(RecentFiles::menuLabel(i, files[i])));
    }
}

void MainFrame::addBookmark() {
    const std::string current = m_playlist->currentItem().value_or(std::string());
    if (const char* said = addBookmarkHere(*m_store, current, m_engine->currentPosition())) {
        lirevo::speak(Translate(said), true);
    }
}

void MainFrame::bookmarksDialog() {
    const auto bookmark = runBookmarksDialog(this, *m_store, m_playlist->currentItem().value_or(std::string()));
    if (!bookmark) return;
    const BookmarkJump jump = planBookmarkJump(m_playlist->items(), m_playlist->currentIndex(), *bookmark);
    switch (jump.kind) {
        case BookmarkJump::Kind::SeekOnly: break;
        case BookmarkJump::Kind::PlayIndexAndSeek:
            if (!m_playlist->playIndex(jump.index, true)) return;
            break;
        case BookmarkJump::Kind::ReplaceAndPlay:
            m_playlist->replaceAll({jump.item});
            if (!m_playlist->playIndex(0, true)) return;
            break;
    }
    m_engine->seekTo(jump.position);
}

LoadedStream MainFrame::loadedStream() const {
    LoadedStream stream;
    TempoProcessor* p = m_engine ? m_engine->processor() : nullptr;
    if (!m_engine || !m_engine->state().outputStream || !p) return stream;
    stream.loaded = true;
    stream.duration = m_engine->state().isLive ? 0.0 : p->length();
    stream.position = m_engine->currentPosition();
    return stream;
}

int MainFrame::playlistCount() const { return m_playlist ? m_playlist->count() : 0; }

void MainFrame::moveBy(int items) {
    if (m_playlist) m_playlist->moveBy(items);
}

// Asked by the engine while it opens a local file, with the new stream already built.
double MainFrame::savedPosition(const std::string& path) {
    if (!m_store) return 0.0;
    return resumePositionFor(*m_store, appSettings().playback.rememberPosMinutes, path, loadedStream());
}

bool MainFrame::openItem(const std::string& item, Start start) {
    // Seeks and pauses wait while the item changes, as they would if a box comes up meanwhile.
    m_engine->state().changingTrack = true;
    const bool opened = isNetworkItem(item) ? m_engine->openUrl(item, false) : m_engine->openFile(item);
    m_engine->state().changingTrack = false;
    if (opened && start == Start::Paused) m_engine->pause();
    return opened;
}

void MainFrame::stopPlayback() { m_engine->stop(); }

bool MainFrame::streamLoaded() const { return m_engine && m_engine->state().outputStream != 0; }

bool MainFrame::isLiveStream() const { return m_engine && m_engine->state().isLive; }

std::string MainFrame::playingPath() const { return m_engine ? m_engine->state().openedPath : std::string(); }

double MainFrame::position() const { return m_engine ? m_engine->currentPosition() : 0.0; }

void MainFrame::seekTo(double seconds) { m_engine->seekTo(seconds); }

void MainFrame::saveResumePosition(const std::string& path) {
    if (m_store) lirevo::saveResumePosition(*m_store, appSettings().playback.rememberPosMinutes, path, loadedStream());
}

void MainFrame::shuffleChanged(bool on) {
    if (wxMenuItem* shuffle = GetMenuBar()->FindItem(cmd::Shuffle)) shuffle->Check(on);
}

// The position of the current item, when the engine is playing that item.
void MainFrame::saveResumeAtExit() {
    if (!m_playlist || !streamLoaded()) return;
    const auto current = m_playlist->currentItem();
    if (current && playingPath() == *current) saveResumePosition(*current);
}

// [State] and [Playlist] go into the settings file as it stands, so every other section survives.
void MainFrame::savePlaylistState() {
    if (!m_playlist) return;
    IniFile ini;
    std::string err;
    if (!ini.load(settingsPath(), &err)) {
        Logger::instance().write("SETTINGS", "playlist state not saved: " + err);
        return;
    }
    m_playlist->saveState(ini);
    if (!ini.save(settingsPath(), &err)) Logger::instance().write("SETTINGS", "playlist state not saved: " + err);
}

void MainFrame::jumpToTimeDialog() {
    const auto seconds = runJumpToTimeDialog(this, formatClock(m_engine->currentPosition()));
    if (seconds) m_engine->seekTo(*seconds);
}

void MainFrame::showMessage(const std::string& text, const std::string& caption, Box kind) {
    messageBox(text, caption, wxOK | (kind == Box::Error ? wxICON_ERROR : wxICON_WARNING), IsShown() ? this : nullptr);
}

void MainFrame::speak(const std::string& text) { lirevo::speak(text, true); }

void MainFrame::saveSettings() {
    std::string err;
    if (!saveSettingsFile(settingsPath(), appSettings(), &err)) Logger::instance().write("SETTINGS", "not saved: " + err);
}

void MainFrame::logLine(const std::string& category, const std::string& message) {
    Logger::instance().write(category, message);
}

void MainFrame::dispatch(CommandId id, long lParam) {
    const auto it = m_handlers.find(id);
    if (it != m_handlers.end()) it->second(lParam);  // any other identifier is ignored
}

void MainFrame::onMenu(wxCommandEvent& event) { dispatch(event.GetId(), event.GetExtraLong()); }

void MainFrame::onCharHook(wxKeyEvent& event) {
    const KeyPress key = keyPressFromEvent(event);
    const bool plain = !key.ctrl && !key.shift && !key.alt;

    if (m_keyboardHelp && !(key.vk == vk::F12 && plain)) {
        // The key is described instead of carried out; lone modifiers say nothing.
        const std::string description = describeKey(key, [](std::string_view k) { return Translate(k); });
        if (!description.empty()) lirevo::speak(description, true);
        return;
    }

    if (const CommandId id = commandForAccelerator(key.vk, key.ctrl, key.shift, key.alt)) {
        dispatch(id);
        return;
    }
    if (plain) {
        if (const CommandId id = commandForScanCode(key.scanCode)) {
            dispatch(id);
            return;
        }
    }
    event.Skip();
}

void MainFrame::toggleKeyboardHelp() {
    m_keyboardHelp = !m_keyboardHelp;
    lirevo::speak(Translate(m_keyboardHelp ? "Keyboard help on" : "Keyboard help off"), true);
}

void MainFrame::openUrlDialog() {
    wxString prefill;
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data)) {
            const std::string text = data.GetText().ToStdString(wxConvUTF8);
            if (startsWithIgnoreAsciiCase(text, "http://") || startsWithIgnoreAsciiCase(text, "https://")) {
                prefill = data.GetText();
            }
        }
        wxTheClipboard->Close();
    }
    const std::string url = runOpenUrlDialog(this, prefill);
    if (!url.empty()) playNewList({url}, 0);
}

// What the info keys read: the layer's part from the tag source and the output, the rest from the
// processor and the playlist.
audio::TrackFacts MainFrame::trackFacts() const {
    const PlaybackState& state = m_engine->state();
    audio::TrackFacts facts = audio::readTrackFacts(state.tagSource, state.outputStream);
    if (TempoProcessor* p = m_engine->processor(); p && p->isActive()) {
        facts.processorActive = true;
        facts.lengthSeconds = p->length();
    }
    facts.currentItem = m_playlist->currentItem().value_or(std::string());
    return facts;
}

void MainFrame::speakInfo(CommandId id) {
    if (const auto field = audio::announceCommandField(id)) {
        lirevo::speak(audio::announcement(*field, trackFacts()), true);
    }
}

void MainFrame::showTagWindow(CommandId id) {
    if (const auto field = audio::tagWindowCommandField(id)) {
        const audio::TagWindowText text = audio::tagWindowText(*field, trackFacts());
        runTagDialog(this, text.caption, text.value);
    }
}

// The stream's title changed (the engine's metadata event, on this thread).
void MainFrame::onStreamMeta() {
    if (!m_engine) return;
    const std::string title = audio::streamTitle(audio::readTagBlocks(m_engine->state().tagSource));
    if (!title.empty() && appSettings().speech.trackChange) lirevo::speak(title, true);
    refreshTitle();
}

std::string MainFrame::streamTitle() const {
    if (!m_engine || !m_engine->state().tagSource) return {};
    return audio::streamTitle(audio::readTagBlocks(m_engine->state().tagSource));
}

PlaylistHost::Tags MainFrame::tags() const {
    if (!m_engine || !m_engine->state().tagSource) return {};
    const audio::TagBlocks blocks = audio::readTagBlocks(m_engine->state().tagSource);
    return {audio::readTag(blocks, "TITLE"), audio::readTag(blocks, "ARTIST"), blocks.id3v1};
}

// The chapter keys do nothing without an output stream (a stale list cannot move a stopped player).
void MainFrame::nextChapter() {
    if (!m_engine->state().outputStream) return;
    const auto move = audio::nextChapter(m_chapters.chapters(), m_engine->currentPosition());
    if (!move) return;
    m_engine->seekTo(move->seekTo);
    if (!move->speech.empty()) lirevo::speak(move->speech, true);
}

void MainFrame::previousChapter() {
    if (!m_engine->state().outputStream) return;
    const auto move = audio::previousChapter(m_chapters.chapters(), m_engine->currentPosition());
    if (!move) return;
    m_engine->seekTo(move->seekTo);
    if (!move->speech.empty()) lirevo::speak(move->speech, true);
}

void MainFrame::attachEffects(audio::Handle output) {
    if (m_chain) m_chain->attach(output);
}

void MainFrame::detachEffects(audio::Handle) {
    if (m_chain) m_chain->detach();
}

// With the status refresh: a 3D renderer that failed on the mixing thread is switched off here, and
// what the mixing thread let go of is freed.
void MainFrame::checkEffectChain() {
    if (!m_chain) return;
    m_chain->collectGarbage();
    std::string failure;
    if (m_chain->takeSpatialFailure(failure)) {
        m_effects->setDspOn(dsp_group::kSpatial, false);
        lirevo::speak(failure, true);
    }
}

void MainFrame::openDocument(const std::string& relativePath, const char* failureText, const char* caption) {
    const std::string path = programFolder() + "/" + relativePath;
    struct stat st {};
    bool opened = false;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // An argument vector, never a shell command line.
        const char* argv[] = {"xdg-open", path.c_str(), nullptr};
        opened = wxExecute(argv, wxEXEC_ASYNC | wxEXEC_HIDE_CONSOLE) > 0;
    }
    if (!opened) messageBox(Translate(failureText), Translate(caption), wxOK | wxICON_WARNING, this);
}

bool MainFrame::handleHandOver(int code, const std::string& path) {
    if (code == static_cast<int>(HandOverCode::Activate)) {
        Logger::instance().write("IPC", "activate request");
        restoreFromTray();
        return true;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true;  // gone since it was sent: nothing to open
    Logger::instance().write("IPC", "open request: " + path);
    if (!m_playlist || m_shutDown) return true;
    OpenBatch::Queued queued = m_openBatch->queueOpenRequest(path, appSettings().advanced.disableBatchDelay,
                                                             m_playlist->count() == 0);
    switch (queued.action) {
        case OpenBatch::Action::Ignored: break;
        case OpenBatch::Action::Appended:
            for (std::string& item : queued.items) m_playlist->append(std::move(item));
            break;
        case OpenBatch::Action::Batched:
            // A zero delay still goes through the timer, so the request's sender is answered first.
            m_batchTimer.StartOnce(std::max<int>(1, static_cast<int>(queued.timerDelay.count())));
            break;
    }
    return true;
}

void MainFrame::onTimer(wxTimerEvent& event) {
    switch (event.GetId()) {
        case kStatusTimer:
            refreshStatus();
            checkEffectChain();
            break;
        case kSchedulerTimer: hooks::schedulerTick(); break;
        case kBatchTimer: flushOpenBatch(); break;
        default: break;
    }
}

void MainFrame::onSpeechPending(wxThreadEvent&) { speechQueue().drain(); }

void MainFrame::onClose(wxCloseEvent&) {
    shutdownSequence();
    Destroy();
}

void MainFrame::shutdownSequence() {
    if (m_shutDown) return;
    m_shutDown = true;
    if (m_instance) m_instance->stopListening();
    if (m_tray) m_tray->remove();

    if (m_engine) {
        const auto& state = m_engine->state();
        if (state.outputStream) audio::channelStop(state.outputStream);
        if (state.decodeStream) audio::channelStop(state.decodeStream);
        audio::pauseOutput();
    }
    m_statusTimer.Stop();
    m_schedulerTimer.Stop();
    m_batchTimer.Stop();
    hooks::unregisterGlobalHotkeys();
    hooks::stopRecording();
    saveResumeAtExit();
    savePlaylistState();
    saveSettings();
    hooks::cleanExtractorLeftovers();
    // Download workers report to the window, the store and the log: stop them while all three exist.
    hooks::cancelEpisodeDownloads();
    if (m_store) m_store->close();
    hooks::shutdownVideoEngine();
    Logger::instance().stop();
    if (m_engine) m_engine->shutdown();
    hooks::clearExtractorCacheIfEnabled();
    speechQueue().shutdown();
}

}  // namespace lirevo

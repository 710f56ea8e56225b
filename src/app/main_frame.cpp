#include "app/main_frame.h"

#include <sys/stat.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>

#include "app/app_paths.h"
#include "app/content_size_wx.h"
#include "app/key_mapping_gtk.h"
#include "app/keyboard_help.h"
#include "app/logger.h"
#include "app/menu_shortcut_gtk.h"
#include "app/single_instance.h"
#include "app/speech_queue.h"
#include "app/status_strip_wx.h"
#include "app/tray_icon_wx.h"
#include "app/window_glue_gtk.h"
#include "audio/audio_layer.h"
#include "common/text.h"
#include "player/playback_controller.h"
#include "player/player.h"
#include "playlist/media_loading.h"
#include "playlist/playlist.h"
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
wxDEFINE_EVENT(HandOverMessageEvent, wxThreadEvent);

namespace {

// The main window as other threads may see it: set once it exists, cleared before it goes away, and
// only ever used under the lock, so a late post from a worker finds no window rather than a freed one.
std::mutex g_windowLock;
MainFrame* g_window = nullptr;

// Hand-overs from a second start, queued the moment they arrive (on the listener thread) and played
// when the UI thread gets to them: a box or a slow step on the UI thread can delay them, never lose
// them, and the second start is answered at once.
std::mutex g_handOverLock;
std::deque<HandOverMessage> g_handOvers;

}  // namespace

namespace {

// speakable() line by line: a box keeps its line breaks.
std::string speakableLines(std::string_view text) {
    std::string out;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        out += speakable(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        out += '\n';
        start = end + 1;
    }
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

void postHandOver(const HandOverMessage& message) {
    {
        std::lock_guard<std::mutex> guard(g_handOverLock);
        g_handOvers.push_back(message);
    }
    postToMainWindow(new wxThreadEvent(HandOverMessageEvent));
}

MainFrame::MainFrame(SingleInstance* instance, std::vector<std::string> startItems)
    : wxFrame(nullptr, wxID_ANY, "Lirevo"), m_instance(instance), m_startItems(std::move(startItems)) {}

MainFrame::~MainFrame() {
    {
        std::lock_guard<std::mutex> guard(g_windowLock);
        if (g_window == this) g_window = nullptr;
    }
    // The modules hold references into the core; the core's engine reports to it while it closes.
    m_modules.clear();
    m_player.reset();
}

bool MainFrame::initialize() {
    {
        std::lock_guard<std::mutex> guard(g_windowLock);
        g_window = this;
    }

    // The window gets no key events at all without a child that can take the focus. It is where the
    // user is whenever no dialog is open, so the screen reader says what it is and the two help keys;
    // its role is that of an application area, as the whole player is driven from here by its own keys.
    auto* panel = new wxPanel(this, wxID_ANY);
    m_focusChild = panel;
    setAccessibleName(panel, Translate("Player"));
    setAccessibleRole(panel, AccessibleRole::Application);
    setAccessibleDescription(panel, Translate("F1: manual, F12: keyboard help"));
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
    // The window opens 60 characters wide and 4 lines above the status bar, in the user's text size,
    // and is never made smaller than its status bar needs.
    panel->SetMinSize(wxSize(textWidthInChars(panel, 60), panel->GetCharHeight() * 4));
    SetSizerAndFit(sizer);
    panel->SetMinSize(wxSize(-1, panel->GetCharHeight() * 4));
    fitToContent(this);
    m_tray = std::make_unique<TrayIcon>([this](int id) { dispatch(id); });

    Bind(wxEVT_CHAR_HOOK, &MainFrame::onCharHook, this);
    panel->Bind(wxEVT_KEY_UP, &MainFrame::onKeyUp, this);
    Bind(wxEVT_MENU, &MainFrame::onMenu, this);
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::onClose, this);
    Bind(wxEVT_TIMER, &MainFrame::onTimer, this);
    Bind(wxEVT_MENU_OPEN, &MainFrame::onMenuOpen, this);
    Bind(wxEVT_ICONIZE, &MainFrame::onIconize, this);
    Bind(SpeechPendingMessage, &MainFrame::onSpeechPending, this);
    Bind(HandOverMessageEvent, [this](wxThreadEvent&) { takeHandOvers(); });

    // A termination signal closes the player as Exit does, so what the next run needs is kept.
    handleTerminationSignals([] { postCommand(cmd::Exit); });
    // The layer's end and metadata events are handled on this thread.
    audio::setSyncDispatcher([](std::function<void()> fn) { callOnMainWindow(std::move(fn)); });
    m_player = std::make_unique<Player>(static_cast<PlayerView&>(*this), appSettings(),
                                        PlayerPaths{settingsPath(), dataFolder(), programFolder()});
    if (!m_player->start()) return false;

    registerWindowCommands();
    m_modules = makeModules(ModuleContext{*m_player, this, m_optionsHooks});
    registerModuleCommands(m_commands, m_modules);
    buildMenuBar();
    m_optionsHooks.rebuildMenuBar = [this] {
        buildMenuBar();
        if (wxMenuItem* shuffle = GetMenuBar()->FindItem(cmd::Shuffle))
            shuffle->Check(appSettings().playback.shuffle);
        detachMenuAccelerators(this);
    };

    speechQueue().setWake([] { postToMainWindow(new wxThreadEvent(SpeechPendingMessage)); });
    speechQueue().activate();

    if (wxMenuItem* shuffle = GetMenuBar()->FindItem(cmd::Shuffle))
        shuffle->Check(appSettings().playback.shuffle);

    m_statusTimer.Start(250);
    m_startTick = wxGetLocalTimeMillis();

    // The command line's list starts once the window is up, so a box about a file that cannot be played
    // belongs to the window; without one, the list of the last run comes back.
    CallAfter([this] {
        std::vector<std::string> items = std::move(m_startItems);
        m_startItems.clear();
        m_player->startPlaylist(std::move(items));
        m_player->announceStartProblems();
    });
    for (const auto& module : m_modules) module->start();

    if (m_instance && m_instance->holdsLock()) {
        m_instance->listen([](const HandOverMessage& message) {
            postHandOver(message);
            return true;
        });
    }

    Show();
    detachMenuAccelerators(this);
    // GTK ignores a focus request for a widget that is not shown yet: ask again once the window is up.
    panel->SetFocus();
    CallAfter([panel] { panel->SetFocus(); });
    return true;
}

// The menus as the registered rows lay them out, translated.
void MainFrame::buildMenuBar() {
    auto* bar = new wxMenuBar();
    for (const Menu place : kMenuBar) {
        auto* menu = new wxMenu();
        int group = -1;
        for (const CommandRow* row : menuRows(m_commands.rows(), place)) {
            if (group != -1 && row->order / 100 != group) menu->AppendSeparator();
            group = row->order / 100;
            const wxString text = wxString::FromUTF8(menuItemText(*row));
            switch (row->kind) {
                case MenuItemKind::Submenu:
                    // The only submenu is Recent Files, refilled each time a menu opens.
                    m_recentMenu = new wxMenu();
                    m_recentMenu->Append(wxID_ANY, "(Empty)")->Enable(false);
                    menu->AppendSubMenu(m_recentMenu, text);
                    break;
                case MenuItemKind::Check:
                    menu->AppendCheckItem(row->id, text);
                    break;
                case MenuItemKind::Normal:
                    menu->Append(row->id, text);
                    break;
            }
        }
        bar->Append(menu, wxString::FromUTF8(std::string(menuTitle(place))));
    }
    SetMenuBar(bar);
    translateMenuBar(bar);
    for (const CommandRow& row : m_commands.rows()) {
        if (row.menu != Menu::None && !row.shortcut.empty())
            showShortcutGtkWouldHide(bar->FindItem(row.id), row.shortcut);
    }
}

// The window's own commands: closing, the tray, keyboard help, the documents and the formats report.
void MainFrame::registerWindowCommands() {
    CommandRegistry& r = m_commands;
    addWindowRows(r);
    r.add(cmd::Exit, [this](long) { Close(); });
    r.add(cmd::TrayExit, [this](long) { Close(); });
    r.add(cmd::KeyboardHelp, [this](long) { toggleKeyboardHelp(); });
    r.add(cmd::HideToTray, [this](long) { hideToTray(); });
    r.add(cmd::TrayRestore, [this](long) { restoreFromTray(); });
    r.add(cmd::ToggleWindow, [this](long) { toggleWindow(); });
    r.add(cmd::AudioFormats, [this](long) { showFormatsReport(); });
    r.add(cmd::Readme, [this](long) {
        openDocument("docs/readme.txt",
                     "Could not open readme.txt. Make sure the docs folder is present alongside Lirevo.exe.",
                     "Readme");
    });
    r.add(cmd::Manual, [this](long) {
        openDocument(activeLanguage() == "fr" ? "docs/manual_fr.html" : "docs/manual_en.html",
                     "Could not open the manual. Make sure the docs folder is present alongside Lirevo.exe.",
                     "Manual");
    });
}

// The batch timer: the files handed over together become the playlist.
void MainFrame::flushOpenBatch() {
    m_batchTimer.Stop();
    FolderListing listing = m_player->openBatch().flushOpenBatch(appSettings().playback.loadFolder);
    if (listing.items.empty()) return;
    m_player->controller().playNewList(std::move(listing.items), listing.startIndex);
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
    const auto& files = m_player->playlist().recentFiles().entries();
    if (files.empty()) {
        m_recentMenu->Append(wxID_ANY, wxString::FromUTF8(Translate("(Empty)")))->Enable(false);
        return;
    }
    for (std::size_t i = 0;
         i < files.size() && i <= static_cast<std::size_t>(cmd::RecentLast - cmd::RecentFirst); ++i) {
        m_recentMenu->Append(cmd::RecentFirst + static_cast<int>(i),
                             wxString::FromUTF8(speakable(RecentFiles::menuLabel(i, files[i]))));
    }
}

void MainFrame::showMessage(const std::string& text, const std::string& caption, Box kind) {
    messageBox(speakableLines(text), caption, wxOK | (kind == Box::Error ? wxICON_ERROR : wxICON_WARNING),
               IsShown() ? this : nullptr);
}

// Names from outside (files, tags, stations) reach speech here: control characters become blanks and
// stray bytes are read one by one, whoever composed the text.
void MainFrame::speak(const std::string& text) {
    lirevo::speak(speakable(text), true);
}

void MainFrame::shuffleChanged(bool on) {
    // The menu bar is built once the modules have registered, after the player has started.
    wxMenuBar* bar = GetMenuBar();
    if (wxMenuItem* shuffle = bar ? bar->FindItem(cmd::Shuffle) : nullptr) shuffle->Check(on);
}

void MainFrame::log(const std::string& category, const std::string& message) {
    Logger::instance().write(category, message);
}

void MainFrame::post(std::function<void()> fn) {
    callOnMainWindow(std::move(fn));
}

void MainFrame::dispatch(CommandId id, long lParam) {
    if (!m_commands.dispatch(id, lParam)) notAvailableYet(id);
}

// A command of the menus or keys that no module carries out yet says so rather than nothing; any other
// number (a stale popup entry, a disabled line) is ignored.
void MainFrame::notAvailableYet(CommandId id) {
    const std::string name = m_commands.commandName(id);
    if (name.empty()) return;
    char text[256];
    std::snprintf(text, sizeof text, Translate("%s is not available yet").c_str(), Translate(name).c_str());
    lirevo::speak(text, true);
}

void MainFrame::onMenu(wxCommandEvent& event) {
    dispatch(event.GetId(), event.GetExtraLong());
}

void MainFrame::onCharHook(wxKeyEvent& event) {
    m_ctrlAlone = event.GetKeyCode() == WXK_CONTROL && !event.ShiftDown() && !event.AltDown();
    if (menuHasKeyboard()) {
        event.Skip();
        return;
    }
    const KeyPress key = keyPressFromEvent(event);
    const bool plain = !key.ctrl && !key.shift && !key.alt;

    if (m_keyboardHelp && !(key.vk == vk::F12 && plain)) {
        // The key is described instead of carried out; lone modifiers say nothing.
        const std::string description =
            describeKey(m_commands, key, [](std::string_view k) { return Translate(k); });
        if (!description.empty()) lirevo::speak(description, true);
        return;
    }

    // Escape leaves full screen first; else it gives up a connection under way (Stop does too).
    if (key.vk == vk::Escape && plain && IsFullScreen()) {
        dispatch(cmd::Fullscreen);
        return;
    }
    if (key.vk == vk::Escape && plain && m_player && m_player->controller().cancelOpen()) return;
    if (const CommandId id = m_commands.commandForAccelerator(key.vk, key.ctrl, key.shift, key.alt)) {
        dispatch(id);
        return;
    }
    if (plain) {
        if (const CommandId id = m_commands.commandForScanCode(key.scanCode)) {
            dispatch(id);
            return;
        }
    }
    event.Skip();
}

// Ctrl pressed and released on its own silences the program's speech, as it silences a screen
// reader; Ctrl held for a shortcut does not.
void MainFrame::onKeyUp(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_CONTROL && m_ctrlAlone) speechQueue().silence();
    m_ctrlAlone = false;
    event.Skip();
}

void MainFrame::toggleKeyboardHelp() {
    m_keyboardHelp = !m_keyboardHelp;
    lirevo::speak(Translate(m_keyboardHelp ? "Keyboard help on" : "Keyboard help off"), true);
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

void MainFrame::takeHandOvers() {
    std::deque<HandOverMessage> messages;
    {
        std::lock_guard<std::mutex> guard(g_handOverLock);
        messages.swap(g_handOvers);
    }
    for (const HandOverMessage& message : messages)
        handleHandOver(static_cast<int>(message.code), message.path);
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
    if (!m_player || m_shutDown) return true;
    Playlist& list = m_player->playlist();
    OpenBatch::Queued queued = m_player->openBatch().queueOpenRequest(
        path, appSettings().advanced.disableBatchDelay, list.count() == 0);
    switch (queued.action) {
        case OpenBatch::Action::Ignored:
            break;
        case OpenBatch::Action::Appended:
            for (std::string& item : queued.items) list.append(std::move(item));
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
            if (m_player) {
                m_player->checkEffectChain();
                m_player->controller().tick();
            }
            for (const auto& module : m_modules) module->tick();
            break;
        case kBatchTimer:
            flushOpenBatch();
            break;
        default:
            break;
    }
}

void MainFrame::onSpeechPending(wxThreadEvent&) {
    speechQueue().drain();
}

void MainFrame::onClose(wxCloseEvent&) {
    shutdownSequence();
    Destroy();
}

void MainFrame::shutdownSequence() {
    if (m_shutDown) return;
    m_shutDown = true;
    if (m_instance) m_instance->stopListening();
    if (m_tray) m_tray->remove();
    m_statusTimer.Stop();
    m_batchTimer.Stop();
    auto step = [this](ShutdownStep s) {
        for (const auto& module : m_modules) module->shutdown(s);
    };
    if (m_player) m_player->silence();
    step(ShutdownStep::StopInput);
    if (m_player) m_player->saveState();
    // Download workers report to the window, the store and the log: they stop while all three exist.
    step(ShutdownStep::WhileStoreOpen);
    if (m_player) m_player->closeStore();
    step(ShutdownStep::AfterStore);
    Logger::instance().stop();
    if (m_player) m_player->shutdown();
    speechQueue().shutdown();
}

}  // namespace lirevo

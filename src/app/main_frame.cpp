#include "app/main_frame.h"

#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <sys/stat.h>

#include "app/app_paths.h"
#include "app/key_mapping_gtk.h"
#include "app/lirevo_app.h"
#include "app/logger.h"
#include "app/single_instance.h"
#include "app/speech_queue.h"
#include "app/subsystem_hooks.h"
#include "app/tag_dialog.h"
#include "app/open_url_dialog.h"
#include "app/jump_to_time_dialog.h"
#include "app/window_glue_gtk.h"
#include "common/text.h"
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


const char* const kTagFieldNames[] = {"Title", "Artist", "Album", "Year", "Track",
                                      "Genre", "Comment", "Bitrate", "Duration", "Filename"};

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

MainFrame::MainFrame(SingleInstance* instance, std::vector<std::string> startFiles)
    : wxFrame(nullptr, wxID_ANY, "Lirevo", wxDefaultPosition, wxSize(500, 150)),
      m_instance(instance),
      m_startFiles(std::move(startFiles)) {}

MainFrame::~MainFrame() {
    std::lock_guard<std::mutex> guard(g_windowLock);
    if (g_window == this) g_window = nullptr;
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
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel, 1, wxEXPAND);
    sizer->Add(m_videoHost, 1, wxEXPAND);
    SetSizer(sizer);

    buildMenuBar();
    bindCommands();
    Bind(wxEVT_CHAR_HOOK, &MainFrame::onCharHook, this);
    Bind(wxEVT_MENU, &MainFrame::onMenu, this);
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::onClose, this);
    Bind(wxEVT_TIMER, &MainFrame::onTimer, this);
    Bind(SpeechPendingMessage, &MainFrame::onSpeechPending, this);

    // The layer's end and metadata events are handled on this thread.
    audio::setSyncDispatcher([](std::function<void()> fn) { callOnMainWindow(std::move(fn)); });
    m_engine = std::make_unique<AudioEngine>(static_cast<EngineHost&>(*this), appSettings());
    if (!m_engine->initialize()) return false;
    bindTransport();

    hooks::openStore();
    hooks::setEffectDefaults();
    loadEffectsAndRecentFromFile(settingsPath());

    speechQueue().setWake([] { postToMainWindow(new wxThreadEvent(SpeechPendingMessage)); });
    speechQueue().activate();
    hooks::registerGlobalHotkeys();

    if (wxMenuItem* shuffle = GetMenuBar()->FindItem(cmd::Shuffle)) shuffle->Check(appSettings().playback.shuffle);
    translateMenuBar(GetMenuBar());

    m_statusTimer.Start(250);
    m_schedulerTimer.Start(60000);
    m_startTick = wxGetLocalTimeMillis();

    // Until the playlist exists, the first file named on the command line plays directly. It opens once
    // the window is up, so a box about a file that cannot be played belongs to the window.
    if (!m_startFiles.empty()) CallAfter([this] { m_engine->openFile(m_startFiles.front()); });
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
    hooks::restorePlaylistState();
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
    m_handlers[cmd::SpeakNowPlaying] = [this](long) { dispatch(cmd::SpeakTagFirst); };
    for (int field = 0; field < 10; ++field) {
        m_handlers[cmd::ShowTagFirst + field] = [this, field](long) { showTagWindow(field); };
    }
}

void MainFrame::bindTransport() {
    AudioEngine& e = *m_engine;
    m_handlers[cmd::Play] = [&e](long) { e.play(); };
    m_handlers[cmd::Pause] = [&e](long) { e.pause(); };
    m_handlers[cmd::PlayPause] = [&e](long) { e.playPause(); };
    m_handlers[cmd::Stop] = [&e](long) { e.stop(); };
    // With a single item, "previous" goes back to its start.
    m_handlers[cmd::Previous] = [&e](long) { e.goToBeginning(); };
    m_handlers[cmd::Next] = [this](long lParam) { nextTrack(lParam); };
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

// The end of a stream, or the Next key. Until the playlist exists there is one item: repeat plays it
// again, otherwise playback stays at the end.
void MainFrame::nextTrack(long lParam) {
    const int repeat = appSettings().playback.repeatMode;
    if (repeat == 0 || lParam != 0) return;
    m_engine->goToBeginning();
    m_engine->play();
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
    if (!url.empty()) m_engine->openUrl(url, false);
}

void MainFrame::showTagWindow(int field) {
    runTagDialog(this, kTagFieldNames[field], hooks::tagFieldText(field));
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

void MainFrame::bringToFront() {
    Show();
    if (IsIconized()) Iconize(false);
    Raise();
    if (m_focusChild) m_focusChild->SetFocus();
}

bool MainFrame::handleHandOver(int code, const std::string& path) {
    if (code == static_cast<int>(HandOverCode::Activate)) {
        Logger::instance().write("IPC", "activate request");
        bringToFront();
        return true;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true;  // gone since it was sent: nothing to open
    Logger::instance().write("IPC", "open request: " + path);
    if (m_engine) m_engine->openFile(path);
    return true;
}

void MainFrame::onTimer(wxTimerEvent& event) {
    switch (event.GetId()) {
        case kStatusTimer: break;  // the status bar is refreshed here once it exists
        case kSchedulerTimer: hooks::schedulerTick(); break;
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

    if (m_engine) {
        const auto& state = m_engine->state();
        if (state.outputStream) audio::channelStop(state.outputStream);
        if (state.decodeStream) audio::channelStop(state.decodeStream);
        audio::pauseOutput();
    }
    m_statusTimer.Stop();
    m_schedulerTimer.Stop();
    hooks::unregisterGlobalHotkeys();
    hooks::stopRecording();
    hooks::saveResumePosition();
    hooks::savePlaylistState();
    saveSettings();
    hooks::cleanExtractorLeftovers();
    // Download workers report to the window, the store and the log: stop them while all three exist.
    hooks::cancelEpisodeDownloads();
    hooks::closeStore();
    hooks::shutdownVideoEngine();
    Logger::instance().stop();
    if (m_engine) m_engine->shutdown();
    hooks::clearExtractorCacheIfEnabled();
    speechQueue().shutdown();
}

}  // namespace lirevo

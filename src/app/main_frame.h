#pragma once
// The player's only top-level window and the hub every user action passes through. UI thread only;
// other threads reach it through postCommand() and the queued events declared below.

#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/command_registry.h"
#include "app/commands.h"
#include "player/player_view.h"

class wxIconizeEvent;
class wxMenu;
class wxMenuEvent;

namespace lirevo {

class Player;
class SingleInstance;
class StatusStrip;
class TrayIcon;
struct HandOverMessage;

// Private messages: posted from any thread to the main window.
wxDECLARE_EVENT(SpeechPendingMessage, wxThreadEvent);  // drain the announcement queue
wxDECLARE_EVENT(StreamMetaMessage, wxThreadEvent);     // the stream's metadata changed
wxDECLARE_EVENT(CacheReadyMessage, wxThreadEvent);     // payload: a video id (string)
wxDECLARE_EVENT(DownloadDoneMessage, wxThreadEvent);   // int: download id, extra: success
wxDECLARE_EVENT(UpdateFoundMessage, wxThreadEvent);
wxDECLARE_EVENT(UpdateDownloadedMessage, wxThreadEvent);
wxDECLARE_EVENT(HandOverMessageEvent, wxThreadEvent);  // a second start handed something over

// Delivers a command to the main window from any thread; lParam travels as the event's extra long.
// Does nothing once the window is gone.
void postCommand(CommandId id, long lParam = 0);

// Queues an event to the main window from any thread; does nothing once the window is gone.
void postToMainWindow(wxEvent* event);

// Opens what a second start hands over (a file, or a request to come forward) as if it had; from any
// thread.
void postHandOver(const HandOverMessage& message);

enum TimerId {
    kStatusTimer = 400,
    kBatchTimer = 401,
    kSchedulerTimer = 402,
    kScheduledStopTimer = 403,
    kCursorTimer = 410
};

// A message box, also written to the diagnostic log so what the user was told is on record.
int messageBox(const std::string& text, const std::string& caption, long style, wxWindow* parent);

// Runs fn on the UI thread (from any thread); does nothing once the window is gone.
void callOnMainWindow(std::function<void()> fn);

// The player's only top-level window: the view of the player core. It owns the core and the feature
// modules, builds the menus, turns keys, menu choices and posted commands into commands for the
// registry, and shows and speaks what the core tells it (PlayerView).
class MainFrame : public wxFrame, private PlayerView {
  public:
    // startItems: the playlist the command line gave (folders and playlist files already expanded).
    MainFrame(SingleInstance* instance, std::vector<std::string> startItems);
    ~MainFrame() override;

    // The window's creation steps after the toolkit window exists; false when the player cannot run
    // (the reason has already been shown).
    bool initialize();

    void dispatch(CommandId id, long lParam = 0);
    bool keyboardHelp() const { return m_keyboardHelp; }
    // The video fills the screen without menu or status bar (on), or the window comes back (off).
    // False when there is no video shown to do it for.
    bool setVideoFullscreen(bool on);
    wxLongLong startTick() const { return m_startTick; }

  private:
    void buildMenuBar();
    void registerWindowCommands();
    void onCharHook(wxKeyEvent& event);
    void onKeyUp(wxKeyEvent& event);
    void onMenu(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);
    void onTimer(wxTimerEvent& event);
    void onSpeechPending(wxThreadEvent& event);
    void shutdownSequence();
    void notAvailableYet(CommandId id);

    void toggleKeyboardHelp();
    void openDocument(const std::string& relativePath, const char* failureText, const char* caption);
    void hideToTray();
    void restoreFromTray();
    void toggleWindow();
    void onIconize(wxIconizeEvent& event);
    void showFormatsReport();
    void takeHandOvers();
    bool handleHandOver(int code, const std::string& path);
    void flushOpenBatch();
    void onMenuOpen(wxMenuEvent& event);
    void rebuildRecentMenu();

    // PlayerView: what the core shows and says through the window.
    void speak(const std::string& text) override;
    void showMessage(const std::string& text, const std::string& caption, Box kind) override;
    void refreshStatus() override;
    void refreshTitle() override;
    void shuffleChanged(bool on) override;
    void log(const std::string& category, const std::string& message) override;
    void post(std::function<void()> fn) override;
    std::int64_t showVideoHost() override;
    void hideVideoHost() override;
    void askChoice(const ChoiceQuestion& question, std::function<void(std::optional<int>)> answer) override;
    void askText(const TextQuestion& question,
                 std::function<void(std::optional<std::string>)> answer) override;

    SingleInstance* m_instance;
    std::vector<std::string> m_startItems;
    bool m_keyboardHelp = false;
    bool m_ctrlAlone = false;  // Ctrl is down and no other key has been pressed since
    bool m_shutDown = false;
    wxWindow* m_focusChild = nullptr;
    wxWindow* m_videoHost = nullptr;
    wxSize m_sizeBeforeVideo;  // the window's size before a video grew it
    StatusStrip* m_status = nullptr;
    std::unique_ptr<TrayIcon> m_tray;
    wxTimer m_statusTimer{this, kStatusTimer};
    wxTimer m_batchTimer{this, kBatchTimer};
    wxMenu* m_recentMenu = nullptr;
    wxLongLong m_startTick = 0;
    CommandRegistry m_commands;
    OptionsHooks m_optionsHooks;
    // The core goes after the modules that hold references into it.
    std::unique_ptr<Player> m_player;
    std::vector<std::unique_ptr<AppModule>> m_modules;
};

}  // namespace lirevo

#pragma once
// The player's only top-level window and the hub every user action passes through. UI thread only;
// other threads reach it through postCommand() and the queued events declared below.

#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/commands.h"
#include "audio/audio_engine.h"
#include "audio/chapters.h"
#include "audio/track_info.h"
#include "playlist/playlist.h"

class wxIconizeEvent;
class wxMenu;
class wxMenuEvent;

namespace lirevo {

class EffectChain;
class EffectController;
class EngineEffectTarget;
class OpenBatch;
class PresetFile;
class SingleInstance;
class StatusStrip;
class TrayIcon;
class Store;
struct LoadedStream;

// Private messages: posted from any thread to the main window.
wxDECLARE_EVENT(SpeechPendingMessage, wxThreadEvent);     // drain the announcement queue
wxDECLARE_EVENT(StreamMetaMessage, wxThreadEvent);        // the stream's metadata changed
wxDECLARE_EVENT(CacheReadyMessage, wxThreadEvent);        // payload: a video id (string)
wxDECLARE_EVENT(DownloadDoneMessage, wxThreadEvent);      // int: download id, extra: success
wxDECLARE_EVENT(UpdateFoundMessage, wxThreadEvent);
wxDECLARE_EVENT(UpdateDownloadedMessage, wxThreadEvent);

// Delivers a command to the main window from any thread; lParam travels as the event's extra long.
// Does nothing once the window is gone.
void postCommand(CommandId id, long lParam = 0);

// Queues an event to the main window from any thread; does nothing once the window is gone.
void postToMainWindow(wxEvent* event);

enum TimerId { kStatusTimer = 400, kBatchTimer = 401, kSchedulerTimer = 402, kScheduledStopTimer = 403,
               kCursorTimer = 410 };

// A message box, also written to the diagnostic log so what the user was told is on record.
int messageBox(const std::string& text, const std::string& caption, long style, wxWindow* parent);

// Runs fn on the UI thread (from any thread); does nothing once the window is gone.
void callOnMainWindow(std::function<void()> fn);

// The window is the audio engine's host and the playlist's host: it owns both, the store and the batch
// of handed-over files, and carries the playlist's requests to the engine.
class MainFrame : public wxFrame, private EngineHost, private PlaylistHost {
public:
    // startItems: the playlist the command line gave (folders and playlist files already expanded).
    MainFrame(SingleInstance* instance, std::vector<std::string> startItems);
    ~MainFrame() override;

    // The window's creation steps after the toolkit window exists; false when the player cannot run
    // (the reason has already been shown).
    bool initialize();

    void dispatch(CommandId id, long lParam = 0);
    bool keyboardHelp() const { return m_keyboardHelp; }
    wxLongLong startTick() const { return m_startTick; }

private:
    void buildMenuBar();
    void bindCommands();
    void onCharHook(wxKeyEvent& event);
    void onMenu(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);
    void onTimer(wxTimerEvent& event);
    void onSpeechPending(wxThreadEvent& event);
    void shutdownSequence();

    void toggleKeyboardHelp();
    void openUrlDialog();
    void speakInfo(CommandId id);
    void showTagWindow(CommandId id);
    audio::TrackFacts trackFacts() const;
    void onStreamMeta();
    void bindEffects();
    void showPresetMenu();
    void savePresetDialog();
    void openDocument(const std::string& relativePath, const char* failureText, const char* caption);
    void hideToTray();
    void restoreFromTray();
    void toggleWindow();
    void onIconize(wxIconizeEvent& event);
    void showDeviceMenu();
    void showFormatsReport();
    void checkEffectChain();
    bool handleHandOver(int code, const std::string& path);
    void bindTransport();
    void jumpToTimeDialog();
    void bindPlaylist();
    void startPlaylist();
    void playNewList(std::vector<std::string> items, int start);
    void openFilesDialog();
    void addFolderDialog();
    void pasteFromClipboard();
    void flushOpenBatch();
    void onMenuOpen(wxMenuEvent& event);
    void rebuildRecentMenu();
    void addBookmark();
    void bookmarksDialog();
    void saveResumeAtExit();
    void savePlaylistState();
    LoadedStream loadedStream() const;

    // What the audio engine asks of the window.
    void showMessage(const std::string& text, const std::string& caption, Box kind) override;
    void speak(const std::string& text) override;
    void refreshStatus() override;
    void refreshTitle() override;
    void dispatchCommand(int id, long lParam) override { dispatch(id, lParam); }
    void saveSettings() override;
    void logLine(const std::string& category, const std::string& message) override;
    int playlistCount() const override;
    void moveBy(int items) override;
    double savedPosition(const std::string& path) override;
    void streamMetadataChanged() override { onStreamMeta(); }
    void openStarting() override { m_chapters.beginOpen(); }
    void loadChapters(audio::Handle tagSource) override { m_chapters.load(tagSource); }
    void downloadComplete(audio::Handle tagSource) override { m_chapters.reloadIfEmpty(tagSource); }
    bool hasChapters() const override { return !m_chapters.empty(); }
    void nextChapter() override;
    void previousChapter() override;
    void attachEffects(audio::Handle output) override;
    void detachEffects(audio::Handle output) override;

    // What the playlist asks of the window (speak and saveSettings are shared with the engine's host).
    bool openItem(const std::string& item, Start start) override;
    void stopPlayback() override;
    bool streamLoaded() const override;
    bool isLiveStream() const override;
    std::string playingPath() const override;
    double position() const override;
    void seekTo(double seconds) override;
    void saveResumePosition(const std::string& path) override;
    void shuffleChanged(bool on) override;
    std::string streamTitle() const override;
    Tags tags() const override;

    SingleInstance* m_instance;
    std::vector<std::string> m_startItems;
    bool m_keyboardHelp = false;
    bool m_shutDown = false;
    wxWindow* m_focusChild = nullptr;
    wxWindow* m_videoHost = nullptr;
    StatusStrip* m_status = nullptr;
    std::unique_ptr<TrayIcon> m_tray;
    wxTimer m_statusTimer{this, kStatusTimer};
    wxTimer m_schedulerTimer{this, kSchedulerTimer};
    wxTimer m_batchTimer{this, kBatchTimer};
    wxMenu* m_recentMenu = nullptr;
    wxLongLong m_startTick = 0;
    std::unordered_map<CommandId, std::function<void(long)>> m_handlers;
    // Destroyed in reverse order: the engine goes first (it calls back into the playlist and the store).
    std::unique_ptr<Store> m_store;
    std::unique_ptr<Playlist> m_playlist;
    std::unique_ptr<OpenBatch> m_openBatch;
    std::unique_ptr<AudioEngine> m_engine;
    // The chapters of what the engine has open; cleared at every open attempt.
    audio::ChapterSet m_chapters;
    // The effect keys act on the engine through the target; presets read and write the settings file.
    std::unique_ptr<EngineEffectTarget> m_effectTarget;
    std::unique_ptr<EffectController> m_effects;
    std::unique_ptr<EffectChain> m_chain;
    std::unique_ptr<PresetFile> m_presets;
};

}  // namespace lirevo

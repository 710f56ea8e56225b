#pragma once
// The player core: everything the program plays and keeps, apart from any window. It owns the store,
// the playlist, the engine, the chapters of what is open, the effect rules and chain, the presets and
// the batch of handed-over files, and puts them together in the right order. The window (or a test)
// shows it through a PlayerView and drives it through these parts and the playback controller.
//
// Thread: UI thread only.

#include <memory>
#include <string>
#include <vector>

#include "player/player_view.h"
#include "tags/chapters.h"

namespace lirevo {

struct AppSettings;
class AudioEngine;
class EffectChain;
class EffectController;
class EffectParamStore;
class EngineEffectTarget;
class OpenBatch;
class PlaybackController;
class Playlist;
class PresetFile;
class Store;
class StoreNotices;
class VideoPlayer;
namespace recording {
class Recorder;
}

struct PlayerPaths {
    std::string settingsFile;   // the settings file: effects, recent files, presets, the list's state
    std::string dataFolder;     // where the database lives
    std::string programFolder;  // where the program's own copies of run-time libraries are looked for
};

class Player {
  public:
    Player(PlayerView& view, AppSettings& settings, PlayerPaths paths);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Opens the audio output and then every service. False when no output device can be opened at all
    // (the reason has been shown); the player cannot run then.
    bool start();

    // The command line's list (one file with LoadFolder on becomes its folder), else the saved list.
    void startPlaylist(std::vector<std::string> startItems);

    // Once the window is up: what start-up found wrong that the user should hear (a damaged database
    // that was set aside).
    void announceStartProblems();

    // With the status refresh: a 3D renderer that failed on the mixing thread is switched off, and
    // what the mixing thread let go of is freed.
    void checkEffectChain();

    // Stops what plays and silences the output, as the first step of closing.
    void silence();
    // Keeps what the next run needs: the remembered position, the list, and the settings file.
    void saveState();
    // Writes what lives elsewhere while the program runs (volume, pitch, tempo, rate, effect values)
    // into the settings record, just before it is saved.
    void collectSettings();
    void closeStore();
    // Frees the engine's streams and the output device; the last step.
    void shutdown();

    // The playlist and the engine exist (from early in start() on): the views may read them.
    bool ready() const { return m_playlist && m_engine; }

    AppSettings& settings() { return m_settings; }
    const AppSettings& settings() const { return m_settings; }
    const PlayerPaths& paths() const { return m_paths; }
    PlayerView& view() { return m_view; }
    AudioEngine& engine() { return *m_engine; }
    const AudioEngine& engine() const { return *m_engine; }
    Playlist& playlist() { return *m_playlist; }
    const Playlist& playlist() const { return *m_playlist; }
    Store& store() { return *m_store; }
    StoreNotices& storeNotices() { return *m_storeNotices; }
    OpenBatch& openBatch() { return *m_openBatch; }
    audio::ChapterSet& chapters() { return m_chapters; }
    const audio::ChapterSet& chapters() const { return m_chapters; }
    EffectController& effects() { return *m_effects; }
    EffectChain* chain() { return m_chain.get(); }
    PresetFile& presets() { return *m_presets; }
    PlaybackController& controller() { return *m_controller; }
    // The one recording of what is heard; it follows every new output stream.
    recording::Recorder& recorder() { return *m_recorder; }
    // The video engine (its library is looked for the first time a video plays).
    VideoPlayer& video() { return *m_video; }

  private:
    void savePlaylistState();

    PlayerView& m_view;
    AppSettings& m_settings;
    PlayerPaths m_paths;
    std::unique_ptr<PlaybackController> m_controller;
    // Destroyed in reverse order: the engine goes before the playlist and the store it reports to.
    std::unique_ptr<Store> m_store;
    std::unique_ptr<StoreNotices> m_storeNotices;
    std::unique_ptr<Playlist> m_playlist;
    std::unique_ptr<OpenBatch> m_openBatch;
    std::unique_ptr<EffectParamStore> m_params;  // shared by the engine and the effect rules
    std::unique_ptr<AudioEngine> m_engine;
    // The chapters of what the engine has open; cleared at every open attempt.
    audio::ChapterSet m_chapters;
    // The effect keys act on the engine through the target; presets read and write the settings file.
    std::unique_ptr<EngineEffectTarget> m_effectTarget;
    std::unique_ptr<EffectController> m_effects;
    std::unique_ptr<EffectChain> m_chain;
    std::unique_ptr<PresetFile> m_presets;
    std::unique_ptr<recording::Recorder> m_recorder;
    // Its events reach the engine through the view's post; shut down before the engine.
    std::unique_ptr<VideoPlayer> m_video;
};

}  // namespace lirevo

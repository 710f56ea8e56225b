#include "player/player.h"

#include <chrono>

#include "audio/audio_layer.h"
#include "effects/effect_chain.h"
#include "effects/effect_params.h"
#include "effects/effect_presets.h"
#include "engine/audio_engine.h"
#include "player/engine_effect_target.h"
#include "player/playback_controller.h"
#include "playlist/folder_scan.h"
#include "playlist/media_loading.h"
#include "playlist/playlist.h"
#include "recording/recorder.h"
#include "settings/app_settings.h"
#include "settings/ini_file.h"
#include "settings/localization.h"
#include "store/store.h"
#include "store/store_notices.h"
#include "video/mpv_player.h"

namespace lirevo {

Player::Player(PlayerView& view, AppSettings& settings, PlayerPaths paths)
    : m_view(view), m_settings(settings), m_paths(std::move(paths)) {
    m_controller = std::make_unique<PlaybackController>(*this, view);
    m_recorder = std::make_unique<recording::Recorder>();
}

Player::~Player() {
    // The video engine's thread ends before anything it reports to.
    if (m_video) m_video->shutdown();
    // The engine reports to the controller, the playlist and the store while it frees its streams.
    m_engine.reset();
}

bool Player::start() {
    m_playlist = std::make_unique<Playlist>(static_cast<PlaylistHost&>(*m_controller), m_settings);
    m_openBatch = std::make_unique<OpenBatch>([] { return std::chrono::steady_clock::now(); });
    m_params = std::make_unique<EffectParamStore>();
    m_engine =
        std::make_unique<AudioEngine>(static_cast<EngineHost&>(*m_controller), m_settings, m_params.get());
    if (!m_engine->initialize()) return false;
    MpvPlayer::Config video;
    video.programFolder = m_paths.programFolder;
    video.log = [this](const std::string& category, const std::string& message) {
        m_view.log(category, message);
    };
    // The event thread's reports are carried out on the UI thread; the thread is joined before the
    // player goes, and the view drops what is posted once it is gone.
    video.onEvent = [this](VideoEvent event) {
        m_view.post([this, event = std::move(event)] {
            if (m_engine) m_engine->videoEvent(event);
        });
    };
    m_video = std::make_unique<MpvPlayer>(std::move(video));
    m_engine->setVideoPlayer(m_video.get());
    m_view.refreshStatus();

    // Without the database the player still runs: positions and bookmarks are then neither kept nor
    // found, and the user is told once. A damaged file is set aside and a new one made.
    m_store = std::make_unique<Store>();
    const StoreOpenResult opened = m_store->openOrReset(m_paths.dataFolder);
    if (opened.status != StoreOpenStatus::Opened) {
        m_view.log("STORE", m_paths.dataFolder + "/" + kDatabaseFileName + ": " + opened.reason +
                                (opened.keptAs.empty() ? "" : " (kept as " + opened.keptAs + ")"));
    }
    m_storeNotices = std::make_unique<StoreNotices>(opened.status);
    // The rules start from the table's defaults; the file's effect settings then replace them.
    m_effectTarget = std::make_unique<EngineEffectTarget>(*m_engine);
    m_effects = std::make_unique<EffectController>(m_settings, *m_effectTarget, m_params.get());
    m_presets = std::make_unique<PresetFile>(m_paths.settingsFile);
    {
        IniFile ini;
        ini.load(m_paths.settingsFile);
        loadEffectsAndRecent(ini, m_settings);
    }
    m_chain = std::make_unique<EffectChain>(m_effects->store(), m_settings,
                                            [this](const std::string& text, const std::string& caption) {
                                                m_view.showMessage(text, caption, PlayerView::Box::Error);
                                            });
    m_effectTarget->setChain(m_chain.get());
    m_effects->loadFromSettings();
    if (const std::string ir = m_settings.dspEffects.convolutionIR; !ir.empty()) {
        std::string error;
        if (!m_chain->loadImpulseResponse(ir, error))
            m_view.log("AUDIO", "impulse response " + ir + ": " + error);
    }
    return true;
}

void Player::startPlaylist(std::vector<std::string> items) {
    if (items.empty()) {
        if (m_playlist->count() == 0) {
            IniFile ini;
            if (ini.load(m_paths.settingsFile)) m_playlist->restoreState(ini);
        }
        return;
    }
    int start = 0;
    if (m_settings.playback.loadFolder && items.size() == 1) {
        FolderListing listing = listFolderOf(items.front());
        items = std::move(listing.items);
        start = listing.startIndex;
    }
    m_controller->playNewList(std::move(items), start);
}

void Player::announceStartProblems() {
    if (const char* said = m_storeNotices->atStart()) m_view.speak(Translate(said));
}

void Player::checkEffectChain() {
    if (!m_chain) return;
    m_chain->collectGarbage();
    std::string failure;
    if (m_chain->takeSpatialFailure(failure)) {
        m_effects->setDspOn(dsp_group::kSpatial, false);
        m_view.speak(failure);
    }
}

void Player::silence() {
    if (!m_engine) return;
    const auto& state = m_engine->state();
    if (state.outputStream) audio::channelStop(state.outputStream);
    if (state.decodeStream) audio::channelStop(state.decodeStream);
    audio::pauseOutput();
}

void Player::saveState() {
    m_controller->saveResumeAtExit();
    savePlaylistState();
    m_controller->saveSettings();
}

// [State] and [Playlist] go into the settings file as it stands, so every other section survives.
void Player::savePlaylistState() {
    if (!m_playlist) return;
    IniFile ini;
    std::string err;
    if (!ini.load(m_paths.settingsFile, &err)) {
        m_view.log("SETTINGS", "playlist state not saved: " + err);
        return;
    }
    m_playlist->saveState(ini);
    if (!ini.save(m_paths.settingsFile, &err)) m_view.log("SETTINGS", "playlist state not saved: " + err);
}

void Player::collectSettings() {
    if (m_effects) m_effects->saveInto(m_settings);
}

void Player::closeStore() {
    if (m_store) m_store->close();
}

void Player::shutdown() {
    // An open under way gives up at once (its flag is read by the connection itself).
    m_controller->abandonOpen();
    m_controller->releaseWorkers();
    m_recorder->stop();  // the file is ended while its stream still plays into it
    if (m_video) m_video->shutdown();
    if (m_engine) m_engine->shutdown();
}

}  // namespace lirevo

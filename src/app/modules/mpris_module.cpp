// The player on the session bus (MPRIS): desktop media keys, panels and playerctl reach it there.
// Every call arrives on the UI thread; commands go through the window like a key press.

#include <cmath>

#include "app/command_registry.h"
#include "app/logger.h"
#include "app/main_frame.h"
#include "app/single_instance.h"
#include "common/media_item.h"
#include "common/text.h"
#include "engine/audio_engine.h"
#include "hotkeys/mpris.h"
#include "player/playback_controller.h"
#include "player/player.h"
#include "playlist/playlist.h"
#include "tempo/tempo_processor.h"

namespace lirevo {
namespace {

mpris::Status statusOf(const AudioEngine& engine) {
    // Without an output stream the status is Stopped, whatever the engine's activity says.
    if (!engine.state().outputStream) return mpris::Status::Stopped;
    switch (engine.outputActivity()) {
        case audio::Activity::Playing:
        case audio::Activity::Stalled:  // buffering: still playing as far as a panel is concerned
            return mpris::Status::Playing;
        case audio::Activity::Paused:
            return mpris::Status::Paused;
        case audio::Activity::Stopped:
            // Stopped falls through to the final return, which also serves any value the switch
            // does not list.
            break;
    }
    return mpris::Status::Stopped;
}

class MprisModule final : public AppModule, public mpris::MprisHost {
  public:
    explicit MprisModule(const ModuleContext& context) : m_context(context) {}

    void registerCommands(CommandRegistry&) override {}
    // The service lives from start until the StopInput step; tick refreshes it only while it
    // exists.
    void start() override { m_service = std::make_unique<mpris::MprisService>(*this); }
    void tick() override {
        if (m_service) m_service->refresh();
    }
    void shutdown(ShutdownStep step) override {
        if (step == ShutdownStep::StopInput) m_service.reset();
    }

  private:
    Player& player() { return m_context.player; }
    // The controller's side the playlist sees: what plays, its tags, where it is.
    PlaylistHost& playing() { return m_context.player.controller(); }

    mpris::Status status() override {
        // Until the player is ready, it reports Stopped and never touches the engine.
        return player().ready() ? statusOf(player().engine()) : mpris::Status::Stopped;
    }
    // Full volume is reported while the player is not ready.
    double volume() override { return player().ready() ? player().engine().volume() : 1.0; }

    // Filled step by step; each early return leaves the remaining fields at their defaults.
    mpris::State state() override {
        mpris::State state;
        if (!player().ready()) return state;
        const AudioEngine& engine = player().engine();
        state.status = statusOf(engine);
        state.volume = engine.volume();
        const Playlist& list = player().playlist();
        const auto item = list.currentItem();
        if (!item) return state;
        // The track id is built from the playlist index, so it changes when the current index
        // does.
        state.track.trackId = mpris::trackObjectPath(list.currentIndex());
        state.track.url = mpris::uriForItem(*item);
        const PlaylistHost::Tags tags = playing().tags();
        state.track.title = tags.title;
        state.track.artist = tags.artist;
        if (state.track.title.empty()) state.track.title = playing().streamTitle();
        // Title falls back from the tag to the stream title, then to the file name.
        if (state.track.title.empty()) state.track.title = fileNameOf(*item);
        if (const TempoProcessor* p = engine.processor();
            p && engine.state().outputStream && !engine.state().isLive && std::isfinite(p->length()))
            state.track.lengthUs = static_cast<std::int64_t>(std::max(0.0, p->length()) * 1e6);
        return state;
    }

    std::int64_t positionUs() override {
        if (!player().ready() || !player().engine().state().outputStream) return 0;
        const double seconds = player().engine().currentPosition();
        // A non-finite, zero or negative position is reported as 0.
        return std::isfinite(seconds) && seconds > 0 ? static_cast<std::int64_t>(seconds * 1e6) : 0;
    }

    void command(int id) override { postCommand(id); }
    void seekTo(double seconds) override { playing().seekTo(seconds); }
    // The bus value is narrowed to float.
    void setVolume(double volume) override { player().engine().setVolume(static_cast<float>(volume)); }

    // A file goes the way a second start hands one over; a web address plays as Open URL plays it.
    void open(const std::string& item) override {
        if (isNetworkItem(item)) {
            // A web address replaces the list and plays from index 0 at once; a file is posted as
            // the first file of a handover instead.
            player().controller().playNewList({item}, 0);
        } else {
            postHandOver({HandOverCode::FirstFile, item});
        }
    }
    // Raise goes through the same command as restoring from the tray.
    void raise() override { postCommand(cmd::TrayRestore); }
    void quit() override { postCommand(cmd::Exit); }
    void log(const std::string& line) override { Logger::instance().write("MPRIS", line); }

    ModuleContext m_context;
    std::unique_ptr<mpris::MprisService> m_service;
};

}  // namespace

std::unique_ptr<AppModule> makeMprisModule(const ModuleContext& context) {
    return std::make_unique<MprisModule>(context);
}

}  // namespace lirevo

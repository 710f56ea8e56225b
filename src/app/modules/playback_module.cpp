// Playback: the transport keys, seeking by the current unit, Jump to Time, volume, mute, repeat and
// the spoken times.

#include "app/command_registry.h"
#include "app/jump_to_time_dialog.h"
#include "engine/audio_engine.h"
#include "engine/seek_units.h"
#include "player/playback_controller.h"
#include "player/player.h"

namespace lirevo {
namespace {

class PlaybackModule final : public AppModule {
  public:
    explicit PlaybackModule(const ModuleContext& context) : m_context(context) {}

    void registerCommands(CommandRegistry& r) override {
        AudioEngine& e = m_context.player.engine();
        PlaybackController& c = m_context.player.controller();
        r.add(cmd::Play, [&e](long) { e.play(); });
        r.add(cmd::Pause, [&e](long) { e.pause(); });
        r.add(cmd::PlayPause, [&e](long) { e.playPause(); });
        r.add(cmd::Stop, [&c](long) { c.stop(); });
        r.add(cmd::SeekBackward, [&c](long) { c.seekBackward(); });
        r.add(cmd::SeekForward, [&c](long) { c.seekForward(); });
        r.add(cmd::Beginning, [&e](long) { e.goToBeginning(); });
        r.add(cmd::JumpToTime, [this](long) { jumpToTime(); });
        r.add(cmd::VolumeUp, [&e](long) { e.volumeUp(); });
        r.add(cmd::VolumeDown, [&e](long) { e.volumeDown(); });
        r.add(cmd::SpeakElapsed, [&e](long) { e.speakElapsed(); });
        r.add(cmd::SpeakRemaining, [&e](long) { e.speakRemaining(); });
        r.add(cmd::SpeakTotal, [&e](long) { e.speakTotal(); });
        r.add(cmd::Mute, [&e](long) { e.toggleMute(); });
        r.add(cmd::Repeat, [&e](long) { e.cycleRepeat(); });
        r.add(cmd::SeekUnitDown, [&c](long) { c.previousSeekUnit(); });
        r.add(cmd::SeekUnitUp, [&c](long) { c.nextSeekUnit(); });
        r.add(cmd::SpeakSeekUnit, [&c](long) { c.speakSeekUnit(); });
    }

  private:
    void jumpToTime() {
        AudioEngine& engine = m_context.player.engine();
        const auto seconds = runJumpToTimeDialog(m_context.window, formatClock(engine.currentPosition()));
        if (seconds) engine.seekTo(*seconds);
    }

    ModuleContext m_context;
};

}  // namespace

std::unique_ptr<AppModule> makePlaybackModule(const ModuleContext& context) {
    return std::make_unique<PlaybackModule>(context);
}

}  // namespace lirevo

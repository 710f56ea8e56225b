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

// Binds each playback command to a call on the player's engine or controller. It holds nothing but
// the module context, so every handler works on whatever the player holds at the moment the
// command runs.
class PlaybackModule final : public AppModule {
  public:
    explicit PlaybackModule(const ModuleContext& context) : m_context(context) {}

    // Each add pairs a row (help text, key and optional menu entry) with a handler that takes the
    // command's long argument. Every handler here ignores that argument.
    void registerCommands(CommandRegistry& r) override {
        // The core's parts are reached when a command runs: they exist once the player has started.
        Player& p = m_context.player;
        // An empty label keeps the command out of the menus (Menu::None). Any label places it in
        // the Playback menu. Mute passes no label, so it gets a key and order 0 and no menu item.
        const auto row = [](CommandId id, std::string_view help, CommandKey key, int order = 0,
                            std::string_view label = {}, std::string_view shortcut = {}) {
            return CommandRow{.id = id,
                              .help = help,
                              .key = key,
                              .menu = label.empty() ? Menu::None : Menu::Playback,
                              .order = order,
                              .label = label,
                              .shortcut = shortcut};
        };
        // Orders step by 5 from 100. The playlist module's Previous, Next and Shuffle use 120, 125
        // and 130 in the same Playback menu, so they sit between Stop (115) and Repeat (135).
        r.add(row(cmd::Play, "Play", letterKey(45, "X"), 100, "&Play", "X"),
              [&p](long) { p.engine().play(); });
        r.add(row(cmd::Pause, "Pause", letterKey(46, "C"), 105, "P&ause", "C"),
              [&p](long) { p.engine().pause(); });
        // Space goes to the engine's own play/pause toggle, so this module tracks no playing state
        // of its own.
        r.add(row(cmd::PlayPause, "Play/Pause", plainKey(vk::Space), 110, "Play/Pause", "Space"),
              [&p](long) { p.engine().playPause(); });
        // Stop goes through the controller rather than straight to the engine, unlike Play and
        // Pause.
        r.add(row(cmd::Stop, "Stop", letterKey(47, "V"), 115, "&Stop", "V"),
              [&p](long) { p.controller().stop(); });
        r.add(row(cmd::Repeat, "Cycle repeat mode", letterKey(18, "E"), 135, "R&epeat", "E"),
              [&p](long) { p.engine().cycleRepeat(); });
        // The seek distance is the controller's current seek unit, which the two seek-unit
        // commands further down step through.
        r.add(row(cmd::SeekBackward, "Seek backward", plainKey(vk::Left), 140, "Seek &Backward", "Left"),
              [&p](long) { p.controller().seekBackward(); });
        r.add(row(cmd::SeekForward, "Seek forward", plainKey(vk::Right), 145, "Seek &Forward", "Right"),
              [&p](long) { p.controller().seekForward(); });
        r.add(row(cmd::Beginning, "Beginning of track", plainKey(vk::Home), 150, "Be&ginning", "Home"),
              [&p](long) { p.engine().goToBeginning(); });
        // Captures this rather than the player, because the dialog needs the context's window.
        r.add(row(cmd::JumpToTime, "Jump to time", letterKey(36, "J"), 155, "&Jump to Time...", "J"),
              [this](long) { jumpToTime(); });
        // Plain Up and Down belong to the effect parameters: the menu names the keys that do this.
        r.add(row(cmd::VolumeUp, "Volume up", ctrlKey(vk::Up), 160, "Volume &Up", "Ctrl+Up"),
              [&p](long) { p.engine().volumeUp(); });
        // Both volume commands go to the engine in single steps; the step size is the engine's.
        r.add(row(cmd::VolumeDown, "Volume down", ctrlKey(vk::Down), 165, "Volume &Down", "Ctrl+Down"),
              [&p](long) { p.engine().volumeDown(); });
        r.add(row(cmd::SpeakElapsed, "Speak elapsed time", ctrlShiftKey('E'), 170, "Speak E&lapsed",
                  "Ctrl+Shift+E"),
              [&p](long) { p.engine().speakElapsed(); });
        r.add(row(cmd::SpeakRemaining, "Speak remaining time", ctrlShiftKey('R'), 175, "Speak Re&maining",
                  "Ctrl+Shift+R"),
              [&p](long) { p.engine().speakRemaining(); });
        r.add(row(cmd::SpeakTotal, "Speak total duration", ctrlShiftKey('T'), 180, "Speak &Total",
                  "Ctrl+Shift+T"),
              [&p](long) { p.engine().speakTotal(); });
        // This row and the two seek-unit rows have no label, so they are key-only and appear in no
        // menu.
        r.add(row(cmd::Mute, "Toggle mute", letterKey(22, "U")), [&p](long) { p.engine().toggleMute(); });
        r.add(row(cmd::SeekUnitDown, "Decrease seek unit", letterKey(51, ",")),
              [&p](long) { p.controller().previousSeekUnit(); });
        r.add(row(cmd::SeekUnitUp, "Increase seek unit", letterKey(52, ".")),
              [&p](long) { p.controller().nextSeekUnit(); });
        // Added by id alone, with no row, so nothing here gives it a help text, key or menu entry.
        r.add(cmd::SpeakSeekUnit, [&p](long) { p.controller().speakSeekUnit(); });
    }

  private:
    // The dialog opens with the current position in clock form. A seek happens only when the
    // dialog returns a value, so cancelling leaves playback where it was.
    void jumpToTime() {
        AudioEngine& engine = m_context.player.engine();
        // Returns an optional number of seconds; it is empty when no time is accepted.
        const auto seconds = runJumpToTimeDialog(m_context.window, formatClock(engine.currentPosition()));
        if (seconds) engine.seekTo(*seconds);
    }

    ModuleContext m_context;
};

}  // namespace

// The only way out of this file: the class lives in an anonymous namespace, so the app reaches it
// through this factory.
std::unique_ptr<AppModule> makePlaybackModule(const ModuleContext& context) {
    return std::make_unique<PlaybackModule>(context);
}

}  // namespace lirevo

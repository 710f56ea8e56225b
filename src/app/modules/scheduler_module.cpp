// The scheduler: Ctrl+S opens the Scheduler dialog; once a minute (the first a minute after start) the
// events whose time has come are fired, and a timed event's stop action runs when its minutes are over.
// The module carries out what the scheduler asks of the player.

#include <memory>
#include <optional>
#include <string>

#include "app/command_registry.h"
#include "app/module_timer.h"
#include "app/scheduler_dialog.h"
#include "app/speech_queue.h"
#include "engine/audio_engine.h"
#include "player/playback_controller.h"
#include "player/player.h"
#include "player/recording_control.h"
#include "playlist/playlist.h"
#include "recording/recorder.h"
#include "scheduler/scheduler.h"
#include "store/store.h"

namespace lirevo {

namespace {

class SchedulerModule final : public AppModule, private ScheduleActions {
  public:
    explicit SchedulerModule(const ModuleContext& context) : m_context(context) {}

    void registerCommands(CommandRegistry& r) override {
        r.add({.id = cmd::Schedule,
               .help = "Schedule",
               .key = ctrlKey('S'),
               .menu = Menu::File,
               .order = 145,
               .label = "&Schedule...",
               .shortcut = "Ctrl+S"},
              [this](long) { openDialog(); });
    }

    // The store is open and the toolkit runs once the window has started: the scheduler and its
    // timers are made here. The first check comes a minute on, after the last run's list or the
    // command line's has started.
    void start() override {
        m_scheduler.emplace(m_context.player.store(), static_cast<ScheduleActions&>(*this));
        m_stopTimer =
            std::make_unique<ModuleTimer>([this] { m_scheduler->scheduledStop(); });  // 403, one shot
        m_checkTimer = std::make_unique<ModuleTimer>([this] { m_scheduler->checkSchedule(); });  // 402
        m_checkTimer->start(Scheduler::kCheckIntervalMs);
    }

    void shutdown(ShutdownStep step) override {
        if (step != ShutdownStep::StopInput) return;
        m_checkTimer.reset();
        m_stopTimer.reset();
    }

  private:
    void openDialog() {
        Player& player = m_context.player;
        runSchedulerDialog(m_context.window, player.store(), player.playlist().currentItem());
    }

    // ScheduleActions: what firing an event does to the player.
    void playSource(const std::string& source) override {
        Playlist& playlist = m_context.player.playlist();
        playlist.replaceAll({source});
        playlist.playIndex(0, true);
    }
    void stopPlayback() override { m_context.player.controller().stop(); }
    bool recording() const override { return m_context.player.recorder().recording(); }
    void startRecording() override { lirevo::startRecording(m_context.player); }
    void stopRecording() override { lirevo::stopRecording(m_context.player, RecordingWait::No); }
    bool muted() const override { return m_context.player.engine().muted(); }
    void setMuted(bool muted) override {
        if (m_context.player.engine().muted() != muted) m_context.player.engine().toggleMute();
    }
    void speak(const std::string& text) override { lirevo::speak(text, true); }
    void log(const std::string& message) override { m_context.player.view().log("SCHEDULER", message); }
    void startStopTimer(int ms) override {
        if (m_stopTimer) m_stopTimer->startOnce(ms);
    }

    ModuleContext m_context;
    std::optional<Scheduler> m_scheduler;
    std::unique_ptr<ModuleTimer> m_checkTimer;
    std::unique_ptr<ModuleTimer> m_stopTimer;
};

}  // namespace

std::unique_ptr<AppModule> makeSchedulerModule(const ModuleContext& context) {
    return std::make_unique<SchedulerModule>(context);
}

}  // namespace lirevo

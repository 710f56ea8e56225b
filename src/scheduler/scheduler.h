#pragma once
// Runs the scheduled events kept in the store: every check (once a minute) fires the events whose
// time has come, and a timed event's stop action runs once its duration is over.
//
// Thread: UI thread only. The window's timers call in; toolkit timers also fire while a modal box is
// shown, so a check or a stop may arrive while an earlier one waits inside an action: it is held off
// (a check is skipped until the next minute, a stop tried again a second later).

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "store/store.h"

namespace lirevo {

// What the scheduler does to the player; the window's module carries it out.
class ScheduleActions {
  public:
    virtual ~ScheduleActions() = default;
    // The playlist becomes the source alone (a file path or a stream address), which starts playing.
    virtual void playSource(const std::string& source) = 0;
    virtual void stopPlayback() = 0;
    virtual bool recording() const = 0;
    virtual void startRecording() = 0;
    virtual void stopRecording() = 0;
    virtual bool muted() const = 0;
    virtual void setMuted(bool muted) = 0;
    // Interrupting what is being said.
    virtual void speak(const std::string& text) = 0;
    virtual void log(const std::string& message) = 0;
    // The stop timer: one shot after ms milliseconds (1..Scheduler::kMaxTimerStepMs), replacing the
    // one armed before.
    virtual void startStopTimer(int ms) = 0;
};

class Scheduler {
  public:
    // Milliseconds of a clock that never goes back (tests pass their own).
    using SteadyClock = std::function<std::int64_t()>;
    static std::int64_t steadyNowMs();

    static constexpr int kCheckIntervalMs = 60000;
    // The stop timer is armed in steps no longer than this: a duration of many days does not fit
    // the toolkit's int milliseconds.
    static constexpr int kMaxTimerStepMs = 3600000;
    // A stop that arrives while a check is under way is tried again this much later.
    static constexpr int kBusyRetryMs = 1000;

    Scheduler(Store& store, ScheduleActions& actions, Store::Clock wallClock = &Store::systemNow,
              SteadyClock steadyClock = &Scheduler::steadyNowMs);

    // Timer 402: fires every due event, oldest first. Each event's last run and next time (or its
    // switch-off) are stored together before its action starts, so a kill in between neither leaves
    // it due for ever nor runs it twice.
    void checkSchedule();
    // Timer 403 (one shot): the pending stop action, once its deadline has come; earlier, the timer
    // is armed again for what is left.
    void scheduledStop();

    // The stop action waiting for its deadline, if any (a ScheduledEvent stopAction code).
    std::optional<int> pendingStop() const { return m_pendingStop; }
    bool recordOnlyMute() const { return m_recordOnlyMute; }

  private:
    void fire(const ScheduledEvent& event);
    bool storeRun(const ScheduledEvent& event, std::int64_t now);
    void armStopStep();

    Store& m_store;
    ScheduleActions& m_actions;
    Store::Clock m_wallClock;
    SteadyClock m_steadyClock;
    bool m_busy = false;
    std::optional<int> m_pendingStop;
    std::int64_t m_stopDeadlineMs = 0;  // on the steady clock
    bool m_recordOnlyMute = false;
    // Events fired in this run whose run could not be stored (a read-only database): (id, scheduled
    // time). They stay due in the store, and would otherwise fire again at every check.
    std::set<std::pair<std::int64_t, std::int64_t>> m_unstoredRuns;
};

}  // namespace lirevo

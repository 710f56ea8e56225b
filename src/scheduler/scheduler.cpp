/*
 * Runs scheduled events. checkSchedule takes the events the store reports as due, stores each
 * one's last run and next time, then fires it. fire starts playback or recording and arms a stop
 * timer, and scheduledStop ends them once the duration has passed. A shared busy flag keeps a
 * check and a stop from running inside each other. The stop deadline is kept on the steady clock,
 * so changes to the wall clock do not move it.
 */
#include "scheduler/scheduler.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "scheduler/schedule_rules.h"
#include "settings/localization.h"

namespace lirevo {
namespace {

constexpr std::int64_t kMsPerMinute = 60000;

// Clears a flag when the scope ends, whichever way it is left.
class BusyScope {
  public:
    explicit BusyScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~BusyScope() { m_flag = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    bool& m_flag;
};

}  // namespace

std::int64_t Scheduler::steadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Scheduler::Scheduler(Store& store, ScheduleActions& actions, Store::Clock wallClock, SteadyClock steadyClock)
    : m_store(store),
      m_actions(actions),
      m_wallClock(std::move(wallClock)),
      m_steadyClock(std::move(steadyClock)) {}

void Scheduler::checkSchedule() {
    // A check that starts while another check or a stop is running is skipped.
    if (m_busy) return;
    BusyScope busy(m_busy);
    const std::int64_t now = m_wallClock();
    const std::vector<ScheduledEvent> due = m_store.dueScheduledEvents();
    for (const ScheduledEvent& event : due) {
        // A run that could not be stored leaves the event due in the store. Keying on id and
        // scheduled time makes it fire only once, while a later time for the same event fires
        // again.
        if (m_unstoredRuns.count({event.id, event.scheduledTime}) != 0) continue;
        if (!storeRun(event, now)) m_unstoredRuns.insert({event.id, event.scheduledTime});
        // The event fires even when its run was not stored.
        fire(event);
    }
}

// Last run, then next time or switch-off, all or nothing. False when they could not be stored.
bool Scheduler::storeRun(const ScheduledEvent& event, std::int64_t now) {
    const NextRun next = nextRunAfter(event.scheduledTime, event.repeatType, now);
    if (next.kind == NextRun::Kind::Broken) {
        m_actions.log("Event " + std::to_string(event.id) + " \"" + event.name + "\": its time " +
                      std::to_string(event.scheduledTime) +
                      " cannot be converted to a local date; switched off");
    }
    // Without a transaction, both writes are still made one at a time and nothing is rolled back.
    const bool grouped = m_store.beginTransaction();
    bool stored = m_store.setEventLastRun(event.id, now);
    // The second write is made even when the first failed. Disable and Broken both switch the
    // event off.
    stored = (next.kind == NextRun::Kind::Time ? m_store.setEventTime(event.id, next.time)
                                               : m_store.setEventEnabled(event.id, false)) &&
             stored;
    if (grouped) {
        // A failed commit is rolled back as well.
        if (stored && !m_store.commitTransaction()) stored = false;
        if (!stored) m_store.rollbackTransaction();
    }
    if (!stored) m_actions.log("Event " + std::to_string(event.id) + ": its run could not be stored");
    return stored;
}

void Scheduler::fire(const ScheduledEvent& event) {
    const auto action = static_cast<ScheduleAction>(event.action);
    // An action code outside Play..PlayAndRecord gets only the spoken announcement.
    const bool known = event.action >= static_cast<int>(ScheduleAction::Play) &&
                       event.action <= static_cast<int>(ScheduleAction::PlayAndRecord);
    if (known) {
        if (action == ScheduleAction::Record) {
            // Recording only: the output is silenced while the recording still takes the sound.
            if (!m_actions.muted()) m_actions.setMuted(true);
            // Tells scheduledStop to lift the mute again.
            m_recordOnlyMute = true;
        }
        m_actions.playSource(event.sourcePath);
        // Record and PlayAndRecord both start a recording unless one is already running.
        if (action != ScheduleAction::Play && !m_actions.recording()) m_actions.startRecording();
        if (event.duration > 0) {
            // A later event with a duration replaces the stop of an earlier one.
            m_pendingStop = event.stopAction;
            // Minutes become milliseconds on the steady clock: 90 minutes gives a deadline
            // 5,400,000 ms from now.
            m_stopDeadlineMs = m_steadyClock() + static_cast<std::int64_t>(event.duration) * kMsPerMinute;
            armStopStep();
        }
    }
    m_actions.speak(Translate("Scheduled event:") + " " + event.name);
}

void Scheduler::armStopStep() {
    // Each step is at least 1 ms and at most kMaxTimerStepMs. A long duration therefore takes
    // several timer steps, and scheduledStop rechecks the deadline at each one.
    const std::int64_t left = std::max<std::int64_t>(1, m_stopDeadlineMs - m_steadyClock());
    m_actions.startStopTimer(static_cast<int>(std::min<std::int64_t>(left, kMaxTimerStepMs)));
}

void Scheduler::scheduledStop() {
    if (!m_pendingStop) return;
    if (m_busy) {
        // While a check runs, the stop is retried shortly instead of running inside it.
        m_actions.startStopTimer(kBusyRetryMs);
        return;
    }
    if (m_steadyClock() < m_stopDeadlineMs) {
        armStopStep();
        return;
    }
    BusyScope busy(m_busy);
    const int stopAction = *m_pendingStop;
    // Cleared before acting, so a later timer finds nothing to stop.
    m_pendingStop.reset();
    // The mute is lifted whatever the stop action is.
    if (m_recordOnlyMute) {
        m_recordOnlyMute = false;
        if (m_actions.muted()) m_actions.setMuted(false);
    }
    switch (stopAction) {
        // Code 0 stops playback and recording, 1 stops playback only and 2 stops recording only;
        // any other code only lifts the mute.
        case 0:
            m_actions.stopPlayback();
            if (m_actions.recording()) m_actions.stopRecording();
            m_actions.speak(Translate("Scheduled event ended"));
            break;
        case 1:
            m_actions.stopPlayback();
            m_actions.speak(Translate("Scheduled playback ended"));
            break;
        case 2:
            // Nothing is spoken when no recording was running.
            if (m_actions.recording()) {
                m_actions.stopRecording();
                m_actions.speak(Translate("Scheduled recording ended"));
            }
            break;
        default:
            break;
    }
}

}  // namespace lirevo

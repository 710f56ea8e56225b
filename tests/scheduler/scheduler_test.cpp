/*
 * Drives the Scheduler against a real store, with fake clocks and a recorder standing in for the
 * player. The fixture supplies the wall time m_now, which comes from StoreFixture since it is not
 * declared here, and a steady millisecond count m_steadyMs. checkSchedule runs the events that are
 * due, stores each run and its next time, and arms a stop through startStopTimer; the tests then
 * play the timer themselves by moving m_steadyMs and calling scheduledStop. RecordedActions keeps
 * every call in order, so tests compare exact sequences, including calls made from inside an
 * action.
 */
#include "scheduler/scheduler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scheduler/paris_time.h"
#include "settings/localization.h"
#include "store/store_test_support.h"

namespace lirevo::test {
namespace {

// Every call the scheduler makes, in order, as one line each.
class RecordedActions : public ScheduleActions {
  public:
    // After recording the call it runs duringPlay, which lets a test act from inside the action,
    // as the toolkit's loop would during a modal box.
    void playSource(const std::string& source) override {
        calls.push_back("play " + source);
        if (duringPlay) duringPlay();
    }
    void stopPlayback() override { calls.push_back("stop"); }
    // recording and muted report the flags that the start, stop and setMuted calls keep, so the
    // scheduler sees the effect of its own calls.
    bool recording() const override { return isRecording; }
    void startRecording() override {
        calls.push_back("record");
        isRecording = true;
    }
    void stopRecording() override {
        calls.push_back("stop recording");
        isRecording = false;
    }
    bool muted() const override { return isMuted; }
    void setMuted(bool muted) override {
        calls.push_back(muted ? "mute" : "unmute");
        isMuted = muted;
    }
    void speak(const std::string& text) override { calls.push_back("say " + text); }
    // Log lines go to their own list, so calls holds only actions and can be compared whole.
    void log(const std::string& message) override { logged.push_back(message); }
    // Only the armed duration is kept; nothing fires on its own, so each test decides when the
    // stop arrives.
    void startStopTimer(int ms) override { timerMs.push_back(ms); }

    std::vector<std::string> calls;
    std::vector<std::string> logged;
    std::vector<int> timerMs;
    bool isRecording = false;
    bool isMuted = false;
    std::function<void()> duringPlay;
};

// Builds an event whose source path comes from its name, so "News" gives /music/News.ogg. Duration
// is in minutes, and action, duration and stopAction default to 0.
ScheduledEvent event(std::string name, std::int64_t time, int repeat, int action = 0, int duration = 0,
                     int stopAction = 0) {
    ScheduledEvent e;
    e.name = std::move(name);
    e.action = action;
    e.sourcePath = "/music/" + e.name + ".ogg";
    e.scheduledTime = time;
    e.repeatType = repeat;
    e.duration = duration;
    e.stopAction = stopAction;
    return e;
}

class SchedulerTest : public StoreFixture {
  protected:
    // Tables and the English language are set up before the base SetUp, so the spoken and listed
    // texts the tests expect are the English ones.
    void SetUp() override {
        buildTables();
        setLanguage("en");
        StoreFixture::SetUp();
    }

    // Finds the event by id in the full list. A missing id fails the test and gives back a default
    // event.
    ScheduledEvent stored(std::int64_t id) {
        for (const ScheduledEvent& e : m_store.listScheduledEvents()) {
            if (e.id == id) return e;
        }
        ADD_FAILURE() << "no event " << id;
        return {};
    }

    ParisTime m_zone;
    std::int64_t m_steadyMs = 5'000'000;
    RecordedActions m_actions;
    // Members are built in declaration order, so the zone, the clocks and m_actions exist before
    // the scheduler takes references to them. Both clocks are read through these lambdas, so a
    // test moves time just by changing the two members.
    Scheduler m_scheduler{m_store, m_actions, [this] { return m_now; }, [this] { return m_steadyMs; }};
};

// The program starts ten minutes after 07:30. The event runs once, its lastRun becomes now and its
// time moves to tomorrow's 07:30. A minute later nothing is due. At that next 07:30 it runs again
// and adds another play and say.
TEST_F(SchedulerTest, OverdueDailyEventRunsOnceAndMovesToTomorrow) {
    const std::int64_t id = m_store.addScheduledEvent(event("News", paris(2024, 5, 6, 7, 30), 1));
    m_now = paris(2024, 5, 6, 7, 40);  // the program started ten minutes after its time
    m_scheduler.checkSchedule();
    EXPECT_EQ(m_actions.calls,
              (std::vector<std::string>{"play /music/News.ogg", "say Scheduled event: News"}));
    const ScheduledEvent after = stored(id);
    EXPECT_EQ(after.lastRun, m_now);
    EXPECT_EQ(localText(after.scheduledTime), "2024-05-07 07:30");
    EXPECT_TRUE(after.enabled);

    m_now += 60;
    m_scheduler.checkSchedule();
    EXPECT_EQ(m_actions.calls.size(), 2u);  // not due again
    m_now = paris(2024, 5, 7, 7, 30);
    m_scheduler.checkSchedule();
    EXPECT_EQ(m_actions.calls.size(), 4u);
}

// Three days late, the event is stepped straight to the first time after now rather than through
// each missed day, and the store then lists it as due at that time.
TEST_F(SchedulerTest, EventThreeDaysLateIsDueAgainAtItsNextTime) {
    const std::int64_t id = m_store.addScheduledEvent(event("News", paris(2024, 5, 6, 7, 30), 1));
    m_now = paris(2024, 5, 9, 12, 0);
    m_scheduler.checkSchedule();
    EXPECT_EQ(localText(stored(id).scheduledTime), "2024-05-10 07:30");
    m_now = paris(2024, 5, 10, 7, 30);
    EXPECT_EQ(m_store.dueScheduledEvents().size(), 1u);
}

// The list text shows the off state, the action, the local time, the rule and the duration in
// minutes.
TEST_F(SchedulerTest, OnceEventIsSwitchedOffAndListedOff) {
    const std::int64_t id = m_store.addScheduledEvent(event("Alarm", paris(2024, 5, 6, 7, 30), 0, 0, 30));
    m_now = paris(2024, 5, 6, 7, 30);
    m_scheduler.checkSchedule();
    const ScheduledEvent after = stored(id);
    EXPECT_FALSE(after.enabled);
    EXPECT_EQ(after.lastRun, m_now);
    EXPECT_EQ(after.listText, "[Off] Alarm - Play @ 2024-05-06 07:30 (Once) [30 min]");
}

// Action 1 records only: output is muted first, then the source is played and recorded. The
// two-minute duration is armed as 120000 ms, and pendingStop holds the event's stop action, 0
// here.
TEST_F(SchedulerTest, RecordOnlyEventMutesRecordsAndStopsInSteps) {
    m_store.addScheduledEvent(event("Show", paris(2024, 5, 6, 7, 30), 1, 1, 2, 0));
    m_now = paris(2024, 5, 6, 7, 30);
    m_scheduler.checkSchedule();
    EXPECT_EQ(m_actions.calls, (std::vector<std::string>{"mute", "play /music/Show.ogg", "record",
                                                         "say Scheduled event: Show"}));
    EXPECT_EQ(m_actions.timerMs, (std::vector<int>{120000}));
    EXPECT_EQ(m_scheduler.pendingStop(), 0);

    m_actions.calls.clear();
    m_steadyMs += 90000;  // fired early (a timer may): armed again for what is left
    // The stop measures steady time against the duration. Only 90000 of 120000 ms have passed, so
    // it arms 30000 more and does nothing else.
    m_scheduler.scheduledStop();
    EXPECT_TRUE(m_actions.calls.empty());
    EXPECT_EQ(m_actions.timerMs.back(), 30000);
    m_steadyMs += 30000;
    // With the full time passed, output is unmuted before playback and recording stop, and the
    // record-only mute flag and the pending stop are cleared.
    m_scheduler.scheduledStop();
    EXPECT_EQ(m_actions.calls,
              (std::vector<std::string>{"unmute", "stop", "stop recording", "say Scheduled event ended"}));
    EXPECT_FALSE(m_scheduler.pendingStop());
    EXPECT_FALSE(m_scheduler.recordOnlyMute());
}

// Stop action 0 stops playback. Action 1 stops playback even while recording runs, and leaves the
// recording alone. Action 2 stops only the recording, and does nothing at all, not even speak,
// when no recording runs.
TEST_F(SchedulerTest, StopActionsAsTheirCodesSay) {
    struct Case {
        int stopAction;
        bool recording;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, false, {"stop", "say Scheduled event ended"}},
        {1, true, {"stop", "say Scheduled playback ended"}},
        {2, true, {"stop recording", "say Scheduled recording ended"}},
        {2, false, {}},
    };
    // Each pass adds a once event an hour after the last, so only the new one is due; the earlier
    // ones were switched off when they ran.
    std::int64_t time = paris(2024, 5, 6, 7, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAction);
        m_store.addScheduledEvent(event("E", time, 0, 0, 1, c.stopAction));
        m_now = time;
        m_scheduler.checkSchedule();
        m_actions.calls.clear();
        m_actions.isRecording = c.recording;
        m_steadyMs += 60000;
        m_scheduler.scheduledStop();
        EXPECT_EQ(m_actions.calls, c.calls);
        time += 3600;
    }
}

TEST_F(SchedulerTest, DurationBeyondIntMillisecondsIsArmedInSteps) {
    // 50,000 minutes is 3,000,000,000 ms: more than an int holds.
    m_store.addScheduledEvent(event("Long", paris(2024, 5, 6, 7, 30), 0, 0, 50000, 1));
    m_now = paris(2024, 5, 6, 7, 30);
    m_scheduler.checkSchedule();
    ASSERT_EQ(m_actions.timerMs.size(), 1u);
    // The first step is capped at kMaxTimerStepMs instead of the whole 3,000,000,000 ms.
    EXPECT_EQ(m_actions.timerMs[0], Scheduler::kMaxTimerStepMs);
    int calls = 0;
    m_actions.calls.clear();
    // Each simulated timer fires exactly when due, by adding the last armed step; the 1000 cap
    // ends the loop if the stop never completes.
    while (m_scheduler.pendingStop() && calls < 1000) {
        m_steadyMs += m_actions.timerMs.back();
        m_scheduler.scheduledStop();
        ++calls;
    }
    EXPECT_EQ(calls, 834);  // 833 full hours, then the 20 minutes left
    EXPECT_EQ(m_actions.timerMs.back(), 1200000);
    EXPECT_EQ(m_actions.calls, (std::vector<std::string>{"stop", "say Scheduled playback ended"}));
}

// Both events are due by 07:31 and run in store order. The second's five-minute stop replaces the
// first's thirty-minute one, so the last step is 300000 ms and the pending stop action is the
// second's 1.
TEST_F(SchedulerTest, TwoEventsInOneMinuteBothRunAndTheLaterDurationWins) {
    m_store.addScheduledEvent(event("First", paris(2024, 5, 6, 7, 30), 1, 0, 30, 0));
    m_store.addScheduledEvent(event("Second", paris(2024, 5, 6, 7, 31), 1, 0, 5, 1));
    m_now = paris(2024, 5, 6, 7, 31);
    m_scheduler.checkSchedule();
    EXPECT_EQ(m_actions.calls,
              (std::vector<std::string>{"play /music/First.ogg", "say Scheduled event: First",
                                        "play /music/Second.ogg", "say Scheduled event: Second"}));
    EXPECT_EQ(m_actions.timerMs.back(), 300000);
    EXPECT_EQ(m_scheduler.pendingStop(), 1);
}

// A modal box shown by an action runs the toolkit's loop, whose timers call in again.
TEST_F(SchedulerTest, ChecksDoNotReenter) {
    m_store.addScheduledEvent(event("First", paris(2024, 5, 6, 7, 30), 1));
    m_store.addScheduledEvent(event("Second", paris(2024, 5, 6, 7, 30), 0, 0, 1));
    m_now = paris(2024, 5, 6, 7, 31);
    // The nested checkSchedule must run neither event a second time, and the nested scheduledStop
    // must wait until the outer check has finished.
    m_actions.duringPlay = [this] {
        m_scheduler.checkSchedule();
        m_scheduler.scheduledStop();
    };
    m_scheduler.checkSchedule();
    EXPECT_EQ(m_actions.calls,
              (std::vector<std::string>{"play /music/First.ogg", "say Scheduled event: First",
                                        "play /music/Second.ogg", "say Scheduled event: Second"}));
    m_actions.duringPlay = nullptr;
    // The stop that came during the check was put off, not lost.
    m_steadyMs += 60000;
    m_scheduler.scheduledStop();
    EXPECT_EQ(m_actions.calls.back(), "say Scheduled event ended");
}

// While the action plays, the stored event already holds this run and its next time, so even an
// action that never returns cannot leave the event due again.
TEST_F(SchedulerTest, RunIsStoredBeforeTheActionStarts) {
    const std::int64_t id = m_store.addScheduledEvent(event("News", paris(2024, 5, 6, 7, 30), 1));
    m_now = paris(2024, 5, 6, 7, 30);
    ScheduledEvent seen;
    m_actions.duringPlay = [&] { seen = stored(id); };
    m_scheduler.checkSchedule();
    EXPECT_EQ(seen.lastRun, m_now);
    EXPECT_EQ(localText(seen.scheduledTime), "2024-05-07 07:30");
}

// 90e18 seconds lies beyond any calendar year but is before now, so the event is due. It runs
// once, is disabled, and gets one log line about the conversion; the second check finds nothing
// due.
TEST_F(SchedulerTest, UnconvertibleTimeRunsOnceAndSwitchesTheEventOff) {
    // Beyond any year a calendar field holds; the clock says it has come.
    const std::int64_t id = m_store.addScheduledEvent(event("Odd", 90'000'000'000'000'000, 1));
    m_now = 100'000'000'000'000'000;
    m_scheduler.checkSchedule();
    m_scheduler.checkSchedule();
    EXPECT_EQ(m_actions.calls, (std::vector<std::string>{"play /music/Odd.ogg", "say Scheduled event: Odd"}));
    EXPECT_FALSE(stored(id).enabled);
    ASSERT_EQ(m_actions.logged.size(), 1u);
    EXPECT_NE(m_actions.logged[0].find("cannot be converted"), std::string::npos);
}

// An update trigger makes every write to scheduled_events fail. Over three checks a minute apart
// the event still plays only once, two calls in all, and the failures are logged.
TEST_F(SchedulerTest, UnstoredRunDoesNotRepeatEveryMinute) {
    m_store.addScheduledEvent(event("News", paris(2024, 5, 6, 7, 30), 1));
    m_now = paris(2024, 5, 6, 7, 30);
    {
        // RawDb opens the store's database file directly; its scope ends before the checks run.
        RawDb raw(m_folder.db());
        ASSERT_TRUE(
            raw.exec("CREATE TRIGGER refuse BEFORE UPDATE ON scheduled_events BEGIN "
                     "SELECT RAISE(ABORT, 'read-only'); END;"));
    }
    for (int minute = 0; minute < 3; ++minute) {
        m_scheduler.checkSchedule();
        m_now += 60;
    }
    EXPECT_EQ(m_actions.calls.size(), 2u);
    EXPECT_FALSE(m_actions.logged.empty());
}

}  // namespace
}  // namespace lirevo::test

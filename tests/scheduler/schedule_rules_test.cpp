/*
 * Tests the calendar rules that move a scheduled event to its next time, all in Paris local time
 * because the fixture holds a ParisTime. nextScheduledTime takes one step of a repeat rule.
 * nextRunAfter keeps stepping a late event until it lands after now, or reports that the event
 * should be disabled or that its time is broken. timeOfLocal and localDateTimeOf convert between
 * local calendar fields and seconds since 1970, and the tests use them both to build inputs and to
 * print results.
 */
#include "scheduler/schedule_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "scheduler/paris_time.h"
#include "store/store.h"

namespace lirevo::test {
namespace {

// Repeat codes as the rules read them; any other value is an unknown rule, which leaves the time
// as it is.
constexpr int kOnce = 0, kDaily = 1, kWeekly = 2, kWeekdays = 3, kWeekends = 4, kMonthly = 5;

// ParisTime lives as long as each test, so TZ is Paris for the whole test body and is put back in
// teardown; every expected text below is Paris wall time.
class ScheduleRulesTest : public ::testing::Test {
  protected:
    ParisTime m_zone;
};

TEST_F(ScheduleRulesTest, OneStepOfEachRule) {
    struct Case {
        const char* what;
        LocalDateTime from;
        int repeat;
        const char* expected;
    };
    // In the monthly cases a day past the month's end overflows into the next month. From 31
    // January, one month on is 31 February, which is 3 March in 2023 (28 days) and 2 March in 2024
    // (29 days). The daylight-saving cases check that 07:30 stays 07:30 on both sides of a clock
    // change.
    const Case cases[] = {
        {"weekdays on Friday", {2024, 5, 10, 7, 30}, kWeekdays, "2024-05-13 07:30"},
        {"weekdays on Monday", {2024, 5, 6, 7, 30}, kWeekdays, "2024-05-07 07:30"},
        {"weekends on Sunday", {2024, 5, 12, 7, 30}, kWeekends, "2024-05-18 07:30"},
        {"weekends on Saturday", {2024, 5, 11, 7, 30}, kWeekends, "2024-05-12 07:30"},
        {"monthly from 31 January", {2023, 1, 31, 7, 30}, kMonthly, "2023-03-03 07:30"},
        {"monthly from 31 January, leap year", {2024, 1, 31, 7, 30}, kMonthly, "2024-03-02 07:30"},
        {"monthly in December", {2024, 12, 15, 20, 0}, kMonthly, "2025-01-15 20:00"},
        {"daily into summer time", {2024, 3, 30, 7, 30}, kDaily, "2024-03-31 07:30"},
        {"daily into winter time", {2024, 10, 26, 7, 30}, kDaily, "2024-10-27 07:30"},
        {"weekly across summer time", {2024, 3, 28, 7, 30}, kWeekly, "2024-04-04 07:30"},
        {"weekdays across winter time", {2024, 10, 25, 7, 30}, kWeekdays, "2024-10-28 07:30"},
        {"once", {2024, 5, 6, 7, 30}, kOnce, "2024-05-06 07:30"},
        {"unknown repeat", {2024, 5, 6, 7, 30}, 9, "2024-05-06 07:30"},
    };
    // Each case is turned into seconds, stepped exactly once and printed back as local text, so
    // the expected strings are Paris wall times.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t = timeOfLocal(c.from);
        ASSERT_TRUE(t);
        const auto next = nextScheduledTime(*t, c.repeat);
        ASSERT_TRUE(next);
        EXPECT_EQ(localText(*next), c.expected);
    }
    // Wall-clock time kept: the spring day has 23 hours, the autumn one 25.
    EXPECT_EQ(*nextScheduledTime(paris(2024, 3, 30, 7, 30), kDaily) - paris(2024, 3, 30, 7, 30), 23 * 3600);
    // 27 October 2024 repeats one hour when clocks go back, so a day that keeps 07:30 is 25 hours
    // long.
    EXPECT_EQ(*nextScheduledTime(paris(2024, 10, 26, 7, 30), kDaily) - paris(2024, 10, 26, 7, 30), 25 * 3600);
}

// nextRunAfter must return a time strictly after now, still at the event's hour and minute. Rules
// that skip days keep skipping them: weekdays from Monday 6 May, late into Saturday 11 May, lands
// on Monday 13 May. The 1970 and 1971 cases check that decades of catching up still end at the
// right day.
TEST_F(ScheduleRulesTest, LateEventsLandAfterNow) {
    struct Case {
        const char* what;
        LocalDateTime scheduled;
        int repeat;
        LocalDateTime now;
        const char* expected;
    };
    const Case cases[] = {
        {"daily, 10 minutes late", {2024, 5, 6, 7, 30}, kDaily, {2024, 5, 6, 7, 40}, "2024-05-07 07:30"},
        {"daily, three days late", {2024, 5, 6, 7, 30}, kDaily, {2024, 5, 9, 12, 0}, "2024-05-10 07:30"},
        {"daily, late across summer time",
         {2024, 3, 20, 7, 30},
         kDaily,
         {2024, 4, 2, 8, 0},
         "2024-04-03 07:30"},
        {"weekly, five weeks late", {2024, 5, 6, 7, 30}, kWeekly, {2024, 6, 12, 9, 0}, "2024-06-17 07:30"},
        {"weekdays, late into Saturday",
         {2024, 5, 6, 7, 30},
         kWeekdays,
         {2024, 5, 11, 10, 0},
         "2024-05-13 07:30"},
        {"weekends, late into Wednesday",
         {2024, 5, 4, 9, 0},
         kWeekends,
         {2024, 5, 22, 10, 0},
         "2024-05-25 09:00"},
        // 31 January, 3 March, 3 April... the overflowed day is kept, as single steps would.
        {"monthly from 31 January, months late",
         {2023, 1, 31, 7, 30},
         kMonthly,
         {2023, 6, 10, 0, 0},
         "2023-07-03 07:30"},
        // 30 March steps to 30 April... 30 January, then 1 March (2024 is a leap year), 1 April...
        {"monthly from the 30th, a year late",
         {2023, 3, 30, 7, 30},
         kMonthly,
         {2024, 6, 1, 0, 0},
         "2024-06-01 07:30"},
        {"monthly, an hour late", {2024, 5, 6, 7, 30}, kMonthly, {2024, 5, 6, 8, 30}, "2024-06-06 07:30"},
        {"far past daily", {1970, 1, 1, 1, 0}, kDaily, {2024, 5, 9, 12, 0}, "2024-05-10 01:00"},
        {"far past monthly", {1971, 1, 31, 6, 0}, kMonthly, {2024, 5, 9, 12, 0}, "2024-06-03 06:00"},
    };
    // Every result is checked both as local text and as lying after now, and its kind must be
    // Time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t = timeOfLocal(c.scheduled);
        const auto now = timeOfLocal(c.now);
        ASSERT_TRUE(t && now);
        const NextRun next = nextRunAfter(*t, c.repeat, *now);
        EXPECT_EQ(next.kind, NextRun::Kind::Time);
        EXPECT_EQ(localText(next.time), c.expected);
        EXPECT_GT(next.time, *now);
    }
}

// A once event asks to be disabled instead of moving. An unknown repeat code gives back the
// scheduled time unchanged, even though that time is already before now.
TEST_F(ScheduleRulesTest, OnceUnknownAndUnconvertibleTimes) {
    const std::int64_t now = paris(2024, 5, 9, 12, 0);
    const std::int64_t t = paris(2024, 5, 6, 7, 30);
    EXPECT_EQ(nextRunAfter(t, kOnce, now).kind, NextRun::Kind::Disable);
    const NextRun unknown = nextRunAfter(t, 42, now);
    EXPECT_EQ(unknown.kind, NextRun::Kind::Time);
    EXPECT_EQ(unknown.time, t);
    // Times no calendar field can hold, or too far back to step from, switch the event off at once.
    for (const std::int64_t broken :
         {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1'000'000'000'000'000},
          std::numeric_limits<std::int64_t>::max()}) {
        // Every repeating rule must report Broken for these times, whatever now is.
        for (const int repeat : {kDaily, kWeekly, kWeekdays, kWeekends, kMonthly}) {
            SCOPED_TRACE(::testing::Message() << broken << " repeat " << repeat);
            EXPECT_EQ(nextRunAfter(broken, repeat, now).kind, NextRun::Kind::Broken);
        }
    }
    // The largest int64 has no local date. In January 1970 Paris is one hour ahead of UTC, so
    // 00:59 local is 60 seconds before the epoch.
    EXPECT_FALSE(localDateTimeOf(std::numeric_limits<std::int64_t>::max()));
    // Times before 1970 convert too.
    EXPECT_EQ(timeOfLocal({1970, 1, 1, 0, 59}).value_or(0), -60);
}

}  // namespace
}  // namespace lirevo::test

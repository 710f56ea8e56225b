/*
 * Checks the seek unit helpers. cycleSeekUnit steps through usable units without wrapping, and
 * firstEnabledTimeUnitSeconds picks the seconds that track units fall back on. formatClock renders
 * positions, and parseJumpTime accepts only plain seconds or clock fields. The only helper builds
 * each context from enabled unit indices plus the playlist and chapter flags.
 */
#include "engine/seek_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lirevo {
namespace {

SeekUnitContext only(std::initializer_list<int> units, bool multi = false, bool chapters = false) {
    SeekUnitContext c;
    // Indices go straight into enabled, so each listed unit must lie inside it.
    for (int u : units) c.enabled[static_cast<std::size_t>(u)] = true;
    c.multiItemPlaylist = multi;
    c.hasChapters = chapters;
    return c;
}

// By the row names, unit 1 is five seconds and the fallback when nothing is usable. Unit 10 needs
// a playlist of two or more, and kChapterUnit is usable only when the item has chapters. With 1
// disabled and {2, 5} enabled, +1 gives 5; per that row's name, the current unit first moves to 2,
// then steps.
TEST(SeekUnits, Cycling) {
    struct Case {
        const char* what;
        SeekUnitContext context;
        int current;
        int direction;
        int expected;
    } cases[] = {
        {"only 5 seconds: period stays", only({1}), 1, +1, 1},
        {"only 5 seconds: comma stays", only({1}), 1, -1, 1},
        {"nothing usable falls back to 5 seconds", only({}), 4, +1, 1},
        {"next usable unit", only({0, 1, 4}), 1, +1, 4},
        {"previous usable unit", only({0, 1, 4}), 4, -1, 1},
        {"no wrap at the top", only({0, 1, 4}), 4, +1, 4},
        {"no wrap at the bottom", only({0, 1, 4}), 0, -1, 0},
        {"track units need two items", only({1, 10}), 1, +1, 1},
        {"track units with a longer list", only({1, 10}, true), 1, +1, 10},
        {"chapter unit when the item has chapters", only({1}, false, true), 1, +1, kChapterUnit},
        {"unusable current moves to the first usable first", only({2, 5}), 1, +1, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cycleSeekUnit(c.current, c.direction, c.context), c.expected);
    }
}

TEST(SeekUnits, TrackUnitsFallBackToTheFirstTimeUnit) {
    // Lookup goes by unit index, not list order: {4, 3} gives unit 3's 30 s, and {0, 11} gives
    // unit 0's 1 s. With only 9 and 10 enabled there is no time unit.
    EXPECT_EQ(firstEnabledTimeUnitSeconds(only({0, 11})), 1.0);
    EXPECT_EQ(firstEnabledTimeUnitSeconds(only({4, 3})), 30.0);
    EXPECT_FALSE(firstEnabledTimeUnitSeconds(only({9, 10})).has_value());
}

// Fractions are dropped (59.9 reads 0:59), and negative or NaN input reads 0:00. Hours appear only
// from 3600 s, and minutes are then padded to two digits.
TEST(SeekUnits, ClockFormat) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00"},       {59.9, "0:59"}, {61, "1:01"},           {3599, "59:59"},
                 {3725, "1:02:05"}, {-4, "0:00"},   {std::nan(""), "0:00"}, {36000, "10:00:00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatClock(c.seconds), c.text);
    }
}

// 4000000000 hours is 1.44e13 seconds, past 32 bits but exact in a double. Minute and second
// fields stop at 59, and a fraction needs digits on both sides of the point. Signs, exponents,
// hex, inner blanks, empty fields and more than three fields are all rejected.
TEST(SeekUnits, JumpToTimeEntries) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"1:02:03", 3723.0},
        {"2:30", 150.0},
        {"75.5", 75.5},
        {" 12 ", 12.0},
        {"letters", std::nullopt},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"-1:00", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e400", std::nullopt},
        {"99999999999999999999:00", std::nullopt},  // beyond 64 bits
        {"4000000000:00:00", 14400000000000.0},     // would wrap a 32-bit sum
        {"0", 0.0},
        {"90:00", 5400.0},
        {"1:02.5", 62.5},
        {"0:0:0", 0.0},
        {"1:59:59", 7199.0},
        // Trailing or foreign characters, and clock fields out of range, are no times.
        {"0x10", std::nullopt},
        {"10abc", std::nullopt},
        {"0:0:0:0:0", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"1:60", std::nullopt},
        {"1:60:00", std::nullopt},
        {"1:00:60", std::nullopt},
        {"1:59.25", 119.25},
        {"0:60.0", std::nullopt},
        {"+5", std::nullopt},
        {"1:-5", std::nullopt},
        {"1: 05", std::nullopt},
        {"1::05", std::nullopt},
        {":30", std::nullopt},
        {"30:", std::nullopt},
        {"5.", std::nullopt},
        {".5", std::nullopt},
        {"1.5:00", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseJumpTime(c.text), c.seconds);
    }
}

}  // namespace
}  // namespace lirevo

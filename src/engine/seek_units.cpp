/*
 * Keeps the fixed seek-unit table and the pure functions the seek keys and Jump to Time use.
 * cycleSeekUnit counts and steps through units using isSeekUnitUsable's test on a SeekUnitContext.
 * formatClock turns seconds into clock text, and parseJumpTime reads such text back through
 * digitsField and secondsField.
 */
#include "engine/seek_units.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common/text.h"

namespace lirevo {

const std::array<SeekUnit, kAllSeekUnits>& seekUnits() {
    // Indexes 0..8 are the time units in seconds, 9..11 the track units and 12 the chapter unit;
    // isSeekUnitUsable and firstEnabledTimeUnitSeconds depend on these positions.
    static const std::array<SeekUnit, kAllSeekUnits> units = {{
        {1, "1 second", false},
        {5, "5 seconds", false},
        {10, "10 seconds", false},
        {30, "30 seconds", false},
        {60, "1 minute", false},
        {300, "5 minutes", false},
        {600, "10 minutes", false},
        {1800, "30 minutes", false},
        {3600, "1 hour", false},
        {1, "1 track", true},
        {5, "5 tracks", true},
        {10, "10 tracks", true},
        {1, "1 chapter", false},
    }};
    return units;
}

bool isSeekUnitUsable(int unit, const SeekUnitContext& context) {
    // The chapter unit is tested before the range check, so enabled (12 entries) is never indexed
    // with 12; its switch is chapterSeek instead.
    if (unit == kChapterUnit) return context.chapterSeek && context.hasChapters;
    if (unit < 0 || unit >= kChapterUnit) return false;
    if (!context.enabled[static_cast<std::size_t>(unit)]) return false;
    return !seekUnits()[static_cast<std::size_t>(unit)].tracks || context.multiItemPlaylist;
}

int cycleSeekUnit(int current, int direction, const SeekUnitContext& context) {
    int usable = 0;
    for (int u = 0; u < kAllSeekUnits; ++u) usable += isSeekUnitUsable(u, context) ? 1 : 0;
    if (usable == 0) return 1;
    // An unusable current unit first snaps to the first usable one: with units 0, 3 and 12 usable,
    // current 5 and direction +1, current becomes 0 and the loop below returns 3.
    if (!isSeekUnitUsable(current, context)) {
        for (int u = 0; u < kAllSeekUnits; ++u) {
            if (isSeekUnitUsable(u, context)) {
                current = u;
                break;
            }
        }
    }
    if (usable == 1) return current;
    for (int u = current + direction; u >= 0 && u < kAllSeekUnits; u += direction) {
        if (isSeekUnitUsable(u, context)) return u;
    }
    return current;  // no wrap: the unit stays and is spoken again
}

std::optional<double> firstEnabledTimeUnitSeconds(const SeekUnitContext& context) {
    // Only indexes 0..8, the time units, are scanned, so a track unit's switch never answers here.
    for (int u = 0; u < 9; ++u) {
        if (context.enabled[static_cast<std::size_t>(u)])
            return seekUnits()[static_cast<std::size_t>(u)].amount;
    }
    return std::nullopt;
}

std::string formatClock(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const auto total = static_cast<long long>(seconds);
    char buf[48];
    // 3725 s gives 1:02:05 below; 59.9 s truncates to 59 and prints 0:59.
    if (total < 3600) {
        std::snprintf(buf, sizeof buf, "%lld:%02lld", total / 60, total % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
    }
    return buf;
}

namespace {

// The largest time accepted, in seconds: a 64-bit count of seconds holds it with room to spare, and a
// double holds every whole second up to it.
constexpr long double kMaxJumpSeconds = 9.0e15L;

// One field of the entry: digits only, at most 18 of them (so the value fits in 64 bits).
std::optional<std::int64_t> digitsField(std::string_view field) {
    // Eighteen digits stay below 10^18, under the int64 maximum of about 9.2e18, so value * 10 +
    // digit cannot overflow.
    if (field.empty() || field.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The seconds field: digits, optionally a point and more digits ("75", "75.5").
std::optional<long double> secondsField(std::string_view field) {
    const std::size_t point = field.find('.');
    const auto whole = digitsField(field.substr(0, point));
    if (!whole) return std::nullopt;
    if (point == std::string_view::npos) return static_cast<long double>(*whole);
    const std::string_view fraction = field.substr(point + 1);
    // A trailing point ("75.") is rejected; an empty whole part (".5") already failed in
    // digitsField.
    if (fraction.empty()) return std::nullopt;
    long double value = 0;
    long double scale = 1;
    for (const char c : fraction) {
        if (c < '0' || c > '9') return std::nullopt;
        scale /= 10;
        value += (c - '0') * scale;
    }
    return static_cast<long double>(*whole) + value;
}

}  // namespace

std::optional<double> parseJumpTime(std::string_view text) {
    text = trimAscii(text);
    std::string_view fields[3];
    std::size_t count = 0;
    for (;;) {
        const std::size_t colon = text.find(':');
        if (count == 2 && colon != std::string_view::npos) return std::nullopt;  // four fields or more
        fields[count++] = text.substr(0, colon);
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    // The last field is always the seconds: "1:02.5" gives 2.5 plus 1 minute, 62.5 s; empty text
    // yields one empty field and fails here.
    const auto seconds = secondsField(fields[count - 1]);
    if (!seconds) return std::nullopt;
    long double total = *seconds;
    if (count >= 2) {
        // A field below a higher one is a clock field: 0 to 59.
        if (*seconds >= 60) return std::nullopt;
        const auto minutes = digitsField(fields[count - 2]);
        // Minutes are capped only when hours sit above them, so "90:00" is 5400 s while "1:60:00"
        // fails.
        if (!minutes || (count == 3 && *minutes > 59)) return std::nullopt;
        total += static_cast<long double>(*minutes) * 60;
    }
    if (count == 3) {
        const auto hours = digitsField(fields[0]);
        if (!hours) return std::nullopt;
        total += static_cast<long double>(*hours) * 3600;
    }
    // An 18-digit hours field can far exceed the limit in long double; this keeps the result where
    // a double holds every whole second.
    if (total > kMaxJumpSeconds) return std::nullopt;
    return static_cast<double>(total);
}

}  // namespace lirevo

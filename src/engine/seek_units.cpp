#include "engine/seek_units.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common/text.h"

namespace lirevo {

const std::array<SeekUnit, kAllSeekUnits>& seekUnits() {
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
    if (unit == kChapterUnit) return context.chapterSeek && context.hasChapters;
    if (unit < 0 || unit >= kChapterUnit) return false;
    if (!context.enabled[static_cast<std::size_t>(unit)]) return false;
    return !seekUnits()[static_cast<std::size_t>(unit)].tracks || context.multiItemPlaylist;
}

int cycleSeekUnit(int current, int direction, const SeekUnitContext& context) {
    int usable = 0;
    for (int u = 0; u < kAllSeekUnits; ++u) usable += isSeekUnitUsable(u, context) ? 1 : 0;
    if (usable == 0) return 1;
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
    for (int u = 0; u < 9; ++u) {
        if (context.enabled[static_cast<std::size_t>(u)]) return seekUnits()[static_cast<std::size_t>(u)].amount;
    }
    return std::nullopt;
}

std::string formatClock(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const auto total = static_cast<long long>(seconds);
    char buf[48];
    if (total < 3600) {
        std::snprintf(buf, sizeof buf, "%lld:%02lld", total / 60, total % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
    }
    return buf;
}

namespace {

// A run of digits with an optional sign, as scanf's %d reads one; the rest is left in text.
std::optional<std::int64_t> takeInteger(std::string_view& text) {
    std::string_view t = trimAscii(text);
    std::int64_t value = 0;
    const char* begin = t.data();
    if (!t.empty() && t.front() == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, t.data() + t.size(), value);
    if (ec != std::errc()) return std::nullopt;
    text = std::string_view(ptr, static_cast<std::size_t>(t.data() + t.size() - ptr));
    return value;
}

std::optional<double> checked(long double seconds) {
    if (!std::isfinite(static_cast<double>(seconds)) || seconds < 0 || seconds > 9.0e15L) return std::nullopt;
    return static_cast<double>(seconds);
}

}  // namespace

std::optional<double> parseJumpTime(std::string_view text) {
    std::string_view rest = text;
    std::int64_t parts[3];
    int count = 0;
    while (count < 3) {
        const auto value = takeInteger(rest);
        if (!value) break;
        parts[count++] = *value;
        if (rest.empty() || rest.front() != ':') break;
        rest.remove_prefix(1);
    }
    if (count == 3) return checked(static_cast<long double>(parts[0]) * 3600 + static_cast<long double>(parts[1]) * 60 + parts[2]);
    if (count == 2) return checked(static_cast<long double>(parts[0]) * 60 + parts[1]);
    const std::string_view trimmed = trimAscii(text);
    if (trimmed.empty()) return std::nullopt;
    const char c = trimmed.front();
    if (!(c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) return std::nullopt;
    return checked(parseLeadingDouble(trimmed));
}

}  // namespace lirevo

#pragma once
// The units the seek keys move by: nine time units, three track units and the chapter unit, and the
// rules for stepping through the usable ones with the comma and period keys. Pure logic.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lirevo {

struct SeekUnit {
    double amount;          // seconds, tracks or chapters
    std::string_view name;  // spoken, translated at use
    bool tracks;
};

inline constexpr int kChapterUnit = 12;
inline constexpr int kAllSeekUnits = 13;

const std::array<SeekUnit, kAllSeekUnits>& seekUnits();

// What can be used right now: the switches of the units (0..11, then the chapter switch), whether
// the playlist has at least two items, and whether the current item has chapters.
struct SeekUnitContext {
    std::array<bool, 12> enabled{};
    bool chapterSeek = true;
    bool multiItemPlaylist = false;
    bool hasChapters = false;
};

bool isSeekUnitUsable(int unit, const SeekUnitContext& context);

// One press of "," (direction -1) or "." (+1): the new current unit; the caller speaks its name.
// The cycle does not wrap; with no usable unit it falls back to unit 1 ("5 seconds").
int cycleSeekUnit(int current, int direction, const SeekUnitContext& context);

// The seconds a track unit moves by when the playlist is too short for tracks: the first enabled time
// unit, if any.
std::optional<double> firstEnabledTimeUnitSeconds(const SeekUnitContext& context);

// "%d:%02d" below an hour, "%d:%02d:%02d" from an hour on; fractions dropped, negatives as 0.
std::string formatClock(double seconds);

// The Jump to Time entry: "h:m:s", "m:s" or plain seconds, blanks around it ignored. Every field is
// decimal digits (no sign, no blank, no "0x"); the seconds may have a fraction ("75.5", "1:02.5").
// Below a higher field, minutes and seconds run from 0 to 59 ("1:75" and "1:60:00" are no times);
// the highest field has no limit ("90:00" is ninety minutes). nullopt for anything else, for four
// fields or more, and beyond 9e15 seconds.
std::optional<double> parseJumpTime(std::string_view text);

}  // namespace lirevo

#pragma once
// When a scheduled event runs next: pure functions over seconds since 1970 UTC, read and made in the
// system's local time (the TZ rules decide daylight saving). Any thread; nothing here throws.

#include <cstdint>
#include <optional>

namespace lirevo {

// A local calendar date and wall-clock time (month 1..12, day 1..31).
struct LocalDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
};

// The local date and time of t; nothing when the platform cannot represent it.
std::optional<LocalDateTime> localDateTimeOf(std::int64_t t);

// The moment of a local date and time with seconds 0 (daylight saving decided by the system; fields
// out of range overflow as mktime does); nothing when the platform cannot convert it.
std::optional<std::int64_t> timeOfLocal(const LocalDateTime& local);

// One step of the repeat rule from t (repeat is a ScheduleRepeat code):
//   daily and weekly: the same wall-clock time 1 or 7 local days later, so a 07:30 event stays at
//   07:30 across a daylight-saving change; weekdays and weekends: the next local day (same time)
//   falling Monday to Friday, or Saturday or Sunday; monthly: the month of t plus one with the same
//   day, overflowing as the calendar does (31 January gives 3 March, 2 March in a leap year);
//   once and unknown codes: t itself.
// Nothing when a time on the way cannot be converted.
std::optional<std::int64_t> nextScheduledTime(std::int64_t t, int repeat);

// What becomes of an event that fired at `now` with scheduled time t.
struct NextRun {
    enum class Kind {
        Time,     // scheduled time becomes `time`
        Disable,  // a "once" event: switched off
        Broken,   // t or a step from it cannot be converted: the event is switched off (and logged)
    };
    Kind kind = Kind::Time;
    std::int64_t time = 0;
};

// The rule stepped from t until the result is later than now, so an event that fired more than one
// period late (the program was not running) is due again at its next regular time rather than never.
// Long gaps are crossed in whole days or months at once: the work is bounded whatever t is. Unknown
// repeat codes keep t (the event stays as it is, no longer due since its last run is now).
NextRun nextRunAfter(std::int64_t t, int repeat, std::int64_t now);

}  // namespace lirevo

#include "scheduler/schedule_rules.h"

#include <ctime>

#include "store/local_time.h"
#include "store/store.h"

namespace lirevo {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// An event more than about 10,000 years late has a damaged time, not an old one (and larger jumps
// would overflow the calendar fields).
constexpr std::int64_t kMaxJumpDays = 3'660'000;
constexpr std::int64_t kMaxJumpMonths = 120'000;
// After a jump the rule lands past now within a few steps (a weekdays rule at most three days, a
// monthly one within two months); this many means the clock or the zone rules are not sane.
constexpr int kMaxStepsAfterJump = 64;

std::optional<std::tm> localTm(std::int64_t t) {
    std::tm tm{};
    if (!localTimeOf(t, tm)) return std::nullopt;
    return tm;
}

// mktime with daylight saving left to the system. mktime's failure value -1 is also the valid second
// before 1970 UTC: a -1 counts only when that second really has these fields.
std::optional<std::int64_t> timeOfTm(std::tm tm) {
    tm.tm_isdst = -1;
    std::tm normalized = tm;
    const std::time_t result = std::mktime(&normalized);
    if (result == static_cast<std::time_t>(-1)) {
        const std::optional<std::tm> check = localTm(-1);
        if (!check || check->tm_year != normalized.tm_year || check->tm_yday != normalized.tm_yday ||
            check->tm_hour != normalized.tm_hour || check->tm_min != normalized.tm_min ||
            check->tm_sec != normalized.tm_sec) {
            return std::nullopt;
        }
    }
    return static_cast<std::int64_t>(result);
}

// The same wall-clock time `days` local days later (days fits an int: callers bound it).
std::optional<std::int64_t> addLocalDays(std::int64_t t, std::int64_t days) {
    std::optional<std::tm> tm = localTm(t);
    if (!tm) return std::nullopt;
    tm->tm_mday += static_cast<int>(days);
    return timeOfTm(*tm);
}

std::optional<std::int64_t> addLocalMonths(std::int64_t t, std::int64_t months) {
    std::optional<std::tm> tm = localTm(t);
    if (!tm) return std::nullopt;
    const std::int64_t month = tm->tm_mon + months;
    tm->tm_year += static_cast<int>(month / 12);
    tm->tm_mon = static_cast<int>(month % 12);
    return timeOfTm(*tm);
}

bool weekdayMatches(int repeat, int wday) {
    const bool weekend = wday == 0 || wday == 6;
    return repeat == static_cast<int>(ScheduleRepeat::Weekends) ? weekend : !weekend;
}

// The next local day at the same time whose weekday the rule wants (at most a week on).
std::optional<std::int64_t> nextMatchingDay(std::int64_t t, int repeat) {
    std::optional<std::int64_t> day = t;
    for (int i = 0; i < 7; ++i) {
        day = addLocalDays(*day, 1);
        if (!day) return std::nullopt;
        const std::optional<std::tm> tm = localTm(*day);
        if (!tm) return std::nullopt;
        if (weekdayMatches(repeat, tm->tm_wday)) return day;
    }
    return std::nullopt;
}

bool isDayRule(int repeat) {
    return repeat >= static_cast<int>(ScheduleRepeat::Daily) &&
           repeat <= static_cast<int>(ScheduleRepeat::Weekends);
}

// Moves `from` (a result of the rule, not later than now) close to now without changing where the
// rule would lead: whole local days (whole weeks for weekly) up to a day before now; whole months for
// monthly once the day of the month can no longer overflow. Nothing when the distance is absurd.
std::optional<std::int64_t> jumpTowards(std::int64_t from, int repeat, std::int64_t now) {
    if (isDayRule(repeat)) {
        std::int64_t days = (now - from) / kSecondsPerDay - 1;
        if (repeat == static_cast<int>(ScheduleRepeat::Weekly)) days = days / 7 * 7;
        if (days > kMaxJumpDays) return std::nullopt;
        return days > 0 ? addLocalDays(from, days) : from;
    }
    // Monthly: single steps while the day is past 28 (it overflows at the next short month, at most a
    // year on), then the rest at once.
    std::int64_t at = from;
    for (int i = 0; i < 13; ++i) {
        const std::optional<std::tm> tm = localTm(at);
        if (!tm) return std::nullopt;
        if (tm->tm_mday <= 28) break;
        const std::optional<std::int64_t> next = addLocalMonths(at, 1);
        if (!next) return std::nullopt;
        if (*next > now) return next;
        at = *next;
    }
    const std::optional<std::tm> a = localTm(at);
    const std::optional<std::tm> n = localTm(now);
    if (!a || !n) return std::nullopt;
    const std::int64_t months =
        (static_cast<std::int64_t>(n->tm_year) - a->tm_year) * 12 + (n->tm_mon - a->tm_mon) - 1;
    if (months > kMaxJumpMonths) return std::nullopt;
    return months > 0 ? addLocalMonths(at, months) : at;
}

}  // namespace

std::optional<LocalDateTime> localDateTimeOf(std::int64_t t) {
    const std::optional<std::tm> tm = localTm(t);
    if (!tm) return std::nullopt;
    return LocalDateTime{tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday, tm->tm_hour, tm->tm_min};
}

std::optional<std::int64_t> timeOfLocal(const LocalDateTime& local) {
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    return timeOfTm(tm);
}

std::optional<std::int64_t> nextScheduledTime(std::int64_t t, int repeat) {
    switch (static_cast<ScheduleRepeat>(repeat)) {
        case ScheduleRepeat::Daily:
            return addLocalDays(t, 1);
        case ScheduleRepeat::Weekly:
            return addLocalDays(t, 7);
        case ScheduleRepeat::Weekdays:
        case ScheduleRepeat::Weekends:
            return nextMatchingDay(t, repeat);
        case ScheduleRepeat::Monthly:
            return addLocalMonths(t, 1);
        case ScheduleRepeat::Once:
            break;
    }
    return t;
}

NextRun nextRunAfter(std::int64_t t, int repeat, std::int64_t now) {
    if (repeat == static_cast<int>(ScheduleRepeat::Once)) return {NextRun::Kind::Disable, t};
    if (!isDayRule(repeat) && repeat != static_cast<int>(ScheduleRepeat::Monthly))
        return {NextRun::Kind::Time, t};
    const NextRun broken{NextRun::Kind::Broken, t};
    std::optional<std::int64_t> next = nextScheduledTime(t, repeat);
    if (!next) return broken;
    if (*next > now) return {NextRun::Kind::Time, *next};
    next = jumpTowards(*next, repeat, now);
    for (int i = 0; next && *next <= now && i < kMaxStepsAfterJump; ++i)
        next = nextScheduledTime(*next, repeat);
    if (!next || *next <= now) return broken;
    return {NextRun::Kind::Time, *next};
}

}  // namespace lirevo

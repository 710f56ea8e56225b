#pragma once
// Runs a test in Paris time (daylight saving from the last Sunday of March to the last Sunday of
// October), putting the process's TZ back afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "scheduler/schedule_rules.h"

namespace lirevo::test {

class ParisTime {
  public:
    ParisTime() {
        const char* tz = ::getenv("TZ");
        m_had = tz != nullptr;
        if (m_had) m_old = tz;
        ::setenv("TZ", "Europe/Paris", 1);
        ::tzset();
    }
    ~ParisTime() {
        if (m_had) {
            ::setenv("TZ", m_old.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ParisTime(const ParisTime&) = delete;
    ParisTime& operator=(const ParisTime&) = delete;

  private:
    std::string m_old;
    bool m_had = false;
};

// A Paris local date and time as seconds since 1970 (seconds 0).
inline std::int64_t paris(int year, int month, int day, int hour, int minute) {
    const auto t = timeOfLocal({year, month, day, hour, minute});
    EXPECT_TRUE(t.has_value());
    return t.value_or(0);
}

inline std::string localText(std::int64_t t) {
    const auto l = localDateTimeOf(t);
    if (!l) return "(none)";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d", l->year, l->month, l->day, l->hour,
                  l->minute);
    return buffer;
}

}  // namespace lirevo::test

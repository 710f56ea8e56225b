#pragma once
// Broken-down local time for texts shown to the user. Any thread; the system's time-zone rules decide
// daylight saving.

#include <cstdint>
#include <ctime>
#include <string>

namespace lirevo {

// False when the time cannot be represented (out of range for the platform).
bool localTimeOf(std::int64_t secondsSinceEpoch, std::tm& out);

// strftime of the local time with pattern; "" when the time cannot be represented.
std::string formatLocalTime(std::int64_t secondsSinceEpoch, const char* pattern);

}  // namespace lirevo

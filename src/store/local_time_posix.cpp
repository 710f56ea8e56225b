/*
 * Turns epoch seconds into local broken-down time and formats it, refusing values time_t cannot
 * hold.
 */
#include <time.h>

#include <limits>

#include "store/local_time.h"

namespace lirevo {

bool localTimeOf(std::int64_t secondsSinceEpoch, std::tm& out) {
    // Checked before the cast, so a value time_t cannot hold is refused rather than narrowed.
    if (secondsSinceEpoch < std::numeric_limits<time_t>::min() ||
        secondsSinceEpoch > std::numeric_limits<time_t>::max()) {
        return false;
    }
    const time_t t = static_cast<time_t>(secondsSinceEpoch);
    return ::localtime_r(&t, &out) != nullptr;  // reentrant: the store is not the only reader of TZ
}

std::string formatLocalTime(std::int64_t secondsSinceEpoch, const char* pattern) {
    std::tm local{};
    if (!localTimeOf(secondsSinceEpoch, local)) return {};
    char buffer[128];
    // strftime returns 0 when the result does not fit in 128 bytes, so an over-long result gives
    // "".
    const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
    return std::string(buffer, n);
}

}  // namespace lirevo

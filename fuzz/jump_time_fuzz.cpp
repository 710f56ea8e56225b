// What the user types into Jump to Time: the input is the text of the box. An accepted time is a
// finite count of seconds in range, and the clock text we show for it reads back as its whole seconds.

#include <cmath>

#include "engine/seek_units.h"
#include "fuzz_check.h"

using namespace lirevo;
using lirevo::fuzz::fuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto seconds = parseJumpTime(fuzz::bytesOf(data, size));
    if (!seconds) return 0;
    fuzzCheck(std::isfinite(*seconds) && *seconds >= 0 && *seconds <= 9.0e15, "a jump time is in range");
    const std::string clock = formatClock(*seconds);
    const auto again = parseJumpTime(clock);
    fuzzCheck(again && *again == std::floor(*seconds), "the clock text of a time reads back as its seconds");
    return 0;
}

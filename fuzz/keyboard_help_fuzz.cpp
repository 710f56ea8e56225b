// Keyboard help describes whatever key the system reports: the input gives the virtual key (4 bytes,
// little-endian), the scan code (2 bytes, signed), the modifiers (1 byte) and the rest is the name
// the keyboard layout prints on the key.

#include "app/command_registry.h"
#include "app/commands.h"
#include "app/keyboard_help.h"
#include "common/text.h"
#include "fuzz_check.h"

using namespace lirevo;
using lirevo::fuzz::fuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 7) return 0;
    KeyPress key;
    key.vk = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
             static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    key.scanCode = static_cast<std::int16_t>(data[4] | data[5] << 8);
    key.ctrl = (data[6] & 1) != 0;
    key.shift = (data[6] & 2) != 0;
    key.alt = (data[6] & 4) != 0;
    key.layoutName = std::string(fuzz::bytesOf(data + 7, size - 7));

    // The window's own rows, without handlers (no module needs a player).
    static const CommandRegistry commands = [] {
        CommandRegistry r;
        addWindowRows(r);
        return r;
    }();
    const TranslateFn translate = [](std::string_view text) { return std::string(text); };
    const std::string spoken = describeKey(commands, key, translate);
    fuzzCheck(spoken.empty() || spoken.find(" : ") != std::string::npos,
              "a description reads 'key : action'");
    (void)keyNameForScanCode(key.scanCode, (data[6] & 8) != 0);
    (void)keyNameForVirtualKey(key.vk);
    return 0;
}

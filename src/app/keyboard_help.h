#pragma once
// Keyboard help: what a key press would do, as the sentence spoken in keyboard-help mode
// ("B : Next track", "Ctrl+Shift+Q : no action assigned"). Pure logic over the registered command rows.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lirevo {

class CommandRegistry;

struct KeyPress {
    std::uint32_t vk = 0;  // Windows virtual key number (see commands.h)
    int scanCode = 0;      // PC set-1 scan code of the physical key, 0 when unknown
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    // What the user's keyboard layout prints on this key ("Q" on the US A position of a French
    // keyboard); empty to use the US name of the position.
    std::string layoutName;
};

using TranslateFn = std::function<std::string(std::string_view)>;

// The spoken description, or "" for a lone modifier or lock key (nothing is spoken for those). The
// command is the one the key would run: the first registered row holding it.
std::string describeKey(const CommandRegistry& commands, const KeyPress& key, const TranslateFn& translate);

// US names of keys as the Windows key-name function gives them ("Space", "Page Up", "Num 7", "F12").
std::string keyNameForScanCode(int scanCode, bool extended);
std::string keyNameForVirtualKey(std::uint32_t vk);

}  // namespace lirevo

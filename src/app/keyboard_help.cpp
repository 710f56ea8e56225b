/*
 * Builds the sentence keyboard help speaks for a key press: the key's name, then the help text of
 * the command it runs or "no action assigned". Names come from the US layout by position. A
 * virtual key is first turned into a PC set-1 scan code by scanForVirtualKey, and the scan code
 * into a name from kScanNames. The extended flag picks the navigation-block name over the keypad
 * one. describeKey asks the registry for a command by scan code first, for a key without
 * modifiers, and by accelerator second.
 */
#include "app/keyboard_help.h"

#include <array>

#include "app/command_registry.h"
#include "app/commands.h"

namespace lirevo {
namespace {

// One key position of the US layout with the name keyboard help speaks for it.
struct ScanName {
    int scan;
    std::string_view name;
    std::string_view extendedName;  // the name with the extended-key flag, where it differs
};

// Scan codes 84 to 86 have no entry, so looking them up gives an empty name. Example: scan 72 is
// "Num 8", or "Up" with the extended flag.
constexpr std::array<ScanName, 85> kScanNames = {{
    {1, "Esc", ""},
    {2, "1", ""},
    {3, "2", ""},
    {4, "3", ""},
    {5, "4", ""},
    {6, "5", ""},
    {7, "6", ""},
    {8, "7", ""},
    {9, "8", ""},
    {10, "9", ""},
    {11, "0", ""},
    {12, "-", ""},
    {13, "=", ""},
    {14, "Backspace", ""},
    {15, "Tab", ""},
    {16, "Q", ""},
    {17, "W", ""},
    {18, "E", ""},
    {19, "R", ""},
    {20, "T", ""},
    {21, "Y", ""},
    {22, "U", ""},
    {23, "I", ""},
    {24, "O", ""},
    {25, "P", ""},
    {26, "[", ""},
    {27, "]", ""},
    {28, "Enter", "Num Enter"},
    {29, "Ctrl", "Right Ctrl"},
    {30, "A", ""},
    {31, "S", ""},
    {32, "D", ""},
    {33, "F", ""},
    {34, "G", ""},
    {35, "H", ""},
    {36, "J", ""},
    {37, "K", ""},
    {38, "L", ""},
    {39, ";", ""},
    {40, "'", ""},
    {41, "`", ""},
    {42, "Shift", ""},
    {43, "\\", ""},
    {44, "Z", ""},
    {45, "X", ""},
    {46, "C", ""},
    {47, "V", ""},
    {48, "B", ""},
    {49, "N", ""},
    {50, "M", ""},
    {51, ",", ""},
    {52, ".", ""},
    {53, "/", "Num /"},
    {54, "Right Shift", ""},
    {55, "Num *", ""},
    {56, "Alt", "Right Alt"},
    {57, "Space", ""},
    {58, "Caps Lock", ""},
    {59, "F1", ""},
    {60, "F2", ""},
    {61, "F3", ""},
    {62, "F4", ""},
    {63, "F5", ""},
    {64, "F6", ""},
    {65, "F7", ""},
    {66, "F8", ""},
    {67, "F9", ""},
    {68, "F10", ""},
    {69, "Pause", "Num Lock"},
    {70, "Scroll Lock", ""},
    {71, "Num 7", "Home"},
    {72, "Num 8", "Up"},
    {73, "Num 9", "Page Up"},
    {74, "Num -", ""},
    {75, "Num 4", "Left"},
    {76, "Num 5", ""},
    {77, "Num 6", "Right"},
    {78, "Num +", ""},
    {79, "Num 1", "End"},
    {80, "Num 2", "Down"},
    {81, "Num 3", "Page Down"},
    {82, "Num 0", "Insert"},
    {83, "Num Del", "Delete"},
    {87, "F11", ""},
    {88, "F12", ""},
}};

// A virtual key and the US key position that produces it. Two keys can share a position, as Delete
// and Decimal share 83; the extended flag then names them "Delete" and "Num Del".
struct VkScan {
    std::uint32_t vk;
    int scan;
};

// The US layout's answer to "which key position makes this virtual key".
constexpr std::array<VkScan, 40> kVkScans = {{
    {vk::Escape, 1},
    {vk::OemMinus, 12},
    {vk::OemPlus, 13},
    {vk::Back, 14},
    {vk::Tab, 15},
    {vk::OemOpenBracket, 26},
    {vk::OemCloseBracket, 27},
    {vk::Return, 28},
    {vk::Control, 29},
    {vk::OemSemicolon, 39},
    {vk::OemQuote, 40},
    {vk::OemTilde, 41},
    {vk::Shift, 42},
    {vk::OemBackslash, 43},
    {vk::OemComma, 51},
    {vk::OemPeriod, 52},
    {vk::OemSlash, 53},
    {vk::Multiply, 55},
    {vk::Menu, 56},
    {vk::Space, 57},
    {vk::Capital, 58},
    {vk::Pause, 69},
    {vk::NumLock, 69},
    {vk::Scroll, 70},
    {vk::Home, 71},
    {vk::Up, 72},
    {vk::Prior, 73},
    {vk::Subtract, 74},
    {vk::Left, 75},
    {vk::Right, 77},
    {vk::Add, 78},
    {vk::End, 79},
    {vk::Down, 80},
    {vk::Next, 81},
    {vk::Insert, 82},
    {vk::Delete, 83},
    {vk::Decimal, 83},
    {vk::F11, 87},
    {vk::F12, 88},
    {vk::LShift, 42},
}};

// Letters use the US position table: 'A' gives kLetters[0] = 30 and 'B' gives 48, the entries
// named A and B in kScanNames. Digits, F1 to F10 and the keypad digits are computed or tabled. Any
// other key is searched in kVkScans, and 0 means no position.
int scanForVirtualKey(std::uint32_t key) {
    if (key >= 'A' && key <= 'Z') {
        static constexpr int kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
        return kLetters[key - 'A'];
    }
    if (key >= '1' && key <= '9') return static_cast<int>(key - '1') + 2;
    if (key == '0') return 11;
    // F1 to F10 are the consecutive scans 59 to 68; F11 and F12 sit at 87 and 88 and come from
    // kVkScans instead.
    if (key >= vk::F1 && key < vk::F11) return static_cast<int>(key - vk::F1) + 59;
    if (key >= vk::Numpad0 && key <= vk::Numpad0 + 9) {
        // Keypad digits by position: Numpad0 gives 82, Numpad7 gives 71.
        static constexpr int kPad[10] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
        return kPad[key - vk::Numpad0];
    }
    for (const auto& e : kVkScans) {
        if (e.vk == key) return e.scan;
    }
    return 0;
}

// Keys that only modify others, in both their generic and left/right forms; describeKey says
// nothing for them.
bool isModifierOrLock(std::uint32_t key) {
    switch (key) {
        case vk::Shift:
        case vk::Control:
        case vk::Menu:
        case vk::Capital:
        case vk::LWin:
        case vk::RWin:
        case vk::NumLock:
        case vk::Scroll:
        case vk::LShift:
        case vk::RShift:
        case vk::LControl:
        case vk::RControl:
        case vk::LMenu:
        case vk::RMenu:
            return true;
        default:
            return false;
    }
}

// Page Up to Down arrow, Insert and Delete are the extended keys of the navigation block.
bool isExtendedNavigationKey(std::uint32_t key) {
    return (key >= vk::Prior && key <= vk::Down) || key == vk::Insert || key == vk::Delete;
}

}  // namespace

// A scan code not in the table, 0 included, gives an empty name, which lets callers fall back to
// another source.
std::string keyNameForScanCode(int scanCode, bool extended) {
    for (const auto& e : kScanNames) {
        if (e.scan != scanCode) continue;
        return std::string(extended && !e.extendedName.empty() ? e.extendedName : e.name);
    }
    return {};
}

std::string keyNameForVirtualKey(std::uint32_t key) {
    // F13 to F24 have no position in the table and are named by number: vk::F1 + 12 gives "F13".
    if (key >= vk::F1 + 12 && key <= vk::F24) return "F" + std::to_string(key - vk::F1 + 1);
    // Divide maps to scan 53 and is not a navigation key, so without this line it would be named
    // "/".
    if (key == vk::Divide) return "Num /";
    // Navigation keys pass the extended flag so they are named as themselves: vk::Up goes to scan
    // 72 and is spoken "Up", not "Num 8".
    return keyNameForScanCode(scanForVirtualKey(key), isExtendedNavigationKey(key));
}

std::string describeKey(const CommandRegistry& commands, const KeyPress& key, const TranslateFn& translate) {
    // A modifier or lock key pressed alone gets no sentence at all.
    if (isModifierOrLock(key.vk)) return {};

    std::string prefix;
    if (key.ctrl) prefix += translate("KEY_MOD_CTRL") + "+";
    if (key.shift) prefix += translate("KEY_MOD_SHIFT") + "+";
    if (key.alt) prefix += translate("KEY_MOD_ALT") + "+";

    const bool plain = !key.ctrl && !key.shift && !key.alt;
    // Without modifiers, a command found by scan code wins. Its name is the layout's letter, else
    // the US position name, else the virtual-key name. So the key at the US A position on a French
    // layout is spoken "Q".
    if (plain) {
        if (const CommandRow* row = commands.row(commands.commandForScanCode(key.scanCode))) {
            std::string name = key.layoutName;
            if (name.empty()) name = keyNameForScanCode(key.scanCode, false);
            if (name.empty()) name = keyNameForVirtualKey(key.vk);
            return name + " : " + translate(row->help);
        }
    }

    // Otherwise the accelerator table is asked. The prefix keeps the order Ctrl, Shift, Alt with
    // the modifier words translated, giving for example "Ctrl+Shift+Left : " followed by the help.
    std::string name = key.layoutName;
    if (name.empty()) name = keyNameForVirtualKey(key.vk);
    if (const CommandRow* row =
            commands.row(commands.commandForAccelerator(key.vk, key.ctrl, key.shift, key.alt))) {
        return prefix + name + " : " + translate(row->help);
    }
    // A key with no command still gets a name, falling back to its position name and finally to
    // "?".
    if (name.empty()) name = keyNameForScanCode(key.scanCode, false);
    if (name.empty()) name = "?";
    return prefix + name + " : " + translate("no action assigned");
}

}  // namespace lirevo

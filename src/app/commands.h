#pragma once
// Command identifiers and the tables that reach them: the menu bar, the accelerator keys (by virtual
// key), the letter keys (by physical position) and the descriptions keyboard help speaks. Every user
// action, whatever its source (menu, key, tray, global hotkey, worker thread), arrives as one of these
// numbers. Texts are English source texts; they are translated where they are shown or spoken.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/command_ids.h"

namespace lirevo {

// Virtual key codes as Windows numbers them: the tables below and keyboard help speak in these, and
// the window maps toolkit key codes onto them in one place.
namespace vk {
inline constexpr std::uint32_t Back = 0x08, Tab = 0x09, Return = 0x0D, Shift = 0x10, Control = 0x11,
                               Menu = 0x12, Pause = 0x13, Capital = 0x14, Escape = 0x1B, Space = 0x20,
                               Prior = 0x21, Next = 0x22, End = 0x23, Home = 0x24, Left = 0x25, Up = 0x26,
                               Right = 0x27, Down = 0x28, Insert = 0x2D, Delete = 0x2E, LWin = 0x5B,
                               RWin = 0x5C, Apps = 0x5D, Numpad0 = 0x60, Multiply = 0x6A, Add = 0x6B,
                               Subtract = 0x6D, Decimal = 0x6E, Divide = 0x6F, F1 = 0x70, F11 = 0x7A,
                               F12 = 0x7B, F24 = 0x87, NumLock = 0x90, Scroll = 0x91, LShift = 0xA0,
                               RShift = 0xA1, LControl = 0xA2, RControl = 0xA3, LMenu = 0xA4, RMenu = 0xA5,
                               OemSemicolon = 0xBA, OemPlus = 0xBB, OemComma = 0xBC, OemMinus = 0xBD,
                               OemPeriod = 0xBE, OemSlash = 0xBF, OemTilde = 0xC0, OemOpenBracket = 0xDB,
                               OemBackslash = 0xDC, OemCloseBracket = 0xDD, OemQuote = 0xDE;
}  // namespace vk

struct AcceleratorKey {
    std::uint32_t vk;
    bool ctrl;
    bool shift;
    bool alt;
    CommandId command;
    std::string_view help;  // keyboard-help description
};

struct LetterKey {
    int scanCode;  // PC set-1 scan code: the physical position, whatever the layout prints on it
    std::string_view usName;
    CommandId command;
    std::string_view help;
};

struct MenuEntry {
    enum class Kind { Item, Separator, Submenu, End };
    Kind kind;
    CommandId id;           // items only
    std::string_view text;  // items and submenus
};

struct MenuDef {
    std::string_view title;
    std::span<const MenuEntry> entries;  // a Submenu entry is followed by its entries and an End
};

// The accelerator table in its order: the first entry that matches a key wins.
std::span<const AcceleratorKey> acceleratorKeys();
std::span<const LetterKey> letterKeys();
std::span<const MenuDef> menuBar();

// The command an accelerator key gives, or 0.
CommandId commandForAccelerator(std::uint32_t vk, bool ctrl, bool shift, bool alt);
// The command of the letter key at this physical position, or 0.
CommandId commandForScanCode(int scanCode);

// What a command is called where the user meets it: its keyboard-help text, else its menu text without
// the access key, the shortcut and the ellipsis; "" for a number no table knows.
std::string commandName(CommandId id);

}  // namespace lirevo

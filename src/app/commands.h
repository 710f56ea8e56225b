#pragma once
// What a command looks like where the user meets it: its menu place and text, its key and the sentence
// keyboard help speaks. Each feature module registers the rows of its own commands with its handlers
// (app/command_registry.h); the window registers its own rows and those of commands no module carries
// out yet, and builds the menu bar, the key table and keyboard help from what was registered. Texts
// are English source texts; they are translated where they are shown or spoken.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_ids.h"

namespace lirevo {

class CommandRegistry;

// Virtual key codes as Windows numbers them: the rows and keyboard help speak in these, and the window
// maps toolkit key codes onto them in one place.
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

// The key that runs a command: a virtual key with modifiers, or a letter key found by its physical
// position (the key at the US B position is Next on every layout), which only acts without modifiers.
struct CommandKey {
    enum class Kind : std::uint8_t { None, Accelerator, Letter };
    Kind kind = Kind::None;
    std::uint32_t vk = 0;  // Accelerator
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    int scanCode = 0;         // Letter: PC set-1 scan code
    std::string_view usName;  // Letter: what the US layout prints on that key
};

constexpr CommandKey plainKey(std::uint32_t key) {
    return {CommandKey::Kind::Accelerator, key, false, false, false, 0, {}};
}
constexpr CommandKey ctrlKey(std::uint32_t key) {
    return {CommandKey::Kind::Accelerator, key, true, false, false, 0, {}};
}
constexpr CommandKey shiftKey(std::uint32_t key) {
    return {CommandKey::Kind::Accelerator, key, false, true, false, 0, {}};
}
constexpr CommandKey ctrlShiftKey(std::uint32_t key) {
    return {CommandKey::Kind::Accelerator, key, true, true, false, 0, {}};
}
constexpr CommandKey letterKey(int scanCode, std::string_view usName) {
    return {CommandKey::Kind::Letter, 0, false, false, false, scanCode, usName};
}

enum class Menu : std::uint8_t { None, File, Playback, Video, Help };
inline constexpr Menu kMenuBar[] = {Menu::File, Menu::Playback, Menu::Video, Menu::Help};
std::string_view menuTitle(Menu menu);  // "&File"

enum class MenuItemKind : std::uint8_t { Normal, Check, Submenu };

// One command as the user meets it. A row with a menu place is an item of that menu; a row with a
// key is in the key table and keyboard help. Rows are written with designated initialisers, so a row
// names only what it has.
struct CommandRow {
    CommandId id = 0;
    // What keyboard help says for the key, and what "... is not available yet" calls the command;
    // "" to use the menu text.
    std::string_view help;
    CommandKey key;
    Menu menu = Menu::None;
    // The place in the menu, smaller first; each hundred is a group, set off by a separator.
    int order = 0;
    std::string_view label;     // with its access key: "&Open..."; unique within its menu
    std::string_view shortcut;  // the key as the menu shows it ("Ctrl+O"), "" for none
    MenuItemKind kind = MenuItemKind::Normal;
};

// The menu item's text as the toolkit and the text tables take it: "&Open...\tCtrl+O".
std::string menuItemText(const CommandRow& row);
// A menu text without the access-key marks, the shortcut and the ellipsis: "Open".
std::string plainMenuText(std::string_view text);
// The access key of a menu text, lower-cased where it is an ASCII letter ("" for none). "&&" is a '&'.
std::string accessKey(std::string_view text);

// The items of one menu, in their order.
std::vector<const CommandRow*> menuRows(std::span<const CommandRow> rows, Menu menu);

// The window's own rows: closing, the tray, keyboard help, the documents, the formats report and the
// Recent Files submenu. The window adds their handlers.
void addWindowRows(CommandRegistry& registry);

}  // namespace lirevo

/*
 * Holds the window's own command rows and turns rows into what menus show. It gives a menu's
 * title, an item's text with its shortcut after a tab, the plain text spoken or shown in help, the
 * access key, and the rows of one menu sorted by place. Labels mark the access key with '&' before
 * it and write a literal ampersand as "&&".
 */
#include "app/commands.h"

#include <algorithm>
#include <cctype>

#include "app/command_registry.h"

namespace lirevo {
namespace {

// Menu places: File 1xx the ways to open, 2xx Recent Files, 3xx the window; the other menus one group.
constexpr CommandRow kWindowRows[] = {
    {.id = 0, .menu = Menu::File, .order = 200, .label = "Re&cent Files", .kind = MenuItemKind::Submenu},
    {.id = cmd::HideToTray,
     .help = "Hide to tray",
     .key = ctrlKey('H'),
     .menu = Menu::File,
     .order = 300,
     .label = "H&ide to Tray",
     .shortcut = "Ctrl+H"},
    // Alt+F4 belongs to the window manager: it closes the window, which runs the same steps.
    {.id = cmd::Exit, .menu = Menu::File, .order = 320, .label = "E&xit", .shortcut = "Alt+F4"},
    {.id = cmd::KeyboardHelp, .help = "Toggle keyboard help", .key = plainKey(vk::F12)},
    {.id = cmd::Manual,
     .help = "Open manual",
     .key = plainKey(vk::F1),
     .menu = Menu::Help,
     .order = 100,
     .label = "&Manual",
     .shortcut = "F1"},
    {.id = cmd::Readme, .menu = Menu::Help, .order = 110, .label = "&Readme"},
    {.id = cmd::AudioFormats, .menu = Menu::Help, .order = 130, .label = "&Audio formats..."},
};

}  // namespace

std::string_view menuTitle(Menu menu) {
    switch (menu) {
        case Menu::File:
            return "&File";
        case Menu::Playback:
            return "&Playback";
        case Menu::Video:
            return "&Video";
        case Menu::Help:
            return "&Help";
        case Menu::None:
            break;
    }
    // Menu::None, or any value outside the enum, gives an empty title.
    return {};
}

std::string menuItemText(const CommandRow& row) {
    std::string text(row.label);
    // A label "&Play" with shortcut "Ctrl+P" gives "&Play\tCtrl+P"; without a shortcut the label
    // stands alone.
    if (!row.shortcut.empty()) {
        text += '\t';
        text += row.shortcut;
    }
    return text;
}

std::string plainMenuText(std::string_view text) {
    // A label without a tab is kept whole; "&Audio formats...\tF5" becomes "&Audio formats", then
    // "Audio formats" below.
    text = text.substr(0, text.find('\t'));
    if (text.ends_with("...")) text.remove_suffix(3);
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone '&' at the very end is kept as it is.
        if (text[i] == '&' && i + 1 < text.size()) ++i;  // "&&" stands for one '&'
        plain += text[i];
    }
    return plain;
}

std::string accessKey(std::string_view text) {
    text = text.substr(0, text.find('\t'));
    // Stopping one short of the end means a trailing '&' names no key; in "R&&D &Tools" the "&&"
    // is skipped and "t" is returned.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        const auto lead = static_cast<unsigned char>(text[i + 1]);
        // ASCII letters are lowercased; a multi-byte letter is returned as its bytes, not
        // lowercased.
        if (lead < 0x80) return std::string(1, static_cast<char>(std::tolower(lead)));
        // A UTF-8 letter: its lead byte and continuation bytes.
        std::size_t end = i + 2;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        return std::string(text.substr(i + 1, end - i - 1));
    }
    return {};
}

std::vector<const CommandRow*> menuRows(std::span<const CommandRow> rows, Menu menu) {
    std::vector<const CommandRow*> items;
    for (const CommandRow& row : rows) {
        // Menu::None yields an empty list even though rows without a menu carry it.
        if (row.menu == menu && menu != Menu::None) items.push_back(&row);
    }
    // A stable sort keeps rows with equal order in registration order.
    std::stable_sort(items.begin(), items.end(),
                     [](const CommandRow* a, const CommandRow* b) { return a->order < b->order; });
    return items;
}

void addWindowRows(CommandRegistry& registry) {
    // Through addRow, so a module that later registers one of these ids replaces the row and moves
    // it to the end.
    for (const CommandRow& row : kWindowRows) registry.addRow(row);
}

}  // namespace lirevo

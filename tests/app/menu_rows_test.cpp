// The menus and keys as the modules register them: access keys, shown shortcuts, and a module's row
// taking the place of another for the same command.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "app/command_registry.h"
#include "app/commands.h"
#include "app/keyboard_help.h"
#include "program_commands.h"
#include "settings/localization.h"

namespace lirevo {
namespace {

const CommandRegistry& commands() {
    static const ProgramCommands program;
    return program.registry();
}

// Alt+letter must land on one item: within the menu bar and within each menu, as the window shows them
// in each language (the translation of "label<tab>shortcut", as the menus are translated).
TEST(MenuRows, AccessKeysAreUniqueWithinEachMenuInEveryLanguage) {
    buildTables();
    for (const char* language : {"en", "fr"}) {
        setLanguage(language);
        SCOPED_TRACE(language);
        std::vector<std::pair<std::string, std::vector<std::string>>> menus;  // name, its texts
        std::vector<std::string> titles;
        for (const Menu menu : kMenuBar) {
            const std::string title = Translate(menuTitle(menu));
            titles.push_back(title);
            std::vector<std::string> texts;
            for (const CommandRow* row : menuRows(commands().rows(), menu))
                texts.push_back(Translate(menuItemText(*row)));
            EXPECT_FALSE(texts.empty()) << title;
            menus.emplace_back(title, std::move(texts));
        }
        menus.emplace_back("the menu bar", titles);
        for (const auto& [menu, texts] : menus) {
            std::map<std::string, std::string> holder;  // access key -> the text that has it
            for (const std::string& text : texts) {
                const std::string key = accessKey(text);
                if (key.empty()) continue;
                const auto [it, inserted] = holder.emplace(key, text);
                EXPECT_TRUE(inserted)
                    << menu << ": \"" << text << "\" and \"" << it->second << "\" share &" << key;
            }
        }
    }
    setLanguage("en");
}

// What an item shows beside its label is a key that runs it (Alt+F4 is the window manager's).
TEST(MenuRows, ShownShortcutsRunTheirCommand) {
    for (const CommandRow& row : commands().rows()) {
        if (row.shortcut.empty() || row.key.kind == CommandKey::Kind::None) continue;
        SCOPED_TRACE(std::string(row.label));
        const CommandKey& k = row.key;
        if (k.kind == CommandKey::Kind::Letter) {
            EXPECT_EQ(row.shortcut, k.usName);
            EXPECT_EQ(commands().commandForScanCode(k.scanCode), row.id);
            continue;
        }
        std::string name;
        if (k.ctrl) name += "Ctrl+";
        if (k.shift) name += "Shift+";
        if (k.alt) name += "Alt+";
        name += keyNameForVirtualKey(k.vk);
        EXPECT_EQ(row.shortcut, name);
        EXPECT_EQ(commands().commandForAccelerator(k.vk, k.ctrl, k.shift, k.alt), row.id);
    }
}

// Two commands that run cannot share a key: the later one would never be reached.
TEST(MenuRows, NoTwoHandledCommandsShareAKey) {
    std::map<std::tuple<int, std::uint32_t, bool, bool, bool, int>, CommandId> owner;
    for (const CommandRow& row : commands().rows()) {
        const CommandKey& k = row.key;
        if (k.kind == CommandKey::Kind::None || !commands().handles(row.id)) continue;
        const auto [it, inserted] = owner.emplace(
            std::tuple{static_cast<int>(k.kind), k.vk, k.ctrl, k.shift, k.alt, k.scanCode}, row.id);
        EXPECT_TRUE(inserted) << row.id << " and " << it->second;
    }
}

// A module's row wins over a place kept for the same command: one row, its handler runs, its key and
// menu place are the module's.
TEST(MenuRows, AModuleTakesOverACommandStillToCome) {
    CommandRegistry registry;
    addWindowRows(registry);
    int ran = 0;
    registry.add({.id = cmd::Radio,
                  .help = "Radio",
                  .key = ctrlKey('R'),
                  .menu = Menu::File,
                  .order = 130,
                  .label = "&Radio...",
                  .shortcut = "Ctrl+R"},
                 [&ran](long) { ++ran; });
    registry.addRowIfAbsent(
        {.id = cmd::Radio, .key = ctrlKey('Q'), .menu = Menu::Help, .label = "Kept &place"});
    const auto rows = registry.rows();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const CommandRow& r) { return r.id == cmd::Radio; }),
              1);
    EXPECT_EQ(registry.commandForAccelerator('R', true, false, false), cmd::Radio);
    EXPECT_EQ(registry.commandForAccelerator('Q', true, false, false), 0);
    EXPECT_TRUE(registry.dispatch(cmd::Radio));
    EXPECT_EQ(ran, 1);
    // A row without a handler is not run: the window says it is not available yet, by this name.
    registry.addRow(
        {.id = cmd::AudioFormats, .help = "Audio formats", .menu = Menu::Help, .label = "&Audio formats..."});
    EXPECT_FALSE(registry.dispatch(cmd::AudioFormats));
    EXPECT_EQ(registry.commandName(cmd::AudioFormats), "Audio formats");
    EXPECT_EQ(registry.commandName(cmd::PresetSave), "");
}

}  // namespace
}  // namespace lirevo

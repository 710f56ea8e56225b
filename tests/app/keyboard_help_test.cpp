/*
 * Checks describeKey against the program's real command registry. A translator stands in for
 * localized text. One table-driven test covers single key presses; the other walks every
 * accelerator and letter row of the registry to confirm each key is described with its own help
 * text.
 */
#include "app/keyboard_help.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "app/commands.h"
#include "program_commands.h"

namespace lirevo {
namespace {

// Stands in for the translation tables: English except for the modifier names of the French interface.
TranslateFn translator(bool french) {
    // A key missing from the French table falls back to English and then to the key itself, so
    // untranslated help texts come out in English in both cases.
    return [french](std::string_view key) -> std::string {
        static const std::map<std::string_view, std::string> english = {
            {"KEY_MOD_CTRL", "Ctrl"}, {"KEY_MOD_SHIFT", "Shift"}, {"KEY_MOD_ALT", "Alt"}};
        static const std::map<std::string_view, std::string> frenchTexts = {
            {"KEY_MOD_CTRL", "Ctrl"},
            {"KEY_MOD_SHIFT", "Maj"},
            {"KEY_MOD_ALT", "Alt"},
            {"no action assigned", "aucune action"}};
        const auto& table = french ? frenchTexts : english;
        const auto it = table.find(key);
        if (it != table.end()) return it->second;
        if (french) {
            const auto en = english.find(key);
            if (en != english.end()) return en->second;
        }
        return std::string(key);
    };
}

const CommandRegistry& commands() {
    // One ProgramCommands instance is kept for all tests, so the returned registry reference stays
    // valid.
    static const ProgramCommands program;
    return program.registry();
}

TEST(KeyboardHelp, Descriptions) {
    // Each KeyPress gives the virtual key, scan code, Ctrl, Shift and Alt flags, then the label.
    // The letter cases show that letters match by scan code: scan 30 is the device menu whatever
    // label the key bears. An empty expected text marks a bare modifier or lock key, which gets no
    // description.
    struct Case {
        const char* what;
        KeyPress key;
        bool french;
        std::string expected;
    } cases[] = {
        {"letter key by position", {'B', 48, false, false, false, "B"}, false, "B : Next track"},
        {"US A position on a French keyboard",
         {'Q', 30, false, false, false, "Q"},
         false,
         "Q : Audio device menu"},
        {"the key labelled A in French is not the device menu",
         {'A', 16, false, false, false, "A"},
         false,
         "A : no action assigned"},
        {"punctuation letter key", {vk::OemComma, 51}, false, ", : Decrease seek unit"},
        {"unassigned combination",
         {'Q', 16, true, true, false, "Q"},
         false,
         "Ctrl+Shift+Q : no action assigned"},
        {"French modifier names", {'Q', 16, true, true, false, "Q"}, true, "Ctrl+Maj+Q : aucune action"},
        {"accelerator", {'O', 24, true, false, false, "O"}, false, "Ctrl+O : Open file"},
        {"accelerator with two modifiers",
         {'O', 24, true, true, false, "O"},
         false,
         "Ctrl+Shift+O : Add folder"},
        {"first entry of a shared key wins",
         {'T', 20, true, true, false, "T"},
         false,
         "Ctrl+Shift+T : Speak total duration"},
        {"Shift turns a letter key into nothing",
         {'B', 48, false, true, false, "B"},
         false,
         "Shift+B : no action assigned"},
        {"space", {vk::Space, 57}, false, "Space : Play/Pause"},
        {"arrow, extended name", {vk::Up, 72}, false, "Up : Increase current parameter"},
        {"Ctrl+arrow", {vk::Up, 72, true}, false, "Ctrl+Up : Volume up"},
        {"Page Down is extended", {vk::Next, 81}, false, "Page Down : no action assigned"},
        {"function key", {vk::F1, 59}, false, "F1 : Open manual"},
        {"digit", {'1', 2}, false, "1 : Speak title tag"},
        {"Shift+digit", {'0', 11, false, true}, false, "Shift+0 : Show filename in window"},
        {"Ctrl+minus", {vk::OemMinus, 12, true}, false, "Ctrl+- : Toggle Convolution Reverb"},
        {"Ctrl+comma", {vk::OemComma, 51, true}, false, "Ctrl+, : Options"},
        {"Alt never matches an accelerator",
         {'O', 24, true, false, true, "O"},
         false,
         "Ctrl+Alt+O : no action assigned"},
        {"unknown key", {0xE8, 0}, false, "? : no action assigned"},
        {"Shift alone", {vk::Shift, 42, false, true}, false, ""},
        {"Ctrl alone", {vk::Control, 29, true}, false, ""},
        {"Caps Lock", {vk::Capital, 58}, false, ""},
        {"left Windows key", {vk::LWin, 0}, false, ""},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE labels any failure with the case's name.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describeKey(commands(), c.key, translator(c.french)), c.expected);
    }
}

TEST(KeyboardHelp, EveryTableKeyIsDescribedWithItsOwnText) {
    // The help table is the accelerator table: 65 keys (Ctrl+Shift+T is Speak Total's alone, Cycle
    // Subtitles is reached from the menu), and the first entry of a shared key is what the key does,
    // so help must speak that entry's text.
    std::vector<CommandRow> acceleratorKeys, letterKeys;
    // Rows are split by key kind; the registry is expected to hold 65 accelerator rows and 17
    // letter rows.
    for (const CommandRow& row : commands().rows()) {
        if (row.key.kind == CommandKey::Kind::Accelerator) acceleratorKeys.push_back(row);
        if (row.key.kind == CommandKey::Kind::Letter) letterKeys.push_back(row);
    }
    EXPECT_EQ(acceleratorKeys.size(), 65u);
    std::set<std::tuple<std::uint32_t, bool, bool, bool>> seen;
    for (const auto& row : acceleratorKeys) {
        const CommandKey& a = row.key;
        // Only the first row for each (vk, ctrl, shift, alt) combination is checked. Later rows
        // sharing that key are skipped, since the key runs the first one.
        if (!seen.insert({a.vk, a.ctrl, a.shift, a.alt}).second) continue;
        SCOPED_TRACE(std::string(row.help));
        // The scan code is 0, so the description must come from the accelerator alone.
        const std::string text =
            describeKey(commands(), {a.vk, 0, a.ctrl, a.shift, a.alt}, translator(false));
        EXPECT_TRUE(text.ends_with(" : " + std::string(row.help))) << text;
        // The registry's own lookup must also return this row's id, which keeps help and dispatch
        // in step.
        EXPECT_EQ(commands().commandForAccelerator(a.vk, a.ctrl, a.shift, a.alt), row.id);
    }
    EXPECT_EQ(letterKeys.size(), 17u);
    for (const auto& row : letterKeys) {
        const CommandKey& l = row.key;
        // Letter keys are described from the scan code alone with vk 0 and named by their US
        // label, e.g. "B : Next track".
        EXPECT_EQ(commands().commandForScanCode(l.scanCode), row.id);
        EXPECT_EQ(describeKey(commands(), {0, l.scanCode}, translator(false)),
                  std::string(l.usName) + " : " + std::string(row.help));
    }
}

}  // namespace
}  // namespace lirevo

#pragma once
// System-wide hotkeys: the four media keys and the user's own combinations, each bound to one of 39
// actions that post a command to the window. Everything here is plain logic over the list; the key
// grabs themselves are in global_keys.h.
//
// The stored form stays in Windows terms so settings files move between systems unchanged: section
// [Hotkeys], `Enabled`, `Count`, "Hotkey<i>" = "<modifiers>,<virtual key>,<action>", modifiers as
// MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8 (the Super key, Mod4 on X11), keys as Windows
// virtual-key codes.
//
// Thread: UI thread (the list belongs to the hotkeys module).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_ids.h"

namespace lirevo {
class IniFile;
}

namespace lirevo::hotkeys {

inline constexpr unsigned kModAlt = 1, kModControl = 2, kModShift = 4, kModWin = 8;
inline constexpr unsigned kModAll = kModAlt | kModControl | kModShift | kModWin;

inline constexpr std::string_view kSection = "Hotkeys";

// Virtual keys the program itself names (the rest are in the key-name table of global_hotkeys.cpp).
namespace vk {
inline constexpr unsigned Back = 0x08, Tab = 0x09, Return = 0x0D, Escape = 0x1B, Space = 0x20, Delete = 0x2E,
                          Left = 0x25, F1 = 0x70, F5 = 0x74, F24 = 0x87, Numpad0 = 0x60, MediaNext = 0xB0,
                          MediaPrev = 0xB1, MediaStop = 0xB2, MediaPlayPause = 0xB3;
}  // namespace vk

struct Action {
    CommandId command;
    std::string_view name;  // shown as it is in every interface language
};
inline constexpr int kActionCount = 39;
extern const std::array<Action, kActionCount> kActions;

// The media keys, grabbed without modifiers under fixed ids, whatever `enabled` says.
struct MediaKey {
    int id;
    unsigned key;
    CommandId command;
};
inline constexpr std::array<MediaKey, 4> kMediaKeys{{
    {0x7F00, vk::MediaPlayPause, cmd::PlayPause},
    {0x7F01, vk::MediaStop, cmd::Stop},
    {0x7F02, vk::MediaPrev, cmd::Previous},
    {0x7F03, vk::MediaNext, cmd::Next},
}};

struct Hotkey {
    int id = 0;  // the grab's id for this run; never stored
    unsigned modifiers = 0;
    unsigned key = 0;
    int action = 0;  // index into kActions

    bool operator==(const Hotkey&) const = default;
};

struct HotkeyList {
    bool enabled = true;  // the user's entries are grabbed; the media keys do not depend on it
    std::vector<Hotkey> entries;
    int nextId = 1;  // only grows during the run, so an id never names two entries
};

// One combination to grab (or that was grabbed) under an id.
struct Grab {
    int id = 0;
    unsigned modifiers = 0;
    unsigned key = 0;

    bool operator==(const Grab&) const = default;
};

// Replaces the list with [Hotkeys]. Malformed entries and actions outside the table are skipped
// without a word; entries beyond `Count` are ignored.
void loadHotkeys(const IniFile& ini, HotkeyList& list);
// Writes `Enabled`, `Count` and the entries. Entries of a longer earlier list stay in the file;
// `Count` makes them ignored.
void saveHotkeys(IniFile& ini, const HotkeyList& list);

// One stored value, "%u,%u,%d": nullopt unless all three fields are numbers and the action is in the
// table. Text after the third field is ignored, as the Windows reader ignores it.
std::optional<Hotkey> parseHotkey(std::string_view value);

// "Ctrl+Alt+Shift+Win+<key>" (the modifiers present, in that order), the key named as Windows names
// it on a US keyboard ("P", "F5", "Page Up", "Num 5"), else "0x%02X".
std::string hotkeyText(unsigned modifiers, unsigned key);
// The key's name alone; "" for a key without one.
std::string keyName(unsigned key);
// A line of the Options list: "Ctrl+Shift+P - Toggle Shuffle".
std::string hotkeyLine(const Hotkey& entry);

// The command a grab id posts: the media keys by their fixed ids, other ids through their entry's
// action; nullopt for an id nothing holds.
std::optional<CommandId> hotkeyCommand(const HotkeyList& list, int id);

// What start-up grabs: the media keys, then the entries when the list is enabled.
std::vector<Grab> startGrabs(const HotkeyList& list);

// A key that types a character (letters, digits, punctuation, Space, the keypad's digits and
// operators, Tab, Enter, Backspace): with Shift alone as its modifier it would take that character
// from every program.
bool typesCharacter(unsigned key);

// Why the assign dialog refuses a combination.
enum class EntryProblem { Ok, NoKey, NoModifier };
EntryProblem checkEntry(unsigned modifiers, unsigned key);

// What an Options-tab operation asks of the grabs and the list box. The list itself has already
// changed; `save` says whether [Hotkeys] must be written.
struct Change {
    std::vector<int> release;      // ids to ungrab, first
    std::vector<Grab> grab;        // then these to grab
    std::optional<int> selection;  // the list line to select afterwards (-1: none); nullopt: as it was
    bool save = false;
};

// Appends the entry under the next id; it is grabbed only while the list is enabled.
Change addHotkey(HotkeyList& list, unsigned modifiers, unsigned key, int action);
// Replaces line `line`'s combination and action, keeping its id: the old grab is released and the new
// one taken only while the list is enabled. A line out of range changes nothing.
Change editHotkey(HotkeyList& list, int line, unsigned modifiers, unsigned key, int action);
// Removes line `line`; the line that moves into its place is selected, or the new last line when it
// was the last.
Change removeHotkey(HotkeyList& list, int line);
// The Enable check box: on grabs the entries, off releases them; the media keys stay either way.
Change setEnabled(HotkeyList& list, bool on);

}  // namespace lirevo::hotkeys

/*
 * Keeps the user's global hotkeys as a list of modifier, virtual-key and action entries. It
 * converts them to and from the Windows-style [Hotkeys] settings text, names them for the Options
 * list, and works out what each Options-tab edit asks of the key grabber. The edit functions
 * change the HotkeyList at once and return a Change: ids to release first, then Grabs to take.
 * Each entry gets a fresh id from nextId when it is loaded or added, and an edit keeps that id. So
 * a later release and hotkeyCommand both name the same grab.
 */
#include "hotkeys/global_hotkeys.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <type_traits>

#include "settings/ini_file.h"

namespace lirevo::hotkeys {

// The stored action number is an index into this table, so its order decides what every saved
// "Hotkey<i>" means. For example, 36 is "Toggle Shuffle".
const std::array<Action, kActionCount> kActions{{
    {cmd::PlayPause, "Play/Pause"},
    {cmd::Play, "Play"},
    {cmd::Pause, "Pause"},
    {cmd::Stop, "Stop"},
    {cmd::Previous, "Previous Track"},
    {cmd::Next, "Next Track"},
    {cmd::SeekBackward, "Seek Backward"},
    {cmd::SeekForward, "Seek Forward"},
    {cmd::SeekUnitDown, "Previous Seek Unit"},
    {cmd::SeekUnitUp, "Next Seek Unit"},
    {cmd::SpeakSeekUnit, "Speak Seek Unit"},
    {cmd::VolumeUp, "Volume Up"},
    {cmd::VolumeDown, "Volume Down"},
    {cmd::SpeakElapsed, "Speak Elapsed"},
    {cmd::SpeakRemaining, "Speak Remaining"},
    {cmd::SpeakTotal, "Speak Total"},
    {cmd::SpeakNowPlaying, "Speak Now Playing"},
    {cmd::PrevParam, "Previous Effect"},
    {cmd::NextParam, "Next Effect"},
    {cmd::ParamUp, "Increase Effect"},
    {cmd::ParamDown, "Decrease Effect"},
    {cmd::ToggleVolume, "Toggle Volume"},
    {cmd::TogglePitch, "Toggle Pitch"},
    {cmd::ToggleTempo, "Toggle Tempo"},
    {cmd::ToggleRate, "Toggle Rate"},
    {cmd::CycleReverb, "Toggle Reverb"},
    {cmd::ToggleEcho, "Toggle Echo"},
    {cmd::ToggleEq, "Toggle EQ"},
    {cmd::ToggleCompressor, "Toggle Compressor"},
    {cmd::ToggleStereoWidth, "Toggle Stereo Width"},
    {cmd::ToggleCenterCancel, "Toggle Center Cancel"},
    {cmd::ToggleConvolution, "Toggle Convolution Reverb"},
    {cmd::Toggle3DAudio, "Toggle 3D Audio"},
    {cmd::ToggleWindow, "Toggle Window"},
    {cmd::YouTube, "YouTube Search"},
    {cmd::ToggleRecording, "Toggle Recording"},
    {cmd::Shuffle, "Toggle Shuffle"},
    {cmd::DeviceMenu, "Audio Device Menu"},
    {cmd::Mute, "Toggle Mute"},
}};

namespace {

// The Windows names of keys on a US keyboard, for the keys that are neither letters, digits nor
// function keys. The arrows and the navigation block get their own names, not the keypad's.
struct KeyName {
    unsigned key;
    std::string_view name;
};
// keyName searches this table linearly. Letters, digits, F-keys and keypad digits are not listed
// here because they are computed from ranges. A key in neither place gets no name, and hotkeyText
// then shows its hex code.
constexpr KeyName kKeyNames[] = {
    {0x08, "Backspace"},
    {0x09, "Tab"},
    {0x0D, "Enter"},
    {0x13, "Pause"},
    {0x14, "Caps Lock"},
    {0x1B, "Esc"},
    {0x20, "Space"},
    {0x21, "Page Up"},
    {0x22, "Page Down"},
    {0x23, "End"},
    {0x24, "Home"},
    {0x25, "Left"},
    {0x26, "Up"},
    {0x27, "Right"},
    {0x28, "Down"},
    {0x2C, "Prnt Scrn"},
    {0x2D, "Insert"},
    {0x2E, "Delete"},
    {0x5B, "Left Windows"},
    {0x5C, "Right Windows"},
    {0x5D, "Application"},
    {0x6A, "Num *"},
    {0x6B, "Num +"},
    {0x6D, "Num -"},
    {0x6E, "Num Del"},
    {0x6F, "Num /"},
    {0x90, "Num Lock"},
    {0x91, "Scroll Lock"},
    {0xAD, "Mute"},
    {0xAE, "Volume Down"},
    {0xAF, "Volume Up"},
    {0xB0, "Next Track"},
    {0xB1, "Previous Track"},
    {0xB2, "Stop"},
    {0xB3, "Play/Pause"},
    {0xBA, ";"},
    {0xBB, "="},
    {0xBC, ","},
    {0xBD, "-"},
    {0xBE, "."},
    {0xBF, "/"},
    {0xC0, "`"},
    {0xDB, "["},
    {0xDC, "\\"},
    {0xDD, "]"},
    {0xDE, "'"},
};

constexpr bool isLetter(unsigned key) {
    return key >= 'A' && key <= 'Z';
}
constexpr bool isDigit(unsigned key) {
    return key >= '0' && key <= '9';
}
// Numpad0 is 0x60, so the keypad digits are 0x60 through 0x69.
constexpr bool isNumpadDigit(unsigned key) {
    return key >= vk::Numpad0 && key <= vk::Numpad0 + 9;
}

// One unsigned decimal field after optional blanks, as scanf's %u reads one (a sign is refused: it
// would wrap a negative value into a key code).
template <typename T>
bool readNumber(std::string_view& text, T& out) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // For a signed field a leading '+' is stepped over, because from_chars rejects it. For an
    // unsigned field any sign makes from_chars fail. A '-' on the signed action parses, and
    // parseHotkey's range check then rejects it.
    std::size_t skip = 0;
    if constexpr (std::is_signed_v<T>) {
        if (!text.empty() && text.front() == '+') skip = 1;
    }
    const char* begin = text.data() + skip;
    // from_chars fails when no digits follow or the value does not fit T. In both cases the whole
    // entry is refused.
    const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), out);
    if (ec != std::errc() || end == begin) return false;
    // The prefix is measured from text.data(), not begin, so a skipped '+' is consumed together
    // with the digits.
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

// Blanks are skipped only before a number, never before a comma. "4, 80,1" parses, but "4 ,80,1"
// fails here.
bool readComma(std::string_view& text) {
    if (text.empty() || text.front() != ',') return false;
    text.remove_prefix(1);
    return true;
}

Grab grabOf(const Hotkey& entry) {
    return {entry.id, entry.modifiers, entry.key};
}

// Index 3 gives the key "Hotkey3". Save writes entries under consecutive indexes starting at 0.
std::string hotkeyName(int index) {
    return "Hotkey" + std::to_string(index);
}

}  // namespace

// Worked example: "6,80,36" gives modifiers 6 (Control|Shift), key 0x50 ('P') and action 36. The
// id stays 0 for the caller to assign.
std::optional<Hotkey> parseHotkey(std::string_view value) {
    Hotkey entry;
    if (!readNumber(value, entry.modifiers) || !readComma(value) || !readNumber(value, entry.key) ||
        !readComma(value) || !readNumber(value, entry.action)) {
        return std::nullopt;
    }
    // kActionCount is 39, so -1 and 39 are both refused here.
    if (entry.action < 0 || entry.action >= kActionCount) return std::nullopt;
    return entry;
}

void loadHotkeys(const IniFile& ini, HotkeyList& list) {
    // Enabled defaults to true, and a missing Count reads as 0, which leaves the list empty.
    list.enabled = ini.getBool(kSection, "Enabled", true);
    list.entries.clear();
    const int count = ini.getInt(kSection, "Count", 0);
    // A missing or unparsable "Hotkey<i>" is skipped without using an id. The next save then
    // writes the survivors under consecutive indexes.
    for (int i = 0; i < count; ++i) {
        const std::optional<std::string> value = ini.value(kSection, hotkeyName(i));
        if (!value) continue;
        // A stored value longer than the Windows reader's buffer is read as far as it reads it.
        std::optional<Hotkey> entry = parseHotkey(std::string_view(*value).substr(0, 63));
        if (!entry) continue;
        // nextId is not reset on a reload, so reloaded entries never reuse an id from an earlier
        // list.
        entry->id = list.nextId++;
        list.entries.push_back(*entry);
    }
}

// Entries are written in list order, so after a save a list line's index matches its "Hotkey<i>"
// name.
void saveHotkeys(IniFile& ini, const HotkeyList& list) {
    ini.setBool(kSection, "Enabled", list.enabled);
    ini.setInt(kSection, "Count", static_cast<int>(list.entries.size()));
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        const Hotkey& e = list.entries[i];
        char value[48];
        // The format mirrors parseHotkey: modifiers and key are unsigned, and the action is
        // signed.
        std::snprintf(value, sizeof value, "%u,%u,%d", e.modifiers, e.key, e.action);
        ini.setString(kSection, hotkeyName(static_cast<int>(i)), value);
    }
}

// Examples: 0x50 gives "P", 0x74 gives "F5" (0x74 - 0x70 + 1), and 0x65 gives "Num 5".
std::string keyName(unsigned key) {
    if (isLetter(key) || isDigit(key)) return std::string(1, static_cast<char>(key));
    if (key >= vk::F1 && key <= vk::F24) return "F" + std::to_string(key - vk::F1 + 1);
    if (isNumpadDigit(key)) return "Num " + std::to_string(key - vk::Numpad0);
    for (const KeyName& k : kKeyNames) {
        if (k.key == key) return std::string(k.name);
    }
    return {};
}

// The prefix order is fixed by these tests, not by the bit values. Modifiers 6 with key 0x50 give
// "Ctrl+Shift+P". An unnamed key 0xE2 shows as "0xE2".
std::string hotkeyText(unsigned modifiers, unsigned key) {
    std::string text;
    if (modifiers & kModControl) text += "Ctrl+";
    if (modifiers & kModAlt) text += "Alt+";
    if (modifiers & kModShift) text += "Shift+";
    if (modifiers & kModWin) text += "Win+";
    std::string name = keyName(key);
    if (name.empty()) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%02X", key);
        name = hex;
    }
    return text + name;
}

std::string hotkeyLine(const Hotkey& entry) {
    std::string line = hotkeyText(entry.modifiers, entry.key) + " - ";
    // An action outside the table leaves the line ending in " - " with no name.
    if (entry.action >= 0 && entry.action < kActionCount)
        line += kActions[static_cast<std::size_t>(entry.action)].name;
    return line;
}

// The fixed media-key ids are checked before the user's entries. An entry whose action is outside
// the table yields nullopt, just like an unknown id.
std::optional<CommandId> hotkeyCommand(const HotkeyList& list, int id) {
    for (const MediaKey& m : kMediaKeys) {
        if (m.id == id) return m.command;
    }
    for (const Hotkey& e : list.entries) {
        if (e.id == id && e.action >= 0 && e.action < kActionCount)
            return kActions[static_cast<std::size_t>(e.action)].command;
    }
    return std::nullopt;
}

std::vector<Grab> startGrabs(const HotkeyList& list) {
    std::vector<Grab> grabs;
    // The media keys are always grabbed without modifiers, whatever `enabled` says, and they come
    // before the entries.
    for (const MediaKey& m : kMediaKeys) grabs.push_back({m.id, 0, m.key});
    if (list.enabled) {
        for (const Hotkey& e : list.entries) grabs.push_back(grabOf(e));
    }
    return grabs;
}

bool typesCharacter(unsigned key) {
    if (isLetter(key) || isDigit(key) || isNumpadDigit(key)) return true;
    // The range 0xBA..0xC0 covers exactly the seven punctuation keys of kKeyNames in that block.
    if (key >= 0xBA && key <= 0xC0) return true;  // ; = , - . / `
    if (key >= 0xDB && key <= 0xDE) return true;  // [ \ ] '
    switch (key) {
        case vk::Back:
        case vk::Tab:
        case vk::Return:
        case vk::Space:
        case 0x6A:  // the keypad's * + - . /
        case 0x6B:
        case 0x6D:
        case 0x6E:
        case 0x6F:
            return true;
        default:
            return false;
    }
}

// Examples: key 0 gives NoKey before anything else. Ctrl+A gives Ok. Shift+F5 gives Ok because F5
// types nothing. Shift+A and a bare A give NoModifier.
EntryProblem checkEntry(unsigned modifiers, unsigned key) {
    if (key == 0) return EntryProblem::NoKey;
    if (modifiers & (kModControl | kModAlt | kModWin)) return EntryProblem::Ok;
    if ((modifiers & kModShift) && !typesCharacter(key)) return EntryProblem::Ok;
    return EntryProblem::NoModifier;
}

Change addHotkey(HotkeyList& list, unsigned modifiers, unsigned key, int action) {
    // The id is taken even while the list is disabled, so setEnabled can later grab the entry
    // under it.
    const Hotkey entry{list.nextId++, modifiers, key, action};
    list.entries.push_back(entry);
    Change change;
    if (list.enabled) change.grab.push_back(grabOf(entry));
    // The new entry is the last line, so that line is selected.
    change.selection = static_cast<int>(list.entries.size()) - 1;
    change.save = true;
    return change;
}

Change editHotkey(HotkeyList& list, int line, unsigned modifiers, unsigned key, int action) {
    Change change;
    // An out-of-range line returns an empty Change: nothing to grab, selection nullopt, and save
    // false.
    if (line < 0 || line >= static_cast<int>(list.entries.size())) return change;
    Hotkey& entry = list.entries[static_cast<std::size_t>(line)];
    // Its old combination is not held while the list is disabled; releasing it anyway is harmless.
    change.release.push_back(entry.id);
    entry.modifiers = modifiers;
    entry.key = key;
    entry.action = action;
    if (list.enabled) change.grab.push_back(grabOf(entry));
    change.selection = line;
    change.save = true;
    return change;
}

Change removeHotkey(HotkeyList& list, int line) {
    Change change;
    const int size = static_cast<int>(list.entries.size());
    if (line < 0 || line >= size) return change;
    change.release.push_back(list.entries[static_cast<std::size_t>(line)].id);
    list.entries.erase(list.entries.begin() + line);
    change.selection = std::min(line, size - 2);
    change.save = true;
    return change;
}

Change setEnabled(HotkeyList& list, bool on) {
    Change change;
    // Asking for the state the list already has returns an empty Change with save false.
    if (on == list.enabled) return change;
    list.enabled = on;
    // Only the user's entries are grabbed or released here. The media keys are never in this
    // Change.
    for (const Hotkey& e : list.entries) {
        if (on) {
            change.grab.push_back(grabOf(e));
        } else {
            change.release.push_back(e.id);
        }
    }
    change.save = true;
    return change;
}

}  // namespace lirevo::hotkeys

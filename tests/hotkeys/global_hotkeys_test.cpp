/*
 * Drives the global hotkey model through its free functions. loadHotkeys and saveHotkeys move a
 * HotkeyList to and from the [Hotkeys] section of an IniFile, hotkeyText and hotkeyLine render
 * entries, and checkEntry judges what the dialog may accept. addHotkey, editHotkey, removeHotkey
 * and setEnabled change the list and return a Change. The tests read each Change as the caller's
 * remaining work: ids to release, Grab records to register, whether to save, and which row to
 * select.
 */
#include "hotkeys/global_hotkeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/ini_file.h"

namespace lirevo::hotkeys {
namespace {

IniFile iniOf(const std::string& text) {
    IniFile ini;
    ini.parse(text);
    return ini;
}

// Renders every entry with hotkeyLine, so a whole list compares as a vector of strings in list
// order.
std::vector<std::string> lines(const HotkeyList& list) {
    std::vector<std::string> out;
    for (const Hotkey& e : list.entries) out.push_back(hotkeyLine(e));
    return out;
}

// Stored values as other versions and hand edits leave them: good ones load as written (even Win+,
// which our dialog cannot produce), bad ones are skipped, and Count bounds what is read.
TEST(GlobalHotkeys, LoadsStoredValuesAndSkipsMalformedOnes) {
    HotkeyList list;
    // Count=8 reads Hotkey0 to Hotkey7, so Hotkey8 is never looked at. Of those eight, only
    // Hotkey0, Hotkey4 and Hotkey7 are expected to survive, the last despite its spaces and
    // trailing text.
    loadHotkeys(iniOf("[Hotkeys]\nEnabled=0\nCount=8\n"
                      "Hotkey0=6,80,36\nHotkey1=abc\nHotkey2=1,80\nHotkey3=1,80,39\n"
                      "Hotkey4=8,77,0\nHotkey5=1,80,-1\nHotkey6=-2,80,1\nHotkey7= 3, 116,13 tail\n"
                      "Hotkey8=2,65,0\n"),
                list);
    EXPECT_FALSE(list.enabled);
    EXPECT_EQ(lines(list), (std::vector<std::string>{"Ctrl+Shift+P - Toggle Shuffle", "Win+M - Play/Pause",
                                                     "Ctrl+Alt+F5 - Speak Elapsed"}));
    // Ids count from 1 over the entries kept.
    EXPECT_EQ(list.entries[0].id, 1);
    // Hotkey7 is the third kept entry and gets id 3, so ids follow position in the list, not the
    // stored key number.
    EXPECT_EQ(list.entries[2].id, 3);
    EXPECT_EQ(hotkeyCommand(list, 1), cmd::Shuffle);
    EXPECT_EQ(hotkeyCommand(list, 2), cmd::PlayPause);
    // An id beyond the user's entries also resolves to a command, while 99 matches nothing.
    EXPECT_EQ(hotkeyCommand(list, 0x7F02), cmd::Previous);
    EXPECT_EQ(hotkeyCommand(list, 99), std::nullopt);

    HotkeyList empty;
    // With no [Hotkeys] section the list comes up enabled and empty.
    loadHotkeys(iniOf(""), empty);
    EXPECT_TRUE(empty.enabled);
    EXPECT_TRUE(empty.entries.empty());
}

// Saving a shorter list leaves the old keys behind; Count makes the next load ignore them.
TEST(GlobalHotkeys, SaveWritesCountAndTheNextLoadIgnoresLeftovers) {
    IniFile ini =
        iniOf("[Hotkeys]\nCount=3\nHotkey0=6,80,36\nHotkey1=3,77,0\nHotkey2=3,78,5\n[Other]\nx=1\n");
    HotkeyList list;
    loadHotkeys(ini, list);
    // Removal shifts later entries down, so the second call at index 0 takes what was Hotkey1,
    // leaving only the old Hotkey2.
    removeHotkey(list, 0);
    removeHotkey(list, 0);
    saveHotkeys(ini, list);
    // Count drops to 1 while Hotkey1 and Hotkey2 remain in the file, and the [Other] section is
    // untouched.
    EXPECT_EQ(ini.getString("Hotkeys", "Count"), "1");
    EXPECT_EQ(ini.getString("Hotkeys", "Hotkey0"), "3,78,5");
    EXPECT_EQ(ini.getString("Hotkeys", "Enabled"), "1");
    EXPECT_EQ(ini.getString("Other", "x"), "1");
    HotkeyList again;
    loadHotkeys(ini, again);
    EXPECT_EQ(lines(again), (std::vector<std::string>{"Ctrl+Alt+N - Next Track"}));
}

// Modifiers come out in the fixed order Ctrl, Alt, Shift, Win. A key without a name falls back to
// its code in hex, and no modifiers leaves the key text alone.
TEST(GlobalHotkeys, TextNamesKeysTheWindowsWay) {
    const struct {
        unsigned modifiers, key;
        const char* text;
    } cases[] = {
        {kModControl | kModShift, 'P', "Ctrl+Shift+P"},
        {kModAll, '7', "Ctrl+Alt+Shift+Win+7"},
        {kModAlt, 0x74, "Alt+F5"},
        {kModControl, 0x87, "Ctrl+F24"},
        {kModControl, 0x21, "Ctrl+Page Up"},
        {kModShift, 0x25, "Shift+Left"},
        {kModControl, 0x65, "Ctrl+Num 5"},
        {kModControl, 0x6F, "Ctrl+Num /"},
        {kModControl, 0xBC, "Ctrl+,"},
        {kModAlt, 0xE5, "Alt+0xE5"},
        {0, 0x07, "0x07"},
    };
    for (const auto& c : cases) EXPECT_EQ(hotkeyText(c.modifiers, c.key), c.text) << c.text;
}

// Shift alone would take a typed character from every program; with keys that type nothing it is fine.
TEST(GlobalHotkeys, DialogRefusesEmptyKeysAndShiftAloneWithACharacter) {
    const struct {
        unsigned modifiers, key;
        EntryProblem problem;
    } cases[] = {
        {kModControl, 0, EntryProblem::NoKey},
        {0, 'P', EntryProblem::NoModifier},
        {0, vk::F5, EntryProblem::NoModifier},
        {kModShift, 'P', EntryProblem::NoModifier},
        {kModShift, '1', EntryProblem::NoModifier},
        {kModShift, vk::Space, EntryProblem::NoModifier},
        {kModShift, vk::Tab, EntryProblem::NoModifier},
        {kModShift, 0xBD, EntryProblem::NoModifier},
        {kModShift, vk::Numpad0 + 5, EntryProblem::NoModifier},
        {kModShift, vk::F5, EntryProblem::Ok},
        {kModShift, vk::Left, EntryProblem::Ok},
        {kModShift, 0x21, EntryProblem::Ok},
        {kModShift | kModControl, 'P', EntryProblem::Ok},
        {kModAlt, 'P', EntryProblem::Ok},
    };
    // NoKey is reported for a zero key. Shift counts as a modifier only with keys that type
    // nothing, such as F5, Left or Page Up.
    for (const auto& c : cases)
        EXPECT_EQ(checkEntry(c.modifiers, c.key), c.problem) << hotkeyText(c.modifiers, c.key);
}

// Four Ctrl+Alt entries on A to D, all with command 0, which receive ids 1 to 4.
HotkeyList fourEntries() {
    HotkeyList list;
    for (unsigned key : {'A', 'B', 'C', 'D'}) addHotkey(list, kModControl | kModAlt, key, 0);
    return list;
}

TEST(GlobalHotkeys, RemovingSelectsTheLineNowInPlaceOrTheNewLast) {
    HotkeyList list = fourEntries();
    // Removing index 1 releases id 2 and keeps the selection on row 1, which now holds C.
    Change change = removeHotkey(list, 1);
    EXPECT_EQ(change.release, std::vector<int>{2});
    EXPECT_EQ(change.selection, 1);
    EXPECT_EQ(list.entries[1].key, unsigned{'C'});

    list = fourEntries();
    // Removing the last row moves the selection up to the new last row, index 2.
    change = removeHotkey(list, 3);
    EXPECT_EQ(change.selection, 2);
    EXPECT_EQ(list.entries.size(), 3u);

    HotkeyList one;
    addHotkey(one, kModControl, 'A', 0);
    // With the only entry gone, the selection becomes -1.
    EXPECT_EQ(removeHotkey(one, 0).selection, -1);
    EXPECT_FALSE(removeHotkey(one, 0).save);  // nothing left to remove
}

// While hotkeys are off nothing of the user's is grabbed, whatever is added or edited; the media keys
// stay grabbed through every switch.
TEST(GlobalHotkeys, DisabledListGrabsNothingAndMediaKeysStay) {
    HotkeyList list = fourEntries();
    ASSERT_TRUE(list.enabled);
    // Eight grabs while enabled: the four entries plus the four that the disabled list below still
    // grabs.
    EXPECT_EQ(startGrabs(list).size(), 8u);

    Change off = setEnabled(list, false);
    // Disabling releases exactly the entry ids 1 to 4 and none of the media key ids.
    EXPECT_EQ(off.release, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(off.grab.empty());
    EXPECT_TRUE(off.save);
    EXPECT_EQ(off.selection, std::nullopt);
    for (const MediaKey& m : kMediaKeys) {
        EXPECT_EQ(std::count(off.release.begin(), off.release.end(), m.id), 0);
    }
    EXPECT_EQ(startGrabs(list).size(), 4u);

    // While disabled, edits and adds change the list but grab nothing.
    Change edit = editHotkey(list, 2, kModControl, 'X', 36);
    EXPECT_TRUE(edit.grab.empty());
    EXPECT_EQ(edit.selection, 2);
    EXPECT_EQ(hotkeyLine(list.entries[2]), "Ctrl+X - Toggle Shuffle");
    EXPECT_EQ(list.entries[2].id, 3);  // the entry keeps its id
    // This new entry takes id 5.
    EXPECT_TRUE(addHotkey(list, kModControl, 'Y', 0).grab.empty());

    EXPECT_FALSE(setEnabled(list, false).save);  // no change, nothing to write
    Change on = setEnabled(list, true);
    // Enabling grabs only the five entries, since the media keys were never released; the edited
    // entry comes back under id 3 with its new key.
    EXPECT_EQ(on.grab.size(), 5u);
    EXPECT_EQ(on.grab[2], (Grab{3, kModControl, 'X'}));

    Change enabledEdit = editHotkey(list, 0, kModAlt, 'Q', 1);
    // An edit while enabled swaps the grab under the same id: release 1, then grab 1 with Alt+Q.
    EXPECT_EQ(enabledEdit.release, std::vector<int>{1});
    EXPECT_EQ(enabledEdit.grab, (std::vector<Grab>{{1, kModAlt, 'Q'}}));
    // The next add gets id 6, one past the five ids in use.
    EXPECT_EQ(addHotkey(list, kModAlt, 'W', 2).grab, (std::vector<Grab>{{6, kModAlt, 'W'}}));
    // Index 9 is out of range, so nothing changes and nothing is saved.
    EXPECT_FALSE(editHotkey(list, 9, kModAlt, 'Q', 1).save);
}

}  // namespace
}  // namespace lirevo::hotkeys

// The playlist manager's edits on a list of seven items, a to g: what the list becomes, where the
// current item goes, and which lines are selected and focused after each.

#include "playlist/playlist_edits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lirevo {
namespace {

// Makes one single-letter item per character, so a list reads back as a word through lettersOf.
std::vector<std::string> itemsOf(const std::string& letters) {
    std::vector<std::string> items;
    for (char c : letters) items.emplace_back(1, c);
    return items;
}

std::string lettersOf(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += item;
    return out;
}

TEST(PlaylistEdits, RemoveInsertAndMoveCases) {
    enum class Op { Remove, Insert, Up, Down };
    struct Case {
        const char* name;
        Op op;
        int current;
        std::vector<int> lines;  // removed or moved lines; for Insert, {position}
        std::string inserted;
        // Expected: nullopt when nothing changes.
        std::optional<std::string> items;
        // The expected current index, selection and focus are checked only when an edit happens.
        int newCurrent = -1;
        std::vector<int> selection;
        int focus = -1;
    };
    // Removing 2 and 4 drops c and e, so the current f moves from 5 to 3, and focus lands on d at
    // the lowest removed index. Duplicates and order in the line list do not matter. Removing
    // lines up to the end focuses the new last line. Out-of-range lines alone give no edit.
    const Case cases[] = {
        {"remove 2 and 4 before the current 5", Op::Remove, 5, {2, 4}, "", "abdfg", 3, {2}, 2},
        {"remove in any order, twice over", Op::Remove, 6, {4, 2, 4}, "", "abdfg", 4, {2}, 2},
        {"remove the current item: none is current", Op::Remove, 5, {5}, "", "abcdeg", -1, {5}, 5},
        {"remove the last lines: focus on the new last", Op::Remove, 1, {5, 6}, "", "abcde", 1, {4}, 4},
        {"remove after the current item leaves it", Op::Remove, 1, {3}, "", "abcefg", 1, {3}, 3},
        {"remove everything", Op::Remove, 3, {0, 1, 2, 3, 4, 5, 6}, "", "", -1, {}, -1},
        {"remove nothing", Op::Remove, 3, {}, "", std::nullopt, -1, {}, -1},
        {"remove only lines out of range", Op::Remove, 3, {-1, 7}, "", std::nullopt, -1, {}, -1},
        {"paste on the last line appends", Op::Insert, 5, {7}, "xy", "abcdefgxy", 5, {7}, 7},
        {"paste at the current item moves it down", Op::Insert, 5, {5}, "xy", "abcdexyfg", 7, {5}, 5},
        {"paste before the current item moves it down", Op::Insert, 0, {0}, "x", "xabcdefg", 1, {0}, 0},
        {"paste past the end goes to the end", Op::Insert, -1, {99}, "x", "abcdefgx", -1, {7}, 7},
        {"paste nothing", Op::Insert, 2, {3}, "", std::nullopt, -1, {}, -1},
        {"move lines 1 and 3 down", Op::Down, 3, {1, 3}, "", "acbedfg", 4, {2, 4}, 2},
        {"move a block up, the current item swapped past it",
         Op::Up,
         1,
         {2, 3, 4},
         "",
         "acdebfg",
         4,
         {1, 2, 3},
         1},
        {"move a block down, the current item inside it", Op::Down, 3, {2, 3}, "", "abecdfg", 4, {3, 4}, 3},
        {"a block at the top edge does not move", Op::Up, 1, {0, 1}, "", std::nullopt, -1, {}, -1},
        {"a block at the bottom edge does not move", Op::Down, 1, {4, 6}, "", std::nullopt, -1, {}, -1},
        {"no selection moves nothing", Op::Up, 1, {}, "", std::nullopt, -1, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> items = itemsOf("abcdefg");
        std::optional<ListEdit> edit;
        switch (c.op) {
            case Op::Remove:
                edit = removeLines(items, c.current, c.lines);
                break;
            case Op::Insert:
                // Every Insert case gives one position, so at(0) does not throw. A position past
                // the end, 99, lands at 7, the end. Inserting at or before the current item moves
                // it down by the number inserted, from 5 to 7 for two items.
                edit = insertLines(items, c.current, c.lines.at(0), itemsOf(c.inserted));
                break;
            case Op::Up:
                edit = moveLines(items, c.current, c.lines, -1);
                break;
            case Op::Down:
                // Moving 1 and 3 down swaps b with c and d with e, giving acbedfg with the current
                // d at 4; if any moved line sits at the edge, as 6 does in {4, 6}, none of them
                // move.
                edit = moveLines(items, c.current, c.lines, 1);
                break;
        }
        // No edit means the list must be left as it was.
        ASSERT_EQ(edit.has_value(), c.items.has_value());
        if (!edit) {
            EXPECT_EQ(lettersOf(items), "abcdefg");
            continue;
        }
        EXPECT_EQ(lettersOf(items), *c.items);
        EXPECT_EQ(edit->currentIndex, c.newCurrent);
        EXPECT_EQ(edit->selection, c.selection);
        EXPECT_EQ(edit->focus, c.focus);
    }
}

// Removing most of a long list keeps the survivors in order and counts the current item's move.
TEST(PlaylistEdits, RemovingEveryOtherLineOfALongList) {
    std::vector<std::string> items;
    std::vector<int> even;
    for (int i = 0; i < 20000; ++i) {
        items.push_back(std::to_string(i));
        if (i % 2 == 0) even.push_back(i);
    }
    const auto edit = removeLines(items, 10001, even);
    ASSERT_TRUE(edit);
    ASSERT_EQ(items.size(), 10000u);
    EXPECT_EQ(items.front(), "1");
    EXPECT_EQ(items.back(), "19999");
    EXPECT_EQ(edit->currentIndex, 5000);
    EXPECT_EQ(items[5000], "10001");
}

TEST(PlaylistEdits, LineTextNamesEveryItem) {
    struct Case {
        const char* item;
        const char* name;
    };
    // Items are named by the part after the last '/' or '\\', skipping trailing slashes; a bare
    // '/' and the empty string stay as they are.
    const Case cases[] = {
        {"/music/a.mp3", "a.mp3"},
        {"C:\\music\\b.flac", "b.flac"},
        {"http://host/live/stream.mp3", "stream.mp3"},
        // A URL ending in '/' is named by its last segment, never by nothing.
        {"http://host/radio/", "radio"},
        {"http://host/radio//", "radio"},
        {"http://host/", "host"},
        {"plain", "plain"},
        {"/", "/"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(itemDisplayName(c.item), c.name);
    }
    // The line number shown is the index plus one.
    EXPECT_EQ(managerLineText(2, "http://host/radio/"), "3. radio");
}

TEST(PlaylistEdits, TypeToFindLooksAfterTheCaretAndWraps) {
    const std::vector<std::string> names = {"alpha", "beta", "Bravo", "charlie"};
    struct Case {
        int from;
        const char* prefix;
        int line;
    };
    const Case cases[] = {
        {0, "b", 1},  {1, "b", 2},  {2, "B", 1},
        {0, "br", 2}, {-1, "a", 0}, {0, "a", 0},  // the caret line itself comes last
        {0, "z", -1}, {0, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + c.prefix);
        EXPECT_EQ(findLineByPrefix(names, c.from, c.prefix), c.line);
    }
}

}  // namespace
}  // namespace lirevo

#pragma once
// The playlist manager's edits as operations on the list of items: remove a set of lines, insert items
// at a place, move the selected lines one place up or down. Each keeps the current item current where
// it stays and says which lines to select and focus afterwards. Also the text of a manager line and
// the type-to-find search. No toolkit here; Playlist applies the edits to its own items.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirevo {

struct ListEdit {
    int currentIndex = -1;       // the current index after the edit (-1: none)
    std::vector<int> selection;  // the lines to select, ascending
    int focus = -1;              // the line that takes the caret (-1: the list is empty)
};

// Removes the lines given (any order; duplicates and lines out of range are ignored) in one pass. A
// current item before a removed line moves up by one per removed line; removing the current item
// leaves none current. Focus and selection: the lowest removed line, or the new last line when that
// is past the end. Nothing valid to remove: nullopt, nothing changes.
std::optional<ListEdit> removeLines(std::vector<std::string>& items, int currentIndex,
                                    std::vector<int> lines);

// Inserts added at position (clamped to the list) in order. A current item at or after position moves
// down by the number inserted. Focus and selection: the first inserted line. Nothing added: nullopt.
std::optional<ListEdit> insertLines(std::vector<std::string>& items, int currentIndex, int position,
                                    std::vector<std::string> added);

// Moves every selected line one place up (direction -1) or down (+1), each by swapping with its
// neighbour, the current index following its item. The moved lines stay selected; the focus goes to
// the first selected line's new place. No selection, or a selected line already at the edge it moves
// towards: nullopt, nothing moves.
std::optional<ListEdit> moveLines(std::vector<std::string>& items, int currentIndex, std::vector<int> lines,
                                  int direction);

// The name a manager line shows for an item: the text after its last '/' or '\'; for an item ending
// in separators (a URL ending in "/"), its last non-empty segment; the whole item when it has no
// separator or nothing but separators.
std::string itemDisplayName(std::string_view item);
// The same name as a part of item, for callers that copy it elsewhere anyway.
std::string_view itemDisplayNameView(std::string_view item);

// "<index + 1>. <display name>".
std::string managerLineText(int index, std::string_view item);

// Type-to-find: the first line after `from` (wrapping, `from` itself last) whose display name starts
// with prefix, compared without regard to ASCII case. -1 when none does or prefix is empty.
int findLineByPrefix(const std::vector<std::string>& names, int from, std::string_view prefix);

}  // namespace lirevo

/*
 * Applies the playlist manager's edits to a vector of items in place and returns the resulting
 * current index, selection and focus as a ListEdit. It also derives display names and runs the
 * type-to-find search. removeLines and moveLines pass the requested lines through validLines
 * first, so they can rely on sorted, distinct, in-range lines; insertLines clamps its position
 * instead. Each edit returns nullopt, with the items untouched, when there is nothing to change.
 * managerLineText builds on itemDisplayName, and findLineByPrefix searches whatever names the
 * caller passes.
 */
#include "playlist/playlist_edits.h"

#include <algorithm>
#include <utility>

#include "common/text.h"

namespace lirevo {
namespace {

// Ascending, without duplicates or lines outside [0, count).
std::vector<int> validLines(std::vector<int> lines, int count) {
    std::erase_if(lines, [count](int line) { return line < 0 || line >= count; });
    // std::unique drops only adjacent repeats, so sorting first is what turns {3, 1, 3} into {1,
    // 3}.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

}  // namespace

std::optional<ListEdit> removeLines(std::vector<std::string>& items, int currentIndex,
                                    std::vector<int> lines) {
    const int count = static_cast<int>(items.size());
    lines = validLines(std::move(lines), count);
    if (lines.empty()) return std::nullopt;

    // One pass: a removal flag per line, then the survivors move down in order. Removing line by line
    // would move the tail once per removed line.
    std::vector<char> removed(items.size(), 0);
    for (int line : lines) removed[static_cast<std::size_t>(line)] = 1;
    int newCurrent = currentIndex;
    if (currentIndex >= 0 && currentIndex < count) {
        if (removed[static_cast<std::size_t>(currentIndex)]) {
            newCurrent = -1;
        } else {
            // lower_bound counts the removed lines below the current one. For example, current 5
            // with lines {1, 2, 7} removed gives a count of 2, so the new current is 3.
            newCurrent -=
                static_cast<int>(std::lower_bound(lines.begin(), lines.end(), currentIndex) - lines.begin());
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (removed[i]) continue;
        // Skips the move while nothing has been removed yet, so an item is never move-assigned to
        // itself.
        if (kept != i) items[kept] = std::move(items[i]);
        ++kept;
    }
    items.resize(kept);

    ListEdit edit;
    edit.currentIndex = newCurrent;
    const int remaining = static_cast<int>(kept);
    if (remaining > 0) {
        // When the lowest removed line is now past the end, the focus goes to the new last line.
        // For example, removing {2, 3} from 4 items leaves 2, and min(2, 1) gives 1.
        edit.focus = std::min(lines.front(), remaining - 1);
        edit.selection = {edit.focus};
    }
    return edit;
}

std::optional<ListEdit> insertLines(std::vector<std::string>& items, int currentIndex, int position,
                                    std::vector<std::string> added) {
    if (added.empty()) return std::nullopt;
    const int count = static_cast<int>(items.size());
    position = std::clamp(position, 0, count);
    const int inserted = static_cast<int>(added.size());
    items.insert(items.begin() + position, std::make_move_iterator(added.begin()),
                 std::make_move_iterator(added.end()));
    ListEdit edit;
    // A current index of -1 stays -1, because -1 >= position is false for any clamped position.
    // For example, current 2 with 3 inserted at 2 becomes 5.
    edit.currentIndex = currentIndex >= position ? currentIndex + inserted : currentIndex;
    edit.focus = position;
    edit.selection = {position};
    return edit;
}

std::optional<ListEdit> moveLines(std::vector<std::string>& items, int currentIndex, std::vector<int> lines,
                                  int direction) {
    const int count = static_cast<int>(items.size());
    lines = validLines(std::move(lines), count);
    if (lines.empty() || (direction != -1 && direction != 1)) return std::nullopt;
    // The lines are sorted, so the front and back are the only lines that can touch the edge they
    // move towards.
    if (direction < 0 ? lines.front() == 0 : lines.back() == count - 1) return std::nullopt;

    // Up: ascending, so a block's top line moves first and the rest follow into the freed place;
    // down: descending, for the same reason from the bottom.
    auto swapWithNeighbour = [&](int line) {
        const int other = line + direction;
        std::swap(items[static_cast<std::size_t>(line)], items[static_cast<std::size_t>(other)]);
        // The current index follows its item either way: it moves with the item that is swapped
        // away, or with the neighbour that moves into its place.
        if (currentIndex == line) {
            currentIndex = other;
        } else if (currentIndex == other) {
            currentIndex = line;
        }
    };
    if (direction < 0) {
        std::for_each(lines.begin(), lines.end(), swapWithNeighbour);
    } else {
        std::for_each(lines.rbegin(), lines.rend(), swapWithNeighbour);
    }

    ListEdit edit;
    edit.currentIndex = currentIndex;
    edit.selection.reserve(lines.size());
    // The selection stays ascending because lines is ascending and each line is shifted by the
    // same amount.
    for (int line : lines) edit.selection.push_back(line + direction);
    edit.focus = lines.front() + direction;
    return edit;
}

std::string_view itemDisplayNameView(std::string_view item) {
    const std::size_t end = item.find_last_not_of("/\\");
    if (end == std::string_view::npos) return item;
    const std::string_view head = item.substr(0, end + 1);
    const std::size_t slash = head.find_last_of("/\\");
    return slash == std::string_view::npos ? head : head.substr(slash + 1);
}

std::string itemDisplayName(std::string_view item) {
    return std::string(itemDisplayNameView(item));
}

std::string managerLineText(int index, std::string_view item) {
    return std::to_string(index + 1) + ". " + itemDisplayName(item);
}

int findLineByPrefix(const std::vector<std::string>& names, int from, std::string_view prefix) {
    const int count = static_cast<int>(names.size());
    if (prefix.empty() || count == 0) return -1;
    const int start = (from >= 0 && from < count) ? from : -1;
    for (int step = 1; step <= count; ++step) {
        const int line = (start + step) % count;
        const std::string_view name = names[static_cast<std::size_t>(line)];
        // The size check comes first so that substr never yields a name shorter than the prefix.
        if (name.size() >= prefix.size() && equalsIgnoreAsciiCase(name.substr(0, prefix.size()), prefix))
            return line;
    }
    return -1;
}

}  // namespace lirevo

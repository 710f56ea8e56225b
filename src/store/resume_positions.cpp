/*
 * Applies the resume and bookmark rules on top of Store. A position is saved and restored only for
 * a loaded stream at least the threshold long. Bookmark lines and times are formatted for display
 * and speech, and a jump is planned against the playlist. sameBookmarkItem is the one comparison
 * of items, used both by the jump and by BookmarksModel's current-file filter. BookmarksModel
 * keeps every bookmark in m_all and the filtered copy in m_shown; refill rebuilds m_shown and
 * resets the selection, and deleteSelected changes the store before either list.
 */
#include "store/resume_positions.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <utility>

#include "common/text.h"

namespace lirevo {

namespace {

// Windows file names ignore case, so there two spellings of a path are one file; here they are two.
#ifdef _WIN32
constexpr bool kItemsIgnoreCase = true;
#else
constexpr bool kItemsIgnoreCase = false;
#endif

// A length the engine cannot give (live streams, NaN, negative) counts as 0.
double knownDuration(const LoadedStream& stream) {
    return std::isfinite(stream.duration) && stream.duration > 0.0 ? stream.duration : 0.0;
}

}  // namespace

bool isLongEnoughToRemember(int thresholdMinutes, const LoadedStream& stream) {
    // A threshold of 0 (the menu's off choice) or below turns the rule off. Threshold 5 needs a
    // duration of at least 300 s, and exactly 300.0 counts.
    if (thresholdMinutes <= 0 || !stream.loaded) return false;
    return knownDuration(stream) >= static_cast<double>(thresholdMinutes) * 60.0;
}

bool saveResumePosition(Store& store, int thresholdMinutes, std::string_view item,
                        const LoadedStream& stream) {
    // Without an item there is no key to store under, so the result is false, as it is for a
    // stream the rule excludes.
    if (item.empty() || !isLongEnoughToRemember(thresholdMinutes, stream)) return false;
    // A position the engine could not read is not stored as one: SQLite would keep NaN as NULL.
    const double position = std::isfinite(stream.position) ? stream.position : 0.0;
    return store.savePosition(item, position);
}

double resumePositionFor(Store& store, int thresholdMinutes, std::string_view item,
                         const LoadedStream& stream) {
    if (item.empty() || !isLongEnoughToRemember(thresholdMinutes, stream)) return 0.0;
    // Here the duration is above 0, because the threshold check passed. With a duration of 600, a
    // stored 600 gives 0 and the file starts from the beginning.
    const double position = store.loadPosition(item);
    return position > 0.0 && position < knownDuration(stream) ? position : 0.0;
}

std::string formatBookmarkTime(double seconds) {
    // Truncated, never rounded up: a bookmark at 59.9 s reads 0:59, where the seek will land.
    const std::int64_t whole =
        std::isfinite(seconds) && seconds > 0.0 ? static_cast<std::int64_t>(std::min(seconds, 9.0e15)) : 0;
    // The clamp to 9e15 keeps the double within int64 before the cast. NaN, infinities and
    // negatives become 0 and read "0:00".
    char buffer[64];
    // Hours are unbounded; below them minutes and seconds are at most 59. 3725.9 gives 3725, then
    // 1, 2 and 5, which reads "1:02:05".
    if (whole >= 3600) {
        std::snprintf(buffer, sizeof buffer, "%" PRId64 ":%02d:%02d", whole / 3600,
                      static_cast<int>(whole / 60 % 60), static_cast<int>(whole % 60));
    } else {
        std::snprintf(buffer, sizeof buffer, "%d:%02d", static_cast<int>(whole / 60),
                      static_cast<int>(whole % 60));
    }
    return buffer;
}

std::string bookmarkListText(std::string_view item, double seconds) {
    std::string_view name = item;
    const std::size_t slash = item.find_last_of("/\\");
    // The check on slash + 1 skips a trailing separator, so for "/books/" the whole item is the
    // name.
    if (slash != std::string_view::npos && slash + 1 < item.size()) name = item.substr(slash + 1);
    // Shown and spoken: a stored path with broken UTF-8 or control characters must not garble the line.
    return stripControlChars(sanitizeUtf8(name)) + " @ " + formatBookmarkTime(seconds);
}

bool sameBookmarkItem(std::string_view a, std::string_view b) {
    return kItemsIgnoreCase ? equalsIgnoreAsciiCase(a, b) : a == b;
}

const char* addBookmarkHere(Store& store, std::string_view currentItem, double positionSeconds) {
    if (currentItem.empty()) return nullptr;
    // A non-finite or negative position is stored as 0. A store failure (a negative id) gives
    // nullptr, so nothing is said.
    const double position = std::isfinite(positionSeconds) && positionSeconds > 0.0 ? positionSeconds : 0.0;
    return store.addBookmark(currentItem, position) < 0 ? nullptr : kBookmarkAddedText;
}

BookmarkJump planBookmarkJump(const std::vector<std::string>& playlistItems, int currentIndex,
                              const Bookmark& bookmark) {
    BookmarkJump jump;
    jump.item = bookmark.path;
    jump.position = bookmark.position;
    // The first match wins. If the playlist holds the item twice and the later copy is playing,
    // the result is PlayIndexAndSeek to the earlier copy.
    for (std::size_t i = 0; i < playlistItems.size(); ++i) {
        if (sameBookmarkItem(playlistItems[i], bookmark.path)) {
            jump.index = static_cast<int>(i);
            jump.kind = jump.index == currentIndex ? BookmarkJump::Kind::SeekOnly
                                                   : BookmarkJump::Kind::PlayIndexAndSeek;
            return jump;
        }
    }
    // No entry matches; the replaced playlist holds only this item, so its index is 0.
    jump.kind = BookmarkJump::Kind::ReplaceAndPlay;
    jump.index = 0;
    return jump;
}

// m_filter's initializer reads m_currentFile, which works only because m_currentFile is declared
// before m_filter.
BookmarksModel::BookmarksModel(std::string currentFile, std::vector<Bookmark> all)
    : m_currentFile(std::move(currentFile)),
      m_all(std::move(all)),
      m_filter(m_currentFile.empty() ? BookmarkFilter::AllBookmarks : BookmarkFilter::CurrentFile) {
    refill();
}

BookmarksModel BookmarksModel::load(Store& store, std::string currentFile) {
    return BookmarksModel(std::move(currentFile), store.listBookmarks());
}

void BookmarksModel::setFilter(BookmarkFilter filter) {
    m_filter = filter;
    refill();
}

void BookmarksModel::refill() {
    m_shown.clear();
    // The filter is applied to m_all, not to the old m_shown, so switching back to AllBookmarks
    // shows every line again.
    for (const Bookmark& b : m_all) {
        if (m_filter == BookmarkFilter::AllBookmarks || sameBookmarkItem(b.path, m_currentFile))
            m_shown.push_back(b);
    }
    m_selection = m_shown.empty() ? -1 : 0;
}

std::vector<std::string> BookmarksModel::lines() const {
    std::vector<std::string> out;
    out.reserve(m_shown.size());
    for (const Bookmark& b : m_shown) out.push_back(b.listText);
    return out;
}

void BookmarksModel::select(int index) {
    m_selection = index >= 0 && index < static_cast<int>(m_shown.size()) ? index : -1;
}

std::optional<Bookmark> BookmarksModel::selected() const {
    if (m_selection < 0) return std::nullopt;
    // Returns a copy, so the caller's bookmark stays valid after a later deleteSelected or
    // setFilter.
    return m_shown[static_cast<std::size_t>(m_selection)];
}

BookmarksModel::DeleteResult BookmarksModel::deleteSelected(Store& store) {
    DeleteResult result;
    result.selection = m_selection;
    if (m_selection < 0) return result;
    const std::int64_t id = m_shown[static_cast<std::size_t>(m_selection)].id;
    // The store goes first. On failure the lists and the selection stay as they were, and removed
    // stays false.
    if (!store.deleteBookmark(id)) return result;

    m_shown.erase(m_shown.begin() + m_selection);
    // m_all is pruned by id too, so a later setFilter does not bring the deleted line back.
    std::erase_if(m_all, [id](const Bookmark& b) { return b.id == id; });
    // The same line index, or the new last line when the last one went.
    if (m_shown.empty()) {
        m_selection = -1;
    } else if (m_selection >= static_cast<int>(m_shown.size())) {
        m_selection = static_cast<int>(m_shown.size()) - 1;
    }
    result.removed = true;
    result.selection = m_selection;
    result.speech = kBookmarkRemovedText;
    return result;
}

}  // namespace lirevo

/*
 * Tests the resume and bookmark rules built on the store. The first group covers when a loaded
 * stream is long enough to remember (a threshold in minutes against a duration in seconds) and how
 * a saved position reads back. The next covers the text of a bookmark line, then the bookmarks
 * dialog model with its filter, selection and delete. The last covers the plan for jumping to a
 * bookmark within a playlist. Store-backed tests use StoreFixture's m_store and check rows through
 * a raw database handle.
 */
#include "store/resume_positions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "store_test_support.h"

namespace lirevo {
namespace {

using test::RawDb;
using test::StoreFixture;

// These stand for unknown lengths and unreadable positions.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// LoadedStream here is {loaded, duration in seconds, position}. A threshold of 5 means 300
// seconds, so 299.99 misses and 300 counts. A threshold of 0 or below turns the rule off. Zero,
// negative, NaN and infinite lengths are never remembered.
TEST(ResumeRule, LengthThreshold) {
    const struct {
        const char* name;
        int threshold;
        LoadedStream stream;
        bool remembered;
    } cases[] = {
        {"off", 0, {true, 3600, 0}, false},
        {"negative threshold", -5, {true, 3600, 0}, false},
        {"nothing loaded", 5, {false, 3600, 0}, false},
        {"4-minute file, 5-minute threshold", 5, {true, 240, 0}, false},
        {"just short", 5, {true, 299.99, 0}, false},
        {"exactly the threshold", 5, {true, 300, 0}, true},
        {"longer", 5, {true, 2400, 0}, true},
        {"live stream (no length)", 5, {true, 0, 0}, false},
        {"unknown length as NaN", 1, {true, kNaN, 0}, false},
        {"unknown length as infinity", 1, {true, kInf, 0}, false},
        {"negative length", 1, {true, -1, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isLongEnoughToRemember(c.threshold, c.stream), c.remembered);
    }
}

// A position reads back unchanged only when it lies inside the length. At or past the end,
// negative, or NaN, it reads back as 0, even though an end position is stored (see the next test).
// The opening stream's position is 0, so any other result can only come from the store.
TEST_F(StoreFixture, ResumePositionRoundTrips) {
    const double fortyMinutes = 40 * 60;
    const struct {
        const char* name;
        int threshold;
        double duration;
        double leftAt;
        double resumesAt;
    } cases[] = {
        {"left in the middle", 5, fortyMinutes, 720.0, 720.0},
        {"left at the start", 5, fortyMinutes, 0.0, 0.0},
        {"played to its end", 5, fortyMinutes, fortyMinutes, 0.0},
        {"position beyond the length", 5, fortyMinutes, fortyMinutes + 10, 0.0},
        {"negative position", 5, fortyMinutes, -3.0, 0.0},
        {"unreadable position", 5, fortyMinutes, kNaN, 0.0},
        {"too short: never saved", 5, 240.0, 120.0, 0.0},
        {"off: never saved", 0, fortyMinutes, 720.0, 0.0},
        {"exactly the threshold", 1, 60.0, 59.5, 59.5},
    };
    // Gives each case its own key, for example "/books/case2.m4b", so no case reads a position
    // saved by an earlier one.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string item = "/books/case" + std::to_string(n++) + ".m4b";
        const LoadedStream leaving{true, c.duration, c.leftAt};
        saveResumePosition(m_store, c.threshold, item, leaving);
        const LoadedStream opening{true, c.duration, 0.0};
        EXPECT_EQ(resumePositionFor(m_store, c.threshold, item, opening), c.resumesAt);
    }
}

// Saving returns false and writes nothing when the stream is too short, the rule is off, nothing
// is loaded, or the item is empty. The save at the very end does write, so exactly one row holds
// 4000.
TEST_F(StoreFixture, ResumeWritesOnlyWhenTheRuleHolds) {
    EXPECT_FALSE(saveResumePosition(m_store, 5, "/short.mp3", {true, 240, 100}));
    EXPECT_FALSE(saveResumePosition(m_store, 0, "/long.mp3", {true, 4000, 100}));
    EXPECT_FALSE(saveResumePosition(m_store, 5, "/long.mp3", {false, 4000, 100}));
    EXPECT_FALSE(saveResumePosition(m_store, 5, "", {true, 4000, 100}));
    EXPECT_TRUE(saveResumePosition(m_store, 5, "/long.mp3", {true, 4000, 4000}));  // the very end is kept
    RawDb raw(m_folder.db());
    EXPECT_EQ(raw.integer("SELECT count(*) FROM file_positions;"), 1);
    // The position is stored as a real; SQLite renders 4000 as text "4000.0".
    EXPECT_EQ(raw.text("SELECT position FROM file_positions;"), "4000.0");
    // A shorter threshold later, or the file found shorter, still guards the lookup.
    EXPECT_EQ(resumePositionFor(m_store, 5, "/long.mp3", {true, 200, 0}), 0.0);
    EXPECT_EQ(resumePositionFor(m_store, 5, "/long.mp3", {false, 5000, 0}), 0.0);
    EXPECT_EQ(resumePositionFor(m_store, 5, "/long.mp3", {true, 5000, 0}), 4000.0);
}

// The key is the exact string. Letter-case variants are separate rows, and "./" is not folded
// away, so that lookup finds nothing.
TEST_F(StoreFixture, ResumeKeyIsTheItemAsHeld) {
    const LoadedStream stream{true, 2400, 0};
    ASSERT_TRUE(saveResumePosition(m_store, 5, "/Books/Novel.m4b", {true, 2400, 600}));
    ASSERT_TRUE(saveResumePosition(m_store, 5, "/books/novel.m4b", {true, 2400, 900}));
    EXPECT_EQ(resumePositionFor(m_store, 5, "/Books/Novel.m4b", stream), 600.0);
    EXPECT_EQ(resumePositionFor(m_store, 5, "/books/novel.m4b", stream), 900.0);
    EXPECT_EQ(resumePositionFor(m_store, 5, "/Books/./Novel.m4b", stream), 0.0);
}

// A default-constructed Store is not open. Every operation gives its empty answer: false, 0, null
// or an empty list.
TEST(ResumeRule, AClosedStoreRemembersNothing) {
    Store closed;
    EXPECT_FALSE(saveResumePosition(closed, 5, "/a.m4b", {true, 4000, 100}));
    EXPECT_EQ(resumePositionFor(closed, 5, "/a.m4b", {true, 4000, 0}), 0.0);
    EXPECT_EQ(addBookmarkHere(closed, "/a.m4b", 5.0), nullptr);
    EXPECT_TRUE(BookmarksModel::load(closed, "/a.m4b").shown().empty());
}

// The name after the last '/' or '\\', then the time with seconds truncated: 3725.9 gives 1:02:05
// and 59.99 gives 0:59. Hours appear only from 3600 and are not capped. Negative, NaN and infinite
// times show 0:00. A trailing slash leaves no name, so the whole item is shown. \x01 is dropped, a
// tab becomes a space, and the invalid byte becomes the UTF-8 replacement character.
TEST(BookmarkText, TimeAndFileName) {
    const struct {
        const char* item;
        double seconds;
        const char* expected;
    } cases[] = {
        {"/books/Novel.m4b", 3725.9, "Novel.m4b @ 1:02:05"},
        {"C:\\Books\\Novel.m4b", 3725.9, "Novel.m4b @ 1:02:05"},
        {"Novel.m4b", 0.0, "Novel.m4b @ 0:00"},
        {"/a.mp3", 59.99, "a.mp3 @ 0:59"},
        {"/a.mp3", 61.0, "a.mp3 @ 1:01"},
        {"/a.mp3", 3599.999, "a.mp3 @ 59:59"},
        {"/a.mp3", 3600.0, "a.mp3 @ 1:00:00"},
        {"/a.mp3", 360000.0, "a.mp3 @ 100:00:00"},
        {"/a.mp3", -4.0, "a.mp3 @ 0:00"},
        {"/a.mp3", kNaN, "a.mp3 @ 0:00"},
        {"/a.mp3", kInf, "a.mp3 @ 0:00"},
        {"https://host/casts/ep1.mp3", 10.0, "ep1.mp3 @ 0:10"},
        {"http://radio.example/stream/", 10.0, "http://radio.example/stream/ @ 0:10"},
        {"/odd\x01name\tx.mp3", 1.0, "oddname x.mp3 @ 0:01"},
        {"/broken\xff.mp3", 1.0, "broken\xef\xbf\xbd.mp3 @ 0:01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(bookmarkListText(c.item, c.seconds), c.expected);
    }
}

// The text comes back only after a row is written. An empty item gives null and writes no row. The
// same file and position added twice make two rows.
TEST_F(StoreFixture, AddBookmarkHereSpeaksOnlyWhenStored) {
    EXPECT_EQ(addBookmarkHere(m_store, "", 10.0), nullptr);  // no current item: nothing at all
    EXPECT_TRUE(m_store.listBookmarks().empty());
    EXPECT_STREQ(addBookmarkHere(m_store, "/books/Novel.m4b", 125.5), kBookmarkAddedText);
    EXPECT_STREQ(addBookmarkHere(m_store, "/books/Novel.m4b", 125.5),
                 kBookmarkAddedText);  // duplicates allowed
    const std::vector<Bookmark> list = m_store.listBookmarks();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, "/books/Novel.m4b");
    EXPECT_DOUBLE_EQ(list[0].position, 125.5);
}

// Four bookmarks: two on "/books/Novel.m4b", one on its lower-case twin, and one on another file.
// m_now is stepped after each add, and the newest-first order expected below follows the order
// they were added.
class BookmarksModelTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // Oldest first here; the dialog shows them newest first.
        for (const auto& [item, pos] :
             std::vector<std::pair<std::string, double>>{{"/books/Novel.m4b", 10},
                                                         {"/books/Other.mp3", 20},
                                                         {"/books/novel.m4b", 30},
                                                         {"/books/Novel.m4b", 40}}) {
            ASSERT_GT(m_store.addBookmark(item, pos), 0);
            ++m_now;
        }
    }
};

TEST_F(BookmarksModelTest, TheFilterFollowsTheCurrentFile) {
    BookmarksModel all = BookmarksModel::load(m_store, "");
    EXPECT_EQ(all.filter(), BookmarkFilter::AllBookmarks);
    EXPECT_EQ(all.lines(), (std::vector<std::string>{"Novel.m4b @ 0:40", "novel.m4b @ 0:30",
                                                     "Other.mp3 @ 0:20", "Novel.m4b @ 0:10"}));
    EXPECT_EQ(all.selection(), 0);

    BookmarksModel current = BookmarksModel::load(m_store, "/books/Novel.m4b");
    EXPECT_EQ(current.filter(), BookmarkFilter::CurrentFile);
    // Linux file names keep their case: /books/novel.m4b is another file.
    EXPECT_EQ(current.lines(), (std::vector<std::string>{"Novel.m4b @ 0:40", "Novel.m4b @ 0:10"}));
    current.setFilter(BookmarkFilter::AllBookmarks);
    EXPECT_EQ(current.shown().size(), 4u);

    BookmarksModel none = BookmarksModel::load(m_store, "/books/none.mp3");
    EXPECT_TRUE(none.shown().empty());
    EXPECT_EQ(none.selection(), -1);
    EXPECT_FALSE(none.selected().has_value());
}

// Each case builds a fresh model over all rows. Deleting line i of four keeps the selection at i,
// unless i was the last line: deleting 3 selects 2.
TEST_F(BookmarksModelTest, DeleteMovesTheSelectionAndSpeaksOnlyOnSuccess) {
    const struct {
        const char* name;
        int select;
        int selectionAfter;
        std::size_t linesAfter;
    } cases[] = {
        {"middle line keeps its index", 1, 1, 3},
        {"last line selects the new last", 3, 2, 3},
        {"first line", 0, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BookmarksModel model(std::string(), m_store.listBookmarks());
        model.select(c.select);
        const std::int64_t id = model.selected()->id;
        const BookmarksModel::DeleteResult result = model.deleteSelected(m_store);
        EXPECT_TRUE(result.removed);
        EXPECT_STREQ(result.speech, kBookmarkRemovedText);
        EXPECT_EQ(result.selection, c.selectionAfter);
        EXPECT_EQ(model.selection(), c.selectionAfter);
        EXPECT_EQ(model.shown().size(), c.linesAfter);
        for (const Bookmark& b : m_store.listBookmarks()) EXPECT_NE(b.id, id);
        ASSERT_GT(m_store.addBookmark("/books/refill.mp3", 1), 0);  // back to four rows for the next case
    }
}

// Loading for a current item with one bookmark selects that line.
TEST_F(BookmarksModelTest, DeletingTheOnlyLineLeavesNoSelection) {
    BookmarksModel model = BookmarksModel::load(m_store, "/books/Other.mp3");
    ASSERT_EQ(model.shown().size(), 1u);
    EXPECT_TRUE(model.deleteSelected(m_store).removed);
    EXPECT_TRUE(model.shown().empty());
    EXPECT_EQ(model.selection(), -1);
    // Delete with nothing selected does nothing.
    const BookmarksModel::DeleteResult again = model.deleteSelected(m_store);
    EXPECT_FALSE(again.removed);
    EXPECT_EQ(again.speech, nullptr);
    model.setFilter(BookmarkFilter::AllBookmarks);
    // 3 rather than 4: the delete removed the store row, not just the dialog line.
    EXPECT_EQ(model.shown().size(), 3u);  // removed from all bookmarks too
}

// removed is true only when the store delete succeeds. If the row was already gone, or the store
// is closed, the line and the selection stay as they were and nothing is spoken.
TEST_F(BookmarksModelTest, AFailedDeleteKeepsTheLineAndSaysNothing) {
    BookmarksModel model = BookmarksModel::load(m_store, "");
    model.select(2);
    ASSERT_TRUE(m_store.deleteBookmark(model.selected()->id));  // gone behind the dialog's back
    BookmarksModel::DeleteResult result = model.deleteSelected(m_store);
    EXPECT_FALSE(result.removed);
    EXPECT_EQ(result.speech, nullptr);
    EXPECT_EQ(model.shown().size(), 4u);
    EXPECT_EQ(model.selection(), 2);

    m_store.close();  // the database went away: the same truth
    model.select(0);
    result = model.deleteSelected(m_store);
    EXPECT_FALSE(result.removed);
    EXPECT_EQ(result.speech, nullptr);
}

// The first list index whose item equals the path exactly is found. If it is the current index,
// the plan is SeekOnly; otherwise it is to play that index and seek. With no match, the playlist
// is replaced and index 0 is used. In "first of two matches" the current index 2 also matches, yet
// index 1 is chosen. The item and position always come from the bookmark.
TEST(BookmarkJumpPlan, FindsTheFirstMatchingItem) {
    Bookmark b;
    b.path = "/books/Novel.m4b";
    b.position = 725.0;
    const struct {
        const char* name;
        std::vector<std::string> items;
        int current;
        BookmarkJump::Kind kind;
        int index;
    } cases[] = {
        {"already playing: seek only", {"/a.mp3", "/books/Novel.m4b"}, 1, BookmarkJump::Kind::SeekOnly, 1},
        {"elsewhere in the list", {"/books/Novel.m4b", "/a.mp3"}, 1, BookmarkJump::Kind::PlayIndexAndSeek, 0},
        {"first of two matches",
         {"/a.mp3", "/books/Novel.m4b", "/books/Novel.m4b"},
         2,
         BookmarkJump::Kind::PlayIndexAndSeek,
         1},
        {"nothing playing", {"/books/Novel.m4b"}, -1, BookmarkJump::Kind::PlayIndexAndSeek, 0},
        {"not in the list", {"/a.mp3"}, 0, BookmarkJump::Kind::ReplaceAndPlay, 0},
        {"other letter case is another file", {"/books/novel.m4b"}, 0, BookmarkJump::Kind::ReplaceAndPlay, 0},
        {"empty playlist", {}, -1, BookmarkJump::Kind::ReplaceAndPlay, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BookmarkJump jump = planBookmarkJump(c.items, c.current, b);
        EXPECT_EQ(jump.kind, c.kind);
        EXPECT_EQ(jump.index, c.index);
        EXPECT_EQ(jump.item, b.path);
        EXPECT_EQ(jump.position, 725.0);
    }
}

}  // namespace
}  // namespace lirevo

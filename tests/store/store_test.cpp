/*
 * Tests Store against real SQLite files in temporary folders, covering opening and schema, the
 * failure value of every operation on a closed, corrupt or read-only file, resume positions,
 * bookmarks, ordered favourites and subscriptions, scheduled events, song history, transactions,
 * and upgrades from an older schema. Most tests use StoreFixture, which supplies m_store already
 * opened in m_folder and a clock m_now that tests move forward to control stored timestamps. RawDb
 * opens the same file beside the store so a test can inspect or alter it with plain SQL.
 * failureCases lists every operation with a check for its failure value, and the closed, corrupt
 * and read-only tests all share it.
 */
#include "store/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "store_test_support.h"

namespace lirevo {
namespace {

using test::RawDb;
using test::StoreFixture;
using test::TempFolder;

// Names in listing order, for compact comparisons of the order.
std::vector<std::string> favoriteNames(Store& store) {
    std::vector<std::string> names;
    for (const FavoriteStation& s : store.listFavorites()) names.push_back(s.name);
    return names;
}

std::vector<std::string> subscriptionNames(Store& store) {
    std::vector<std::string> names;
    for (const Subscription& s : store.listSubscriptions()) names.push_back(s.name);
    return names;
}

// A fully filled event so every NOT NULL column gets a value; callers change single fields after.
ScheduledEvent makeEvent(std::string name, std::int64_t time) {
    ScheduledEvent e;
    e.name = std::move(name);
    e.action = 0;
    e.sourceType = 0;
    e.sourcePath = "/music/news.ogg";
    e.scheduledTime = time;
    e.repeatType = 1;
    e.enabled = true;
    e.duration = 30;
    e.stopAction = 1;
    return e;
}

// --- Opening -------------------------------------------------------------------------------------

TEST_F(StoreFixture, OpenCreatesTheFileInTheDataFolderWithWriteAheadJournal) {
    // A second connection to the fixture's file, beside the open store.
    RawDb raw(m_folder.db());
    EXPECT_EQ(raw.text("PRAGMA journal_mode;"), "wal");
    // The table texts keep their historical spacing, which SQLite stores in the schema.
    EXPECT_EQ(raw.text("SELECT sql FROM sqlite_master WHERE name = 'file_positions';"),
              "CREATE TABLE file_positions (  path TEXT PRIMARY KEY,  position REAL,  last_updated INTEGER)");
    // Each of the six tables exists exactly once.
    for (const char* table : {"file_positions", "bookmarks", "radio_favorites", "podcast_subscriptions",
                              "scheduled_events", "song_history"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(
            raw.integer(std::string("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '") +
                        table + "';"),
            1);
    }
    for (const char* column : {"scheduled_events.duration", "scheduled_events.stop_action",
                               "radio_favorites.sort_order", "podcast_subscriptions.sort_order"}) {
        SCOPED_TRACE(column);
        const std::string name(column);
        const std::string table = name.substr(0, name.find('.'));
        EXPECT_EQ(raw.integer("SELECT count(*) FROM pragma_table_info('" + table + "') WHERE name = '" +
                              name.substr(name.find('.') + 1) + "';"),
                  1);
    }
}

TEST_F(StoreFixture, OpenTwiceIsHarmlessAndReopenKeepsData) {
    // The fixture already opened the store; a second open still reports success.
    EXPECT_TRUE(m_store.open(m_folder.path()));
    ASSERT_TRUE(m_store.savePosition("/a.m4b", 12.5));
    m_store.close();
    EXPECT_FALSE(m_store.isOpen());
    // A closed store answers 0.0, the same as an unknown item; reopening below shows the value was
    // kept in the file.
    EXPECT_EQ(m_store.loadPosition("/a.m4b"), 0.0);
    ASSERT_TRUE(m_store.open(m_folder.path()));
    EXPECT_EQ(m_store.loadPosition("/a.m4b"), 12.5);
}

// --- Failure values ------------------------------------------------------------------------------

struct FailureCase {
    // Shown by SCOPED_TRACE and listed by failuresAsReader when a check fails.
    const char* name;
    bool writes;                         // false for reads, which a read-only file may still answer
    std::function<bool(Store&)> failed;  // true when the operation returned its failure value
};

// Both rows carry id 1, matching the rows fillOneOfEach creates; the lambdas capture them by
// value, so each case owns its copy.
std::vector<FailureCase> failureCases() {
    FavoriteStation station;
    station.id = 1;
    Subscription subscription;
    subscription.id = 1;
    // Failure values: false for a bool, -1 for a new id, 0.0 for a position, an empty list, and
    // one -1 per row for addSubscriptions.
    return {
        {"savePosition", true, [](Store& s) { return !s.savePosition("/new.m4b", 1.0); }},
        {"loadPosition", false, [](Store& s) { return s.loadPosition("/a.m4b") == 0.0; }},
        {"addBookmark", true, [](Store& s) { return s.addBookmark("/a.m4b", 1.0) == -1; }},
        {"deleteBookmark", true, [](Store& s) { return !s.deleteBookmark(1); }},
        {"listBookmarks", false, [](Store& s) { return s.listBookmarks().empty(); }},
        {"addFavorite", true, [](Store& s) { return s.addFavorite("New", "http://new") == -1; }},
        {"deleteFavorite", true, [](Store& s) { return !s.deleteFavorite(1); }},
        {"updateFavorite", true, [](Store& s) { return !s.updateFavorite(1, "N", "http://n"); }},
        {"listFavorites", false, [](Store& s) { return s.listFavorites().empty(); }},
        {"saveFavoriteOrder", true, [station](Store& s) { return !s.saveFavoriteOrder({station}); }},
        {"resetFavoriteOrder", true, [](Store& s) { return !s.resetFavoriteOrder(); }},
        {"addSubscription", true,
         [](Store& s) { return s.addSubscription("P", "http://feed/new", "") == -1; }},
        {"addSubscriptions", true,
         [subscription](Store& s) {
             return s.addSubscriptions({subscription}) == std::vector<std::int64_t>{-1};
         }},
        {"deleteSubscription", true, [](Store& s) { return !s.deleteSubscription(1); }},
        {"touchSubscription", true, [](Store& s) { return !s.touchSubscription(1); }},
        {"listSubscriptions", false, [](Store& s) { return s.listSubscriptions().empty(); }},
        {"saveSubscriptionOrder", true,
         [subscription](Store& s) { return !s.saveSubscriptionOrder({subscription}); }},
        {"resetSubscriptionOrder", true, [](Store& s) { return !s.resetSubscriptionOrder(); }},
        {"addScheduledEvent", true, [](Store& s) { return s.addScheduledEvent(makeEvent("E", 10)) == -1; }},
        {"updateScheduledEvent", true,
         [](Store& s) { return !s.updateScheduledEvent(1, makeEvent("E", 10)); }},
        {"deleteScheduledEvent", true, [](Store& s) { return !s.deleteScheduledEvent(1); }},
        {"setEventEnabled", true, [](Store& s) { return !s.setEventEnabled(1, false); }},
        {"setEventLastRun", true, [](Store& s) { return !s.setEventLastRun(1, 5); }},
        {"setEventTime", true, [](Store& s) { return !s.setEventTime(1, 5); }},
        {"listScheduledEvents", false, [](Store& s) { return s.listScheduledEvents().empty(); }},
        {"dueScheduledEvents", false, [](Store& s) { return s.dueScheduledEvents().empty(); }},
        {"addSongTitle", true, [](Store& s) { return !s.addSongTitle("Another song"); }},
        {"listSongHistory", false, [](Store& s) { return s.listSongHistory().empty(); }},
        {"clearSongHistory", true, [](Store& s) { return !s.clearSongHistory(); }},
    };
}

// One row in every table, id 1 each, so that a failing update or delete fails for the file's sake and
// not for a missing row.
void fillOneOfEach(Store& store) {
    ASSERT_TRUE(store.savePosition("/a.m4b", 30.0));
    // Ids start at 1 in a new file, which the fixed id 1 of the failure cases relies on.
    ASSERT_EQ(store.addBookmark("/a.m4b", 10.0), 1);
    ASSERT_EQ(store.addFavorite("Station", "http://station"), 1);
    ASSERT_EQ(store.addSubscription("Podcast", "http://feed", ""), 1);
    ASSERT_EQ(store.addScheduledEvent(makeEvent("Due", 5)), 1);
    ASSERT_TRUE(store.addSongTitle("A song"));
}

TEST(StoreFailure, EveryOperationReturnsItsFailureValueWhenNotOpen) {
    // Never opened.
    Store never;
    for (const FailureCase& c : failureCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.failed(never));
    }
    // beginTransaction is checked apart, as it is not one of the failure cases.
    EXPECT_FALSE(never.beginTransaction());
}

TEST(StoreFailure, ACorruptFileIsNotOpenedAndLeftUntouched) {
    TempFolder folder;
    const std::string garbage(8192, 'x');
    std::ofstream(folder.db(), std::ios::binary) << "This is not a database at all." << garbage;
    Store store;
    // Unlike openOrReset, open only fails and moves nothing.
    EXPECT_FALSE(store.open(folder.path()));
    EXPECT_FALSE(store.isOpen());
    for (const FailureCase& c : failureCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.failed(store));
    }
    std::ifstream in(folder.db(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file keeps every byte it had.
    EXPECT_EQ(content, "This is not a database at all." + garbage);
}

TEST(StoreFailure, AMissingFolderFailsToOpen) {
    TempFolder folder;
    Store store;
    // open does not create missing parent folders.
    EXPECT_FALSE(store.open(folder.path() + "/does/not/exist"));
    EXPECT_FALSE(store.isOpen());
}

// Runs checks in a child process that cannot write the file: as root, the child drops to "nobody",
// since file permissions do not bind root. Returns the names of the checks that failed, or a reason.
std::string failuresAsReader(const std::string& folder) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // Exit code 3 marks a failed privilege drop.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
        std::string failed;
        Store store;
        store.open(folder);  // may or may not open: either way nothing may be written
        for (const FailureCase& c : failureCases()) {
            // Any write that does not return its failure value is named in the report.
            if (c.writes && !c.failed(store)) failed += std::string(c.name) + " ";
            if (!c.writes) c.failed(store);  // reads must not crash, whatever they find
        }
        // Only the names of failing checks go through the pipe, so an empty string means every
        // write failed.
        if (::write(pipeFds[1], failed.data(), failed.size()) < 0) std::_Exit(4);
        std::_Exit(0);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    // Reads until end of file, which comes once the child exits, since the parent's own write end
    // is already closed.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A signal or non-zero exit comes back as text, so the comparison with "" fails and shows it.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child status " + std::to_string(status);
    return out;
}

TEST(StoreFailure, AReadOnlyFileRemembersNothing) {
    struct Case {
        const char* name;
        mode_t folderMode;  // whether the reader may create the -wal and -shm files beside it
    };
    // The two modes differ in whether users other than the owner may create files in the folder.
    for (const Case& c : {Case{"folder writable", 0777}, Case{"folder read-only", 0755}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        {
            // The store sits in its own block so it is closed before the permissions change.
            Store store;
            ASSERT_TRUE(store.open(folder.path()));
            fillOneOfEach(store);
        }
        // The database itself becomes read-only for everyone.
        ASSERT_EQ(::chmod(folder.db().c_str(), 0444), 0);
        ASSERT_EQ(::chmod(folder.path().c_str(), c.folderMode), 0);
        // Every write reported failure and the child exited normally.
        EXPECT_EQ(failuresAsReader(folder.path()), "");
        ::chmod(folder.path().c_str(), 0700);
        ::chmod(folder.db().c_str(), 0644);
        // Nothing of the attempted writes reached the file.
        RawDb raw(folder.db());
        // Still the single row fillOneOfEach put in each table.
        EXPECT_EQ(raw.integer("SELECT count(*) FROM bookmarks;"), 1);
        EXPECT_EQ(raw.integer("SELECT count(*) FROM file_positions;"), 1);
    }
}

// --- Resume positions ----------------------------------------------------------------------------

TEST_F(StoreFixture, PositionsAreKeyedByTheExactItemText) {
    ASSERT_TRUE(m_store.savePosition("/Books/Novel.m4b", 720.25));
    ASSERT_TRUE(m_store.savePosition("/books/novel.m4b", 30.0));
    EXPECT_EQ(m_store.loadPosition("/Books/Novel.m4b"), 720.25);
    EXPECT_EQ(m_store.loadPosition("/books/novel.m4b"), 30.0);
    // A trailing space makes another key, so nothing is found.
    EXPECT_EQ(m_store.loadPosition("/Books/Novel.m4b "), 0.0);
    EXPECT_EQ(m_store.loadPosition("/unknown"), 0.0);

    // The clock moves on so the replaced row's timestamp can be told from the first.
    m_now += 100;
    ASSERT_TRUE(m_store.savePosition("/Books/Novel.m4b", 800.0));  // replaces, one row per item
    EXPECT_EQ(m_store.loadPosition("/Books/Novel.m4b"), 800.0);
    RawDb raw(m_folder.db());
    EXPECT_EQ(raw.integer("SELECT count(*) FROM file_positions;"), 2);
    // Two rows, one per distinct text; the replaced row now carries the new time.
    EXPECT_EQ(raw.integer("SELECT last_updated FROM file_positions WHERE path = '/Books/Novel.m4b';"), m_now);
}

TEST_F(StoreFixture, TextsWithQuotesAndSqlAreStoredVerbatim) {
    // The NUL text is built with an explicit length of 10, so the bytes after the NUL belong to it
    // and must survive.
    const std::string texts[] = {
        "/music/O'Brien's \"Best\".mp3",
        "'); DROP TABLE file_positions; --",
        "x' OR '1'='1",
        "100% _wild_ [card] *?",
        std::string("nul\0inside", 10),
        "caf\xc3\xa9 \xe2\x9c\x93 \\\\server\\share\\a.mp3",
        "line\nbreak\ttab",
    };
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(m_store.savePosition(t, 42.0));
        EXPECT_EQ(m_store.loadPosition(t), 42.0);
        ASSERT_GT(m_store.addBookmark(t, 1.0), 0);
        // front is the newest bookmark, the one just added.
        EXPECT_EQ(m_store.listBookmarks().front().path, t);
        const std::int64_t id = m_store.addFavorite(t, t);
        ASSERT_GT(id, 0);
        EXPECT_TRUE(m_store.updateFavorite(id, t + "!", t));
        ASSERT_GT(m_store.addSubscription(t, "http://feed/" + t, t), 0);
        ASSERT_TRUE(m_store.addSongTitle(t));
        EXPECT_EQ(m_store.listSongHistory().front().title, t);
    }
    // The text "x' OR '1'='1" matched no other row; "x" alone has no position.
    EXPECT_EQ(m_store.loadPosition("x"), 0.0);  // "x' OR '1'='1" matched nothing else
    // Each of the seven texts added one favourite.
    EXPECT_EQ(m_store.listFavorites().size(), std::size(texts));
    RawDb raw(m_folder.db());
    EXPECT_EQ(raw.integer("SELECT count(*) FROM file_positions;"),
              static_cast<std::int64_t>(std::size(texts)));
}

// --- Bookmarks -----------------------------------------------------------------------------------

TEST_F(StoreFixture, BookmarksListNewestFirstWithTheirTexts) {
    const std::int64_t first = m_store.addBookmark("/books/Novel.m4b", 3725.9);
    m_now += 10;
    const std::int64_t second = m_store.addBookmark("/books/Other.mp3", 61.0);
    // The clock is unchanged since the second add, so both share a creation second and only the id
    // decides their order.
    const std::int64_t sameSecond = m_store.addBookmark("/books/Novel.m4b", 5.0);  // same creation second
    ASSERT_GT(first, 0);
    ASSERT_GT(second, first);
    ASSERT_GT(sameSecond, second);

    const std::vector<Bookmark> list = m_store.listBookmarks();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, sameSecond);
    EXPECT_EQ(list[1].id, second);
    EXPECT_EQ(list[2].id, first);
    EXPECT_EQ(list[2].path, "/books/Novel.m4b");
    EXPECT_DOUBLE_EQ(list[2].position, 3725.9);
    // The first bookmark's time is the fixture clock's starting value.
    EXPECT_EQ(list[2].created, 1'700'000'000);
    // File name and position as h:mm:ss: 3725.9 s is 1 h 2 min 5.9 s, shown 1:02:05 with the
    // fraction dropped; 61.0 s has no hours and shows 1:01.
    EXPECT_EQ(list[2].listText, "Novel.m4b @ 1:02:05");
    EXPECT_EQ(list[1].listText, "Other.mp3 @ 1:01");
}

TEST_F(StoreFixture, DeleteReportsOnlyRowsReallyRemoved) {
    // Table of the by-id operations: true for an existing row, false for an id that is not there.
    ASSERT_EQ(m_store.addBookmark("/a", 1.0), 1);
    ASSERT_EQ(m_store.addFavorite("S", "http://s"), 1);
    ASSERT_EQ(m_store.addSubscription("P", "http://p", ""), 1);
    ASSERT_EQ(m_store.addScheduledEvent(makeEvent("E", 100)), 1);
    const struct {
        const char* name;
        std::function<bool(std::int64_t)> op;
    } ops[] = {
        {"updateFavorite", [&](std::int64_t id) { return m_store.updateFavorite(id, "S2", "http://s2"); }},
        {"touchSubscription", [&](std::int64_t id) { return m_store.touchSubscription(id); }},
        {"updateScheduledEvent",
         [&](std::int64_t id) { return m_store.updateScheduledEvent(id, makeEvent("E2", 7)); }},
        {"setEventEnabled", [&](std::int64_t id) { return m_store.setEventEnabled(id, false); }},
        {"setEventLastRun", [&](std::int64_t id) { return m_store.setEventLastRun(id, 3); }},
        {"setEventTime", [&](std::int64_t id) { return m_store.setEventTime(id, 9); }},
        {"deleteBookmark", [&](std::int64_t id) { return m_store.deleteBookmark(id); }},
        {"deleteFavorite", [&](std::int64_t id) { return m_store.deleteFavorite(id); }},
        {"deleteSubscription", [&](std::int64_t id) { return m_store.deleteSubscription(id); }},
        {"deleteScheduledEvent", [&](std::int64_t id) { return m_store.deleteScheduledEvent(id); }},
    };
    // The updates come before the deletes in the table, since a delete removes the row 1 that
    // later updates would need.
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        // Id 99 has no row, so the operation reports false though SQLite ran without error.
        EXPECT_FALSE(op.op(99));
        EXPECT_TRUE(op.op(1));
    }
    // Deleted now: a second delete is no success.
    EXPECT_FALSE(m_store.deleteBookmark(1));
    EXPECT_TRUE(m_store.listBookmarks().empty());
}

// --- Favourites and subscriptions: order ---------------------------------------------------------

TEST_F(StoreFixture, FavoritesFollowNameThenTheSavedOrderThenReset) {
    ASSERT_GT(m_store.addFavorite("Gamma", "http://g"), 0);
    ASSERT_GT(m_store.addFavorite("Alpha", "http://a"), 0);
    ASSERT_GT(m_store.addFavorite("beta", "http://b"), 0);
    // Name order ignores case: bytewise, "Gamma" (G is 0x47) would come before "beta" (b is 0x62).
    EXPECT_EQ(favoriteNames(m_store), (std::vector<std::string>{"Alpha", "beta", "Gamma"}));

    std::vector<FavoriteStation> list = m_store.listFavorites();
    // The saved order replaces name order.
    ASSERT_TRUE(m_store.saveFavoriteOrder({list[2], list[0], list[1]}));
    EXPECT_EQ(favoriteNames(m_store), (std::vector<std::string>{"Gamma", "Alpha", "beta"}));

    ASSERT_GT(m_store.addFavorite("Delta", "http://d"), 0);
    list = m_store.listFavorites();
    EXPECT_EQ(favoriteNames(m_store), (std::vector<std::string>{"Gamma", "Alpha", "beta", "Delta"}));
    // Added after three saved positions, Delta takes sortOrder 4 and so lists last.
    EXPECT_EQ(list.back().sortOrder, 4);
    // created is the fixture clock at the time of adding.
    EXPECT_EQ(list.back().created, m_now);

    // Reset returns to case-insensitive name order.
    ASSERT_TRUE(m_store.resetFavoriteOrder());
    EXPECT_EQ(favoriteNames(m_store), (std::vector<std::string>{"Alpha", "beta", "Delta", "Gamma"}));
}

TEST_F(StoreFixture, SubscriptionsRefuseADuplicateFeedAndKeepTheirOrder) {
    ASSERT_GT(m_store.addSubscription("zeta", "http://z/feed", "http://z/img.png"), 0);
    ASSERT_GT(m_store.addSubscription("Eta", "http://e/feed", ""), 0);
    // The feed URL must be unique: a different name does not help.
    EXPECT_EQ(m_store.addSubscription("Other name", "http://z/feed", ""), -1);
    // Name order ignores case, so "Eta" comes before "zeta".
    EXPECT_EQ(subscriptionNames(m_store), (std::vector<std::string>{"Eta", "zeta"}));

    std::vector<Subscription> list = m_store.listSubscriptions();
    // list[1] is "zeta", the only row with an image URL.
    EXPECT_EQ(list[1].imageUrl, "http://z/img.png");
    ASSERT_TRUE(m_store.saveSubscriptionOrder({list[1], list[0]}));
    EXPECT_EQ(subscriptionNames(m_store), (std::vector<std::string>{"zeta", "Eta"}));

    m_now += 3600;
    // list[0] is "Eta", which the saved order moved to index 1, checked below.
    ASSERT_TRUE(m_store.touchSubscription(list[0].id));
    EXPECT_EQ(m_store.listSubscriptions()[1].lastUpdated, m_now);
    ASSERT_TRUE(m_store.resetSubscriptionOrder());
    EXPECT_EQ(subscriptionNames(m_store), (std::vector<std::string>{"Eta", "zeta"}));
}

// An import adds its rows in one transaction, as addSubscription would one by one.
TEST_F(StoreFixture, SubscriptionsAddedTogetherFollowTheListsOrder) {
    // Builds an input row with only a name and a feed URL; ids and times come from the store.
    const auto row = [](const char* name, const char* url) {
        Subscription s;
        s.name = name;
        s.feedUrl = url;
        return s;
    };
    ASSERT_GT(m_store.addSubscription("b", "http://b", ""), 0);
    std::vector<std::int64_t> ids = m_store.addSubscriptions(
        {row("c", "http://c"), row("b again", "http://b"), row("a", "http://a"), row("a again", "http://a")});
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_GT(ids[0], 0);
    EXPECT_EQ(ids[1], -1);
    EXPECT_GT(ids[2], ids[0]);
    EXPECT_EQ(ids[3], -1);
    // None of the rows has a saved order yet, so they list by name.
    EXPECT_EQ(subscriptionNames(m_store), (std::vector<std::string>{"a", "b", "c"}));  // by name
    EXPECT_EQ(m_store.listSubscriptions()[0].lastUpdated, m_now);

    const std::vector<Subscription> list = m_store.listSubscriptions();
    ASSERT_TRUE(m_store.saveSubscriptionOrder({list[2], list[1], list[0]}));
    // New rows go below the saved ones in input order: "z" then "y", though by name "y" would come
    // first.
    ids = m_store.addSubscriptions({row("z", "http://z"), row("y", "http://y")});
    EXPECT_GT(ids[1], ids[0]);
    EXPECT_EQ(subscriptionNames(m_store),
              (std::vector<std::string>{"c", "b", "a", "z", "y"}));  // below, in turn

    {
        // The connection closes at the end of the block, before the store writes again.
        RawDb raw(m_folder.db());
        ASSERT_TRUE(
            raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON podcast_subscriptions WHEN NEW.name = 'bad' "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
    // The trigger refuses "bad", so the whole batch rolls back and "fine" gets -1 as well.
    ids = m_store.addSubscriptions({row("fine", "http://fine"), row("bad", "http://bad")});
    EXPECT_EQ(ids, (std::vector<std::int64_t>{-1, -1}));
    // The five earlier rows only: nothing of the refused batch stayed.
    EXPECT_EQ(m_store.listSubscriptions().size(), 5u);
}

TEST_F(StoreFixture, AnOrderThatFailsPartWayChangesNothing) {
    for (const char* name : {"A", "B", "C"}) ASSERT_GT(m_store.addFavorite(name, "http://x"), 0);
    const std::vector<FavoriteStation> list = m_store.listFavorites();
    {
        // A trigger that refuses the sort_order update of the second row only.
        RawDb raw(m_folder.db());
        // The second row's update fails, as a full disk or a lock would make it.
        ASSERT_TRUE(
            raw.exec("CREATE TRIGGER refuse BEFORE UPDATE OF sort_order ON radio_favorites "
                     "WHEN NEW.id = " +
                     std::to_string(list[1].id) + " BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
    struct Case {
        const char* name;
        bool insideCallerTransaction;
    };
    for (const Case& c : {Case{"own transaction", false}, Case{"inside a caller's transaction", true}}) {
        SCOPED_TRACE(c.name);
        if (c.insideCallerTransaction) {
            ASSERT_TRUE(m_store.beginTransaction());
            // The caller's own write inside its transaction, which must survive the failed order.
            ASSERT_TRUE(m_store.savePosition("/kept.m4b", 5.0));
        }
        // The first row's update succeeds before the second fails, so all earlier updates must be
        // undone.
        EXPECT_FALSE(m_store.saveFavoriteOrder({list[2], list[1], list[0]}));
        if (c.insideCallerTransaction) {
            // The caller can still commit, so the failed order ended neither the caller's
            // transaction nor its work.
            ASSERT_TRUE(m_store.commitTransaction());
        }
        // Every sortOrder is still 0: no row kept a partial update.
        for (const FavoriteStation& s : m_store.listFavorites()) EXPECT_EQ(s.sortOrder, 0) << s.name;
        EXPECT_EQ(favoriteNames(m_store), (std::vector<std::string>{"A", "B", "C"}));
    }
    EXPECT_EQ(m_store.loadPosition("/kept.m4b"), 5.0);  // the caller's own work survived
    // And the store is usable afterwards: no transaction was left open.
    EXPECT_TRUE(m_store.saveFavoriteOrder({list[2], list[0]}));
}

// --- Scheduled events ----------------------------------------------------------------------------

class ScheduledEventsTest : public StoreFixture {
  protected:
    // TZ is set to UTC before the fixture opens the store, so times formatted as local time are
    // fixed; tzset applies the change at once.
    void SetUp() override {
        const char* tz = ::getenv("TZ");
        m_oldTz = tz ? tz : "";
        m_hadTz = tz != nullptr;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        StoreFixture::SetUp();
    }
    // Restores the TZ the process had, or removes it if it had none.
    void TearDown() override {
        if (m_hadTz) {
            ::setenv("TZ", m_oldTz.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // The TZ value before the test, kept only when m_hadTz is true.
    std::string m_oldTz;
    // Tells an unset TZ from one set to an empty string.
    bool m_hadTz = false;
};

TEST_F(ScheduledEventsTest, AddUpdateAndListKeepEveryField) {
    ScheduledEvent e = makeEvent("Morning news", 1'714'980'600);  // 2024-05-06 07:30 UTC
    e.repeatType = 3;
    e.action = 0;
    e.sourceType = 1;
    e.radioStationId = 7;
    const std::int64_t id = m_store.addScheduledEvent(e);
    ASSERT_GT(id, 0);
    // lastRun is set only through setEventLastRun, not by addScheduledEvent.
    ASSERT_TRUE(m_store.setEventLastRun(id, 1234));

    std::vector<ScheduledEvent> list = m_store.listScheduledEvents();
    ASSERT_EQ(list.size(), 1u);
    const ScheduledEvent& got = list[0];
    EXPECT_EQ(got.id, id);
    EXPECT_EQ(got.name, "Morning news");
    EXPECT_EQ(got.sourceType, 1);
    EXPECT_EQ(got.sourcePath, "/music/news.ogg");
    EXPECT_EQ(got.radioStationId, 7);
    EXPECT_EQ(got.scheduledTime, 1'714'980'600);
    EXPECT_EQ(got.repeatType, 3);
    EXPECT_TRUE(got.enabled);
    EXPECT_EQ(got.lastRun, 1234);
    EXPECT_EQ(got.duration, 30);
    EXPECT_EQ(got.stopAction, 1);
    // "[On]" for enabled, "Play" for action 0, the time in UTC, "(Weekdays)" for repeat 3, and
    // "[30 min]" for the duration.
    EXPECT_EQ(got.listText, "[On] Morning news - Play @ 2024-05-06 07:30 (Weekdays) [30 min]");

    ScheduledEvent changed = makeEvent("Evening", 1'715'000'000);
    changed.action = 2;
    changed.enabled = false;
    changed.duration = 0;
    // 9 is no known repeat code, so the text shows "(Unknown)".
    changed.repeatType = 9;
    ASSERT_TRUE(m_store.updateScheduledEvent(id, changed));
    list = m_store.listScheduledEvents();
    EXPECT_EQ(list[0].lastRun, 1234);  // an edit keeps the last run
    // Disabled shows "[Off]", action 2 "Play+Record", and a duration of 0 leaves out the minutes.
    EXPECT_EQ(list[0].listText, "[Off] Evening - Play+Record @ 2024-05-06 12:53 (Unknown)");
}

// Action codes 0 to 2 and repeat codes 0 to 5 have words, anything else shows "Unknown"; minutes
// show only for a positive duration, so -1 gives none like 0; time 0 under UTC is 1970-01-01
// 00:00.
TEST_F(ScheduledEventsTest, ListTextWordsEveryCode) {
    const struct {
        int action;
        int repeat;
        int duration;
        bool enabled;
        const char* expected;
    } cases[] = {
        {0, 0, 0, true, "[On] E - Play @ 1970-01-01 00:00 (Once)"},
        {1, 1, 5, true, "[On] E - Record @ 1970-01-01 00:00 (Daily) [5 min]"},
        {2, 2, 0, false, "[Off] E - Play+Record @ 1970-01-01 00:00 (Weekly)"},
        {3, 4, -1, true, "[On] E - Unknown @ 1970-01-01 00:00 (Weekends)"},
        {-1, 5, 0, true, "[On] E - Unknown @ 1970-01-01 00:00 (Monthly)"},
        {0, -1, 0, true, "[On] E - Play @ 1970-01-01 00:00 (Unknown)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        ScheduledEvent e;
        e.name = "E";
        e.action = c.action;
        e.repeatType = c.repeat;
        e.duration = c.duration;
        e.enabled = c.enabled;
        EXPECT_EQ(scheduledEventListText(e), c.expected);
    }
}

TEST_F(ScheduledEventsTest, DueEventsAreEnabledPastAndNotYetRun) {
    // Sets the fixture clock, the "now" that due events are compared with.
    m_now = 10'000;
    const struct {
        const char* name;
        std::int64_t time;
        bool enabled;
        std::int64_t lastRun;
        bool due;
    } cases[] = {
        {"past, never run", 9'000, true, 0, true},
        {"exactly now", 10'000, true, 0, true},
        {"future", 10'001, true, 0, false},
        {"disabled", 5'000, false, 0, false},
        {"already run at this time", 8'000, true, 8'000, false},
        {"ran before this time", 7'000, true, 6'000, true},
    };
    for (const auto& c : cases) {
        ScheduledEvent e = makeEvent(c.name, c.time);
        e.enabled = c.enabled;
        const std::int64_t id = m_store.addScheduledEvent(e);
        ASSERT_GT(id, 0);
        // A lastRun of 0 is left as a new event starts.
        if (c.lastRun) {
            ASSERT_TRUE(m_store.setEventLastRun(id, c.lastRun));
        }
    }
    std::vector<std::string> due;
    for (const ScheduledEvent& e : m_store.dueScheduledEvents()) {
        // Due events come without a list text, unlike listScheduledEvents.
        EXPECT_TRUE(e.listText.empty());
        due.push_back(e.name);
    }
    // Oldest first.
    EXPECT_EQ(due, (std::vector<std::string>{"ran before this time", "past, never run", "exactly now"}));

    std::vector<std::string> all;
    for (const ScheduledEvent& e : m_store.listScheduledEvents()) all.push_back(e.name);
    // The full list is ordered by scheduled time too: 5000 first, 10001 last.
    EXPECT_EQ(all.front(), "disabled");
    EXPECT_EQ(all.back(), "future");
}

// --- Song history --------------------------------------------------------------------------------

TEST_F(StoreFixture, SongHistorySkipsARepeatAndKeepsTheNewestHundred) {
    // An empty title is refused.
    EXPECT_FALSE(m_store.addSongTitle(""));
    EXPECT_TRUE(m_store.addSongTitle("A"));
    // The same title as the newest one is refused.
    EXPECT_FALSE(m_store.addSongTitle("A"));
    // Comparison is case-sensitive, so "a" is a new title.
    EXPECT_TRUE(m_store.addSongTitle("a"));  // byte for byte: another title
    EXPECT_TRUE(m_store.addSongTitle("B"));
    // "A" again is allowed, as the newest title is now "B".
    EXPECT_TRUE(m_store.addSongTitle("A"));
    std::vector<SongTitle> list = m_store.listSongHistory();
    ASSERT_EQ(list.size(), 4u);
    // list[0] is the newest title.
    EXPECT_EQ(list[0].title, "A");
    EXPECT_EQ(list[3].title, "A");
    EXPECT_EQ(list[0].timestamp, m_now);

    ASSERT_TRUE(m_store.clearSongHistory());
    EXPECT_TRUE(m_store.listSongHistory().empty());
    // One more title than the limit, "Song 1" to "Song 101".
    for (int i = 1; i <= kSongHistoryLimit + 1; ++i)
        ASSERT_TRUE(m_store.addSongTitle("Song " + std::to_string(i)));
    list = m_store.listSongHistory();
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kSongHistoryLimit));
    EXPECT_EQ(list.front().title, "Song 101");
    // The oldest, "Song 1", was dropped.
    EXPECT_EQ(list.back().title, "Song 2");
    RawDb raw(m_folder.db());
    // The dropped row is deleted from the file, not only left out of the list.
    EXPECT_EQ(raw.integer("SELECT count(*) FROM song_history;"), kSongHistoryLimit);
}

// --- Transactions --------------------------------------------------------------------------------

TEST_F(StoreFixture, ATransactionCommitsOrRollsBackAsAWhole) {
    ASSERT_TRUE(m_store.beginTransaction());
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(m_store.savePosition("/t" + std::to_string(i), i + 1.0));
    // Rolling back drops all 50 writes.
    ASSERT_TRUE(m_store.rollbackTransaction());
    EXPECT_EQ(m_store.loadPosition("/t3"), 0.0);

    ASSERT_TRUE(m_store.beginTransaction());
    // A second begin fails, but the open transaction goes on and commits below.
    EXPECT_FALSE(m_store.beginTransaction());  // not nestable
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(m_store.savePosition("/t" + std::to_string(i), i + 1.0));
    ASSERT_TRUE(m_store.commitTransaction());
    // Index 3 was saved as i + 1, 4.0.
    EXPECT_EQ(m_store.loadPosition("/t3"), 4.0);
}

// --- Upgrades from earlier schemas ---------------------------------------------------------------

TEST(StoreMigration, AnOlderDatabaseGainsTheNewColumnsAndKeepsItsRows) {
    TempFolder folder;
    {
        sqlite3* db = nullptr;
        // sqlite3_open leaves the default rollback journal, unlike a file Store creates.
        ASSERT_EQ(sqlite3_open(folder.db().c_str(), &db), SQLITE_OK);
        // The old schema lacks the sort_order, duration and stop_action columns and the
        // song_history table.
        const char* oldSchema =
            "CREATE TABLE file_positions (  path TEXT PRIMARY KEY,  position REAL,  last_updated INTEGER);"
            "CREATE TABLE bookmarks (  id INTEGER PRIMARY KEY AUTOINCREMENT,  path TEXT NOT NULL,  position "
            "REAL "
            "NOT NULL,  created INTEGER NOT NULL);"
            "CREATE TABLE radio_favorites (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT NULL,  url "
            "TEXT "
            "NOT NULL,  created INTEGER NOT NULL);"
            "CREATE TABLE podcast_subscriptions (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT "
            "NULL,  "
            "feed_url TEXT NOT NULL UNIQUE,  image_url TEXT,  last_updated INTEGER NOT NULL);"
            "CREATE TABLE scheduled_events (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT NULL,  "
            "action "
            "INTEGER NOT NULL,  source_type INTEGER NOT NULL,  source_path TEXT NOT NULL,  radio_station_id "
            "INTEGER DEFAULT 0,  scheduled_time INTEGER NOT NULL,  repeat_type INTEGER DEFAULT 0,  enabled "
            "INTEGER DEFAULT 1,  last_run INTEGER DEFAULT 0);"
            "INSERT INTO file_positions VALUES ('/old.m4b', 99.5, 100);"
            "INSERT INTO bookmarks (path, position, created) VALUES ('/old.m4b', 12.0, 100);"
            "INSERT INTO radio_favorites (name, url, created) VALUES ('Old FM', 'http://old', 100);"
            "INSERT INTO radio_favorites (name, url, created) VALUES ('Another', 'http://another', 100);"
            "INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated) VALUES ('Old cast', "
            "'http://old/feed', NULL, 100);"
            "INSERT INTO scheduled_events (name, action, source_type, source_path, scheduled_time) VALUES "
            "('Old "
            "event', 1, 0, '/old.m4b', 500);";
        ASSERT_EQ(sqlite3_exec(db, oldSchema, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    for (int round = 0; round < 2; ++round) {  // the upgrade runs at every open; the second finds it done
        SCOPED_TRACE(round);
        Store store;
        ASSERT_TRUE(store.open(folder.path()));
        EXPECT_EQ(store.loadPosition("/old.m4b"), 99.5);
        ASSERT_EQ(store.listBookmarks().size(), 1u);

        const std::vector<FavoriteStation> favorites = store.listFavorites();
        ASSERT_EQ(favorites.size(), 2u);
        // Both sort orders are 0 after the upgrade, so "Another" comes before "Old FM" by name.
        EXPECT_EQ(favorites[0].name, "Another");
        EXPECT_EQ(favorites[0].sortOrder, 0);
        EXPECT_EQ(favorites[1].sortOrder, 0);

        const std::vector<Subscription> subscriptions = store.listSubscriptions();
        ASSERT_EQ(subscriptions.size(), 1u);
        EXPECT_EQ(subscriptions[0].imageUrl, "");  // NULL reads as empty
        EXPECT_EQ(subscriptions[0].sortOrder, 0);

        const std::vector<ScheduledEvent> events = store.listScheduledEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "Old event");
        EXPECT_EQ(events[0].action, 1);
        // The added columns read 0 for rows that existed before.
        EXPECT_EQ(events[0].duration, 0);
        EXPECT_EQ(events[0].stopAction, 0);
        // The old column default of 1 makes the event enabled.
        EXPECT_TRUE(events[0].enabled);

        // song_history was created by the upgrade, so adding a title works.
        EXPECT_TRUE(store.addSongTitle("New table, round " + std::to_string(round)));
        ScheduledEvent e = makeEvent("New", 600);
        EXPECT_GT(store.addScheduledEvent(e), 0);
        // Removes the event added in the first round, id 2, so the second round again finds only
        // the old event.
        store.deleteScheduledEvent(2);
    }
    RawDb raw(folder.db());
    EXPECT_EQ(raw.text("PRAGMA journal_mode;"), "wal");  // an old rollback-journal file is switched too
}

}  // namespace
}  // namespace lirevo

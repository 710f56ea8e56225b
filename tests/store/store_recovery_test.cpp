// Opening a damaged, foreign or unwritable database (Store::openOrReset) and what the window says
// about it (StoreNotices), on real SQLite files.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "store/local_time.h"
#include "store/store.h"
#include "store/store_notices.h"
#include "store_test_support.h"

namespace lirevo {
namespace {

namespace fs = std::filesystem;
using test::RawDb;
using test::TempFolder;

// Fixed clock for every Store in this file, so the kept-aside name that brokenName predicts
// matches the one openOrReset builds from the same seconds value.
constexpr std::int64_t kNow = 1'700'000'000;

// Reads the whole file as raw bytes, so comparisons see every byte, including a file's damaged
// parts.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates or truncates the file and writes the bytes exactly; the temporary stream flushes and
// closes at the end of the statement.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A new database file holding what sql makes.
void makeDatabase(const std::string& path, const char* sql) {
    // An ASSERT here returns only from this helper, so a caller goes on regardless; its own
    // expectations then fail instead.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    // On failure the SQLite error message is printed with the expectation.
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A database of ours with enough rows to span many pages, closed (so the journal is merged).
void makeFullDatabase(const TempFolder& folder) {
    // The Store is destroyed when this function returns, which closes the file before any damage
    // is done to it.
    Store store([] { return kNow; });
    ASSERT_TRUE(store.open(folder.path()));
    ASSERT_TRUE(store.beginTransaction());
    // One transaction around all 2000 inserts, so they commit together.
    for (int i = 0; i < 2000; ++i) {
        // addBookmark gives a positive row id on success.
        ASSERT_GT(store.addBookmark("/books/Some long novel title, part " + std::to_string(i) + ".m4b", i),
                  0);
    }
    ASSERT_TRUE(store.commitTransaction());
}

// The path openOrReset should give the damaged file: the database path, ".broken-", then kNow as
// local date and time; AKeptCopyIsNeverOverwritten shows "-2", "-3" suffixes when that name is
// taken.
std::string brokenName(const TempFolder& folder) {
    return folder.db() + ".broken-" + formatLocalTime(kNow, "%Y%m%d-%H%M%S");
}

// A store made over the damaged file must work like a new one.
void expectUsable(Store& store) {
    // An ASSERT leaves only this helper; a closed store would still fail the checks of the caller.
    ASSERT_TRUE(store.isOpen());
    EXPECT_GT(store.addBookmark("/a.m4b", 12.0), 0);
    // Exactly one bookmark after adding one proves the new file carries none of the damaged file's
    // rows.
    EXPECT_EQ(store.listBookmarks().size(), 1u);
    EXPECT_TRUE(store.savePosition("/a.m4b", 30.0));
}

TEST(StoreRecovery, ADamagedFileIsKeptAsideByteForByteAndANewOneMade) {
    const struct {
        const char* name;
        std::function<void(const TempFolder&)> damage;
    } cases[] = {
        {"garbage bytes",
         [](const TempFolder& f) {
             // No SQLite header at all, just text and filler.
             writeBytes(f.db(), "This is not a database at all." + std::string(8192, 'x'));
         }},
        {"truncated to its header",
         [](const TempFolder& f) {
             makeFullDatabase(f);
             // 100 bytes is the size of the SQLite file header, so every page after it is cut
             // away.
             fs::resize_file(f.db(), 100);
         }},
        {"truncated to half",
         [](const TempFolder& f) {
             makeFullDatabase(f);
             // Halving the size leaves the header describing pages that are no longer there.
             fs::resize_file(f.db(), fs::file_size(f.db()) / 2);
         }},
        {"a page overwritten",
         [](const TempFolder& f) {
             makeFullDatabase(f);
             std::fstream file(f.db(), std::ios::binary | std::ios::in | std::ios::out);
             // Overwrites the 4096 bytes from offset 12288 with one repeated byte; the file length
             // stays the same, only page content is broken.
             file.seekp(4096 * 3);
             file << std::string(4096, '\xA5');
         }},
        {"our table with other columns",
         [](const TempFolder& f) {
             // A readable SQLite file whose bookmarks table has other columns counts as damage,
             // unlike foreign tables with other names in the next test.
             makeDatabase(f.db(),
                          "CREATE TABLE bookmarks (title TEXT, at TEXT);"
                          "INSERT INTO bookmarks VALUES ('someone else''s', 'data');");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        c.damage(folder);
        // Snapshot taken after the damage and before opening, to prove the kept copy is the
        // damaged file unchanged.
        const std::string before = readBytes(folder.db());

        Store store([] { return kNow; });
        const StoreOpenResult result = store.openOrReset(folder.path());
        // The reason is printed when the status differs, to show why.
        EXPECT_EQ(result.status, StoreOpenStatus::ResetAfterDamage) << result.reason;
        EXPECT_FALSE(result.reason.empty());
        // keptAs is the full path of the moved file.
        EXPECT_EQ(result.keptAs, brokenName(folder));
        EXPECT_EQ(readBytes(result.keptAs), before);
        expectUsable(store);
    }
}

TEST(StoreRecovery, AHealthyFileIsOpenedAndNothingIsMoved) {
    const struct {
        const char* name;
        std::function<void(const TempFolder&)> make;
    } cases[] = {
        {"no file yet", [](const TempFolder&) {}},
        {"an empty file", [](const TempFolder& f) { writeBytes(f.db(), ""); }},
        {"a full file of ours", makeFullDatabase},
        // Tables of another program beside ours, or an older file without the later columns, are
        // no damage: our tables are added or completed.
        {"someone else's tables",
         [](const TempFolder& f) { makeDatabase(f.db(), "CREATE TABLE notes (id INTEGER, text TEXT);"); }},
        {"a first-release file",
         [](const TempFolder& f) {
             makeDatabase(
                 f.db(),
                 "CREATE TABLE radio_favorites (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                 "url TEXT NOT NULL, created INTEGER NOT NULL);");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        c.make(folder);
        // Only the full file of ours has bookmarks to count, 2000 of them; -999 stands for no
        // file, and the comparison below runs only for a positive count.
        const auto rowsBefore =
            fs::exists(folder.db()) ? RawDb(folder.db()).integer("SELECT count(*) FROM bookmarks;") : -999;
        Store store([] { return kNow; });
        const StoreOpenResult result = store.openOrReset(folder.path());
        EXPECT_EQ(result.status, StoreOpenStatus::Opened) << result.reason;
        EXPECT_TRUE(result.keptAs.empty());
        // No kept-aside copy may appear in the folder for any healthy case.
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            EXPECT_EQ(entry.path().filename().string().find(".broken-"), std::string::npos) << entry.path();
        }
        if (rowsBefore > 0) {
            // All 2000 rows still listed shows the file was opened as it was, not reset.
            EXPECT_EQ(static_cast<std::int64_t>(store.listBookmarks().size()), rowsBefore);
        }
        // A write succeeding shows our tables now exist even in the foreign and first-release
        // files.
        EXPECT_GT(store.addBookmark("/a.m4b", 1.0), 0);
    }
}

TEST(StoreRecovery, AKeptCopyIsNeverOverwritten) {
    TempFolder folder;
    writeBytes(folder.db(), "garbage, the third time today" + std::string(4096, 'y'));
    // The base name and its "-2" are both taken, so the only free choice left is "-3".
    const std::string taken = brokenName(folder);
    writeBytes(taken, "kept an hour ago");
    writeBytes(taken + "-2", "kept half an hour ago");

    Store store([] { return kNow; });
    const StoreOpenResult result = store.openOrReset(folder.path());
    ASSERT_EQ(result.status, StoreOpenStatus::ResetAfterDamage) << result.reason;
    EXPECT_EQ(result.keptAs, taken + "-3");
    // Both earlier copies keep their bytes.
    EXPECT_EQ(readBytes(taken), "kept an hour ago");
    EXPECT_EQ(readBytes(taken + "-2"), "kept half an hour ago");
    expectUsable(store);
}

// The last writes of a damaged file may still sit in its write-ahead journal: the journal goes with
// the file unread and unmerged, and the new file starts empty rather than with the old pages.
TEST(StoreRecovery, TheJournalOfADamagedFileGoesWithItUntouched) {
    TempFolder folder;
    makeFullDatabase(folder);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(folder.db().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // Stops SQLite from checkpointing on close, so the late insert stays only in the -wal
        // file.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // wal_autocheckpoint=0 keeps the insert itself from triggering a checkpoint.
        EXPECT_EQ(sqlite3_exec(db,
                               "PRAGMA wal_autocheckpoint=0; INSERT INTO bookmarks (path, position, created) "
                               "VALUES ('/late.m4b', 1, 1);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // The journal must hold data for this test to mean anything.
    ASSERT_GT(fs::file_size(folder.db() + "-wal"), 0u);
    {
        // A page in the middle of the bookmarks, which the late insert did not rewrite.
        std::fstream file(folder.db(), std::ios::binary | std::ios::in | std::ios::out);
        // Middle page of the file: size in 4096-byte pages, halved with rounding down, times 4096;
        // a 41-page file gives offset 20 × 4096 = 81920.
        file.seekp(static_cast<std::streamoff>(fs::file_size(folder.db()) / 4096 / 2 * 4096));
        file << std::string(4096, '\xA5');
    }
    const std::string fileBefore = readBytes(folder.db());
    const std::string journalBefore = readBytes(folder.db() + "-wal");

    Store store([] { return kNow; });
    const StoreOpenResult result = store.openOrReset(folder.path());
    ASSERT_EQ(result.status, StoreOpenStatus::ResetAfterDamage) << result.reason;
    EXPECT_EQ(readBytes(result.keptAs), fileBefore);
    // The journal is copied beside the kept file under the same name plus "-wal", byte for byte.
    EXPECT_EQ(readBytes(result.keptAs + "-wal"), journalBefore);
    // An empty list shows neither the late row nor any old page reached the new file.
    EXPECT_TRUE(store.listBookmarks().empty());
    expectUsable(store);
}

TEST(StoreRecovery, AFolderNamedLikeTheDatabaseIsLeftAlone) {
    TempFolder folder;
    fs::create_directory(folder.db());
    writeBytes(folder.db() + "/mine.txt", "the user's");
    Store store([] { return kNow; });
    const StoreOpenResult result = store.openOrReset(folder.path());
    // The directory in the database's place is reported as unwritable rather than moved aside as
    // damage.
    EXPECT_EQ(result.status, StoreOpenStatus::CannotWrite);
    EXPECT_FALSE(result.reason.empty());
    EXPECT_FALSE(store.isOpen());
    EXPECT_TRUE(fs::is_directory(folder.db()));
    EXPECT_EQ(readBytes(folder.db() + "/mine.txt"), "the user's");
    // A negative id shows the store stayed closed.
    EXPECT_LT(store.addBookmark("/a.m4b", 1.0), 0);
}

// openOrReset's status in a child process that cannot write the folder: as root, the child drops to
// "nobody", since file permissions do not bind root. -1 when the child failed.
int statusAsReader(const std::string& folder) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit code 100 marks a failed privilege drop, kept apart from the status codes.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(100);
        Store store([] { return kNow; });
        // The status becomes the exit code; _Exit leaves without running atexit handlers or
        // flushing stdio buffers shared with the parent.
        std::_Exit(static_cast<int>(store.openOrReset(folder).status));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A signal or a code of 100 or more gives -1; StoreOpenStatus values must stay below 100 for
    // this to work.
    return WIFEXITED(status) && WEXITSTATUS(status) < 100 ? WEXITSTATUS(status) : -1;
}

TEST(StoreRecovery, AFolderThatCannotBeWrittenIsReportedAndNothingIsMoved) {
    const struct {
        const char* name;
        std::function<void(const TempFolder&)> make;
    } cases[] = {
        {"no file yet", [](const TempFolder&) {}},
        {"a database of ours", makeFullDatabase},
        {"garbage bytes", [](const TempFolder& f) { writeBytes(f.db(), std::string(8192, 'x')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        c.make(folder);
        const bool hadFile = fs::exists(folder.db());
        const std::string before = hadFile ? readBytes(folder.db()) : std::string();
        if (hadFile) {
            // The database itself is made read-only as well as its folder.
            ASSERT_EQ(::chmod(folder.db().c_str(), 0444), 0);
        }
        // 0555 forbids creating, renaming or removing entries, so neither a journal nor a kept
        // copy can appear.
        ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);
        // Even garbage bytes must give CannotWrite here, not a reset that could not be carried
        // out.
        EXPECT_EQ(statusAsReader(folder.path()), static_cast<int>(StoreOpenStatus::CannotWrite));
        ::chmod(folder.path().c_str(), 0700);
        EXPECT_EQ(fs::exists(folder.db()), hadFile);
        if (hadFile) {
            EXPECT_EQ(readBytes(folder.db()), before);
        }
        // Only the database file, or nothing, remains in the folder: no journal, no kept copy.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()),
                  hadFile ? 1 : 0);
    }
}

TEST(StoreNoticesTest, EachProblemIsSaidOnceAndAddBookmarkIsNeverSilent) {
    // The two streams differ in their second field; only longBook's saves count as wanted below.
    const LoadedStream longBook{true, 4 * 3600.0, 600.0};
    const LoadedStream shortSong{true, 180.0, 60.0};

    {
        SCOPED_TRACE("reset, then working");
        TempFolder folder;
        Store store;
        ASSERT_TRUE(store.open(folder.path()));
        StoreNotices notices(StoreOpenStatus::ResetAfterDamage);
        EXPECT_STREQ(notices.atStart(), kStoreResetText);
        // The reset notice is given once; a second call returns null.
        EXPECT_EQ(notices.atStart(), nullptr);
        // With a working store, addBookmark still reports its success.
        EXPECT_STREQ(notices.addBookmark(store, "/b.m4b", 5.0), kBookmarkAddedText);
        EXPECT_EQ(notices.saveResumePosition(store, 5, "/b.m4b", longBook), nullptr);
        // The stored position equals longBook's third field, 600.
        EXPECT_EQ(store.loadPosition("/b.m4b"), 600.0);
    }
    {
        SCOPED_TRACE("cannot write");
        Store closed;
        StoreNotices notices(StoreOpenStatus::CannotWrite);
        EXPECT_EQ(notices.atStart(), nullptr);
        EXPECT_EQ(notices.addBookmark(closed, "", 5.0), nullptr);  // nothing to bookmark
        // A position that is not wanted is no failed write.
        EXPECT_EQ(notices.saveResumePosition(closed, 5, "/s.mp3", shortSong), nullptr);
        EXPECT_EQ(notices.saveResumePosition(closed, 0, "/b.m4b", longBook), nullptr);
        // The first failed wanted write reports that the store cannot be written.
        EXPECT_STREQ(notices.saveResumePosition(closed, 5, "/b.m4b", longBook), kStoreNotWritableText);
        // The same failure again stays silent.
        EXPECT_EQ(notices.saveResumePosition(closed, 5, "/b.m4b", longBook), nullptr);
        // addBookmark reports its own failure even after the notice was given.
        EXPECT_STREQ(notices.addBookmark(closed, "/b.m4b", 5.0), kBookmarkNotAddedText);
    }
    {
        SCOPED_TRACE("opened, and a later write fails");
        Store closed;
        StoreNotices notices(StoreOpenStatus::Opened);
        EXPECT_EQ(notices.atStart(), nullptr);
        // With the status Opened, the first failed write gets the general write-failed text.
        EXPECT_STREQ(notices.addBookmark(closed, "/b.m4b", 5.0), kStoreWriteFailedText);
        // The next failed bookmark gets its own text, since the general notice was already given.
        EXPECT_STREQ(notices.addBookmark(closed, "/b.m4b", 5.0), kBookmarkNotAddedText);
        // A later position failure says nothing more.
        EXPECT_EQ(notices.saveResumePosition(closed, 5, "/b.m4b", longBook), nullptr);
    }
}

}  // namespace
}  // namespace lirevo

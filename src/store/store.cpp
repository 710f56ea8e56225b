#include "store/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <system_error>

#include "common/atomic_file.h"
#include "store/local_time.h"
#include "store/resume_positions.h"

namespace lirevo {

// Every statement the store runs, compiled once on first use and kept until close. Indexes into
// m_statements and kStatementSql.
enum Store::Stmt : int {
    kSavePosition,
    kLoadPosition,
    kAddBookmark,
    kDeleteBookmark,
    kListBookmarks,
    kAddFavorite,
    kDeleteFavorite,
    kUpdateFavorite,
    kListFavorites,
    kFavoriteOrder,
    kResetFavoriteOrder,
    kAddSubscription,
    kDeleteSubscription,
    kTouchSubscription,
    kListSubscriptions,
    kSubscriptionOrder,
    kResetSubscriptionOrder,
    kNextSubscriptionOrder,
    kAddSubscriptionInOrder,
    kAddEvent,
    kUpdateEvent,
    kDeleteEvent,
    kSetEventEnabled,
    kSetEventLastRun,
    kSetEventTime,
    kListEvents,
    kDueEvents,
    kNewestSong,
    kAddSong,
    kTrimSongs,
    kListSongs,
    kClearSongs,
    kBegin,
    kCommit,
    kRollback,
    kSavepoint,
    kReleaseSavepoint,
    kRollbackToSavepoint,
    kStmtCount
};

namespace {

constexpr const char* kStatementSql[] = {
    "INSERT OR REPLACE INTO file_positions (path, position, last_updated) VALUES (?, ?, ?);",
    "SELECT position FROM file_positions WHERE path = ?;",
    "INSERT INTO bookmarks (path, position, created) VALUES (?, ?, ?);",
    "DELETE FROM bookmarks WHERE id = ?;",
    // id breaks ties between bookmarks made within the same second, so newest-first holds.
    "SELECT id, path, position, created FROM bookmarks ORDER BY created DESC, id DESC;",
    "INSERT INTO radio_favorites (name, url, created, sort_order) VALUES (?, ?, ?, (SELECT CASE WHEN "
    "MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END FROM radio_favorites));",
    "DELETE FROM radio_favorites WHERE id = ?;",
    "UPDATE radio_favorites SET name = ?, url = ? WHERE id = ?;",
    "SELECT id, name, url, created, sort_order FROM radio_favorites ORDER BY sort_order ASC, name COLLATE "
    "NOCASE ASC;",
    "UPDATE radio_favorites SET sort_order = ? WHERE id = ?;",
    "UPDATE radio_favorites SET sort_order = 0;",
    "INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated, sort_order) VALUES (?, ?, "
    "?, "
    "?, (SELECT CASE WHEN MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END FROM "
    "podcast_subscriptions));",
    "DELETE FROM podcast_subscriptions WHERE id = ?;",
    "UPDATE podcast_subscriptions SET last_updated = ? WHERE id = ?;",
    "SELECT id, name, feed_url, image_url, last_updated, sort_order FROM podcast_subscriptions ORDER BY "
    "sort_order ASC, name COLLATE NOCASE ASC;",
    "UPDATE podcast_subscriptions SET sort_order = ? WHERE id = ?;",
    "UPDATE podcast_subscriptions SET sort_order = 0;",
    "SELECT CASE WHEN MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END FROM podcast_subscriptions;",
    "INSERT OR IGNORE INTO podcast_subscriptions (name, feed_url, image_url, last_updated, sort_order) "
    "VALUES (?, ?, ?, ?, ?);",
    "INSERT INTO scheduled_events (name, action, source_type, source_path, radio_station_id, scheduled_time, "
    "repeat_type, enabled, last_run, duration, stop_action) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?);",
    "UPDATE scheduled_events SET name = ?, action = ?, source_type = ?, source_path = ?, radio_station_id = "
    "?, scheduled_time = ?, repeat_type = ?, enabled = ?, duration = ?, stop_action = ? WHERE id = ?;",
    "DELETE FROM scheduled_events WHERE id = ?;",
    "UPDATE scheduled_events SET enabled = ? WHERE id = ?;",
    "UPDATE scheduled_events SET last_run = ? WHERE id = ?;",
    "UPDATE scheduled_events SET scheduled_time = ? WHERE id = ?;",
    "SELECT id, name, action, source_type, source_path, radio_station_id, scheduled_time, repeat_type, "
    "enabled, last_run, duration, stop_action FROM scheduled_events ORDER BY scheduled_time ASC;",
    "SELECT id, name, action, source_type, source_path, radio_station_id, scheduled_time, repeat_type, "
    "enabled, last_run, duration, stop_action FROM scheduled_events WHERE enabled = 1 AND scheduled_time <= "
    "? AND last_run < scheduled_time ORDER BY scheduled_time ASC;",
    "SELECT title FROM song_history ORDER BY id DESC LIMIT 1;",
    "INSERT INTO song_history (title, timestamp) VALUES (?, ?);",
    "DELETE FROM song_history WHERE id NOT IN (SELECT id FROM song_history ORDER BY id DESC LIMIT 100);",
    "SELECT id, title, timestamp FROM song_history ORDER BY id DESC LIMIT 100;",
    "DELETE FROM song_history;",
    // IMMEDIATE takes the write lock at once, so a second instance makes BEGIN wait, not a later COMMIT.
    "BEGIN IMMEDIATE;",
    "COMMIT;",
    "ROLLBACK;",
    "SAVEPOINT lirevo_rows;",
    "RELEASE lirevo_rows;",
    "ROLLBACK TO lirevo_rows;",
};

// The schema, in the order it is created at every open. The blanks inside the CREATE statements are
// kept as they have always been: SQLite stores the text in the file's schema.
constexpr const char* kJournalMode = "PRAGMA journal_mode=WAL;";
constexpr const char* kCreateFilePositions =
    "CREATE TABLE IF NOT EXISTS file_positions (  path TEXT PRIMARY KEY,  position REAL,  last_updated "
    "INTEGER);";
constexpr const char* kCreateOtherTables[] = {
    "CREATE TABLE IF NOT EXISTS bookmarks (  id INTEGER PRIMARY KEY AUTOINCREMENT,  path TEXT NOT NULL,  "
    "position REAL NOT NULL,  created INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS radio_favorites (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT "
    "NULL,  url TEXT NOT NULL,  created INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS podcast_subscriptions (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT "
    "NOT NULL,  feed_url TEXT NOT NULL UNIQUE,  image_url TEXT,  last_updated INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS scheduled_events (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT "
    "NULL,  action INTEGER NOT NULL,  source_type INTEGER NOT NULL,  source_path TEXT NOT NULL,  "
    "radio_station_id INTEGER DEFAULT 0,  scheduled_time INTEGER NOT NULL,  repeat_type INTEGER DEFAULT 0,  "
    "enabled INTEGER DEFAULT 1,  last_run INTEGER DEFAULT 0,  duration INTEGER DEFAULT 0,  stop_action "
    "INTEGER DEFAULT 0);",
    // Columns added after the first release. On a database that has them already they fail with
    // "duplicate column", which is expected and ignored.
    "ALTER TABLE scheduled_events ADD COLUMN duration INTEGER DEFAULT 0;",
    "ALTER TABLE scheduled_events ADD COLUMN stop_action INTEGER DEFAULT 0;",
    "ALTER TABLE radio_favorites ADD COLUMN sort_order INTEGER DEFAULT 0;",
    "ALTER TABLE podcast_subscriptions ADD COLUMN sort_order INTEGER DEFAULT 0;",
    "CREATE TABLE IF NOT EXISTS song_history (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
    "timestamp INTEGER NOT NULL);",
};

// Resets and unbinds a statement when the operation using it ends, whatever the path out. Bound texts
// are SQLITE_STATIC (no copy), so the bindings must be cleared before the caller's strings go away.
class StatementUse {
  public:
    explicit StatementUse(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~StatementUse() {
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

  private:
    sqlite3_stmt* m_stmt;
};

bool bindText(sqlite3_stmt* stmt, int index, std::string_view text) {
    // Length-bound, so quotes, semicolons and even NUL bytes are stored exactly as given.
    return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) ==
           SQLITE_OK;
}
bool bindInt64(sqlite3_stmt* stmt, int index, std::int64_t value) {
    return sqlite3_bind_int64(stmt, index, value) == SQLITE_OK;
}
bool bindDouble(sqlite3_stmt* stmt, int index, double value) {
    return sqlite3_bind_double(stmt, index, value) == SQLITE_OK;
}

std::string columnText(sqlite3_stmt* stmt, int column) {
    const unsigned char* text = sqlite3_column_text(stmt, column);
    if (!text) return {};  // NULL column
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

int columnInt(sqlite3_stmt* stmt, int column) {
    const std::int64_t value = sqlite3_column_int64(stmt, column);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

ScheduledEvent readEvent(sqlite3_stmt* stmt) {
    ScheduledEvent e;
    e.id = sqlite3_column_int64(stmt, 0);
    e.name = columnText(stmt, 1);
    e.action = columnInt(stmt, 2);
    e.sourceType = columnInt(stmt, 3);
    e.sourcePath = columnText(stmt, 4);
    e.radioStationId = sqlite3_column_int64(stmt, 5);
    e.scheduledTime = sqlite3_column_int64(stmt, 6);
    e.repeatType = columnInt(stmt, 7);
    e.enabled = sqlite3_column_int64(stmt, 8) != 0;
    e.lastRun = sqlite3_column_int64(stmt, 9);
    e.duration = columnInt(stmt, 10);
    e.stopAction = columnInt(stmt, 11);
    return e;
}

// Binds the ten editable event values at 1..10 (the order both the insert and the update use).
bool bindEventValues(sqlite3_stmt* stmt, const ScheduledEvent& e) {
    return bindText(stmt, 1, e.name) && bindInt64(stmt, 2, e.action) && bindInt64(stmt, 3, e.sourceType) &&
           bindText(stmt, 4, e.sourcePath) && bindInt64(stmt, 5, e.radioStationId) &&
           bindInt64(stmt, 6, e.scheduledTime) && bindInt64(stmt, 7, e.repeatType) &&
           bindInt64(stmt, 8, e.enabled ? 1 : 0) && bindInt64(stmt, 9, e.duration) &&
           bindInt64(stmt, 10, e.stopAction);
}

const char* actionText(int action) {
    switch (action) {
        case 0:
            return "Play";
        case 1:
            return "Record";
        case 2:
            return "Play+Record";
        default:
            return "Unknown";
    }
}

const char* repeatText(int repeat) {
    static constexpr const char* kTexts[] = {"Once", "Daily", "Weekly", "Weekdays", "Weekends", "Monthly"};
    return repeat >= 0 && repeat < static_cast<int>(std::size(kTexts)) ? kTexts[repeat] : "Unknown";
}

// Copies kept of damaged files with the same date and time: "-2" up to this.
constexpr int kMaxKeptCopies = 100;

std::string databasePath(std::string_view dataFolder) {
    std::string path(dataFolder);
    if (!path.empty() && path.back() != '/') path += '/';
    path += kDatabaseFileName;
    // A name starting with "file:" would be read as a URI by a SQLite built with URI names on.
    if (path.rfind("file:", 0) == 0) path.insert(0, "./");
    return path;
}

// Result codes that say the file's content is not a usable database (extended codes included).
bool isDamageCode(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Runs sql and gives the first column of its first row; returns the step's code (SQLITE_ROW when a
// row came) or the compile error.
int firstRowText(sqlite3* db, const char* sql, std::string& out) {
    sqlite3_stmt* stmt = nullptr;
    int code = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (code == SQLITE_OK) {
        code = sqlite3_step(stmt);
        if (code == SQLITE_ROW) out = columnText(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return code;
}

// The columns our statements use, per table. The columns added by the ALTER statements are left out:
// an older file gets them at open.
struct TableColumns {
    const char* table;
    std::initializer_list<const char*> columns;
};
const TableColumns kUsedColumns[] = {
    {"file_positions", {"path", "position", "last_updated"}},
    {"bookmarks", {"id", "path", "position", "created"}},
    {"radio_favorites", {"id", "name", "url", "created"}},
    {"podcast_subscriptions", {"id", "name", "feed_url", "image_url", "last_updated"}},
    {"scheduled_events",
     {"id", "name", "action", "source_type", "source_path", "radio_station_id", "scheduled_time",
      "repeat_type", "enabled", "last_run"}},
    {"song_history", {"id", "title", "timestamp"}},
};

// "table.column" for the first column our statements use that an existing table of ours lacks, or ""
// when every table is missing or complete. Reads only.
std::string missingColumn(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*), sum(name = ?2) FROM pragma_table_info(?1);", -1, &stmt,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return {};
    }
    std::string missing;
    for (const TableColumns& t : kUsedColumns) {
        for (const char* column : t.columns) {
            sqlite3_bind_text(stmt, 1, t.table, -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 2, column, -1, SQLITE_STATIC);
            const bool found = sqlite3_step(stmt) == SQLITE_ROW;
            const bool tableExists = found && sqlite3_column_int64(stmt, 0) > 0;
            const bool hasColumn = found && sqlite3_column_int64(stmt, 1) > 0;
            sqlite3_reset(stmt);
            if (!tableExists) break;
            if (!hasColumn) {
                missing = std::string(t.table) + "." + column;
                break;
            }
        }
        if (!missing.empty()) break;
    }
    sqlite3_finalize(stmt);
    return missing;
}

}  // namespace

std::string scheduledEventListText(const ScheduledEvent& e) {
    std::string text = e.enabled ? "[On] " : "[Off] ";
    text += e.name;
    text += " - ";
    text += actionText(e.action);
    text += " @ ";
    text += formatLocalTime(e.scheduledTime, "%Y-%m-%d %H:%M");
    text += " (";
    text += repeatText(e.repeatType);
    text += ")";
    if (e.duration > 0) text += " [" + std::to_string(e.duration) + " min]";
    return text;
}

std::int64_t Store::systemNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Store::Store(Clock clock) : m_clock(clock ? std::move(clock) : Clock(&Store::systemNow)) {}

Store::~Store() {
    close();
}

bool Store::open(std::string_view dataFolder) {
    if (m_db) return true;
    std::string why;
    const Found found = openAndCheck(databasePath(dataFolder), false, why);
    return found == Found::Usable || found == Found::ReadOnly;
}

StoreOpenResult Store::openOrReset(std::string_view dataFolder) {
    StoreOpenResult result;
    if (m_db) {
        result.status = StoreOpenStatus::Opened;
        return result;
    }
    const std::string path = databasePath(dataFolder);
    // A folder or a device under our name is the user's: it is neither opened nor moved.
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular) {
        result.reason = path + " is not a file";
        return result;
    }
    std::string why;
    switch (openAndCheck(path, true, why)) {
        case Found::Usable:
            result.status = StoreOpenStatus::Opened;
            return result;
        case Found::ReadOnly:
            result.reason = path + " is read-only";
            return result;
        case Found::CannotOpen:
            result.reason = path + ": " + why;
            return result;
        case Found::Damaged:
            break;
    }
    result.reason = path + ": " + why;
    std::string keptAs = keepAside(path, why);
    if (keptAs.empty()) {
        result.reason += "; " + why;
        return result;
    }
    result.keptAs = std::move(keptAs);
    if (openAndCheck(path, true, why) == Found::Usable) {
        result.status = StoreOpenStatus::ResetAfterDamage;
    } else {
        close();
        result.reason += "; the new file: " + why;
    }
    return result;
}

// Opens path into m_db with the journal mode and the schema. checkContent adds the checks that tell
// a damaged file from a usable one (SQLite's quick check, and every statement compiling against the
// tables found); without it only a file that is not a database at all is refused, as open always did.
// Anything but Usable and ReadOnly leaves the Store closed, with why saying what was found.
Store::Found Store::openAndCheck(const std::string& path, bool checkContent, std::string& why) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);  // the handle exists even when the open failed
        return isDamageCode(rc) ? Found::Damaged : Found::CannotOpen;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    m_db = db;
    const auto fail = [&](Found found, std::string what) {
        why = std::move(what);
        close();
        return found;
    };
    const auto failWithCode = [&](int code, const char* what) {
        return fail(isDamageCode(code) ? Found::Damaged : Found::CannotOpen,
                    std::string(what) + ": " + sqlite3_errmsg(m_db));
    };

    int code = SQLITE_OK;
    if (checkContent) {
        // Until the file is found usable nothing may be written to it, so it is kept as it was found:
        // no journal mode, no tables, and no checkpoint of its journal when it is closed.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        std::string verdict;
        code = firstRowText(m_db, "PRAGMA quick_check;", verdict);
        if (isDamageCode(code)) return failWithCode(code, "not a database");
        if (code == SQLITE_ROW && verdict != "ok") return fail(Found::Damaged, "quick check: " + verdict);
        if (const std::string missing = missingColumn(m_db); !missing.empty())
            return fail(Found::Damaged, "unknown layout: no column " + missing);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    }
    code = sqlite3_exec(m_db, kJournalMode, nullptr, nullptr, nullptr);
    if (isDamageCode(code)) return failWithCode(code, "not a database");
    // file_positions is the table every start needs; a file where it cannot even be created (not a
    // database, unreadable) is refused.
    code = sqlite3_exec(m_db, kCreateFilePositions, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        if (checkContent && (code & 0xFF) == SQLITE_ERROR)
            return fail(Found::Damaged, std::string("unknown layout: ") + sqlite3_errmsg(m_db));
        return failWithCode(code, "cannot create the tables");
    }
    // A table or column missing because another instance held the file too long is no damage: its
    // statements fail until a later start creates it.
    bool schemaComplete = true;
    for (const char* sql : kCreateOtherTables) {
        const int primary = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) & 0xFF;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) schemaComplete = false;
    }
    if (sqlite3_db_readonly(m_db, "main") == 1) return Found::ReadOnly;
    if (checkContent && schemaComplete) {
        for (int i = 0; i < kStmtCount; ++i) {
            if (statement(static_cast<Stmt>(i))) continue;
            const int primary = sqlite3_errcode(m_db) & 0xFF;
            if (primary == SQLITE_ERROR || isDamageCode(primary))
                return fail(Found::Damaged, std::string("unknown layout: ") + sqlite3_errmsg(m_db));
        }
    }
    return Found::Usable;
}

// Renames a damaged file to path.broken-<local date and time> (or with "-2"... when taken) and takes
// its journals along; returns the new name, or "" (why says why) when the file could not be moved.
std::string Store::keepAside(const std::string& path, std::string& why) {
    std::string stamp = formatLocalTime(m_clock(), "%Y%m%d-%H%M%S");
    if (stamp.empty()) stamp = std::to_string(m_clock());
    const std::string base = path + ".broken-" + stamp;
    std::error_code ec;
    for (int n = 1; n <= kMaxKeptCopies; ++n) {
        const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        std::string err;
        if (!renameWithoutReplacing(path, target, &err)) {
            if (std::filesystem::exists(target, ec)) continue;  // the name is taken: try the next
            why = err;
            return {};
        }
        // A journal left beside the new file would be replayed into it; beside the kept file, SQLite
        // finds it again should anyone open that. The shared-memory index is rebuilt from the journal.
        for (const char* suffix : {"-wal", "-journal"}) {
            const std::string journal = path + suffix;
            if (!std::filesystem::exists(journal, ec)) continue;
            if (!renameWithoutReplacing(journal, target + suffix) && !std::filesystem::remove(journal, ec)) {
                why = "cannot move " + journal;
                return {};
            }
        }
        std::filesystem::remove(path + "-shm", ec);
        return target;
    }
    why = "no free name beside " + base;
    return {};
}

void Store::close() {
    for (sqlite3_stmt*& stmt : m_statements) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    if (m_db) {
        sqlite3_close(m_db);  // every statement is finalized, so this cannot be refused as busy
        m_db = nullptr;
    }
}

bool Store::execIgnoringResult(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

sqlite3_stmt* Store::statement(Stmt which) {
    static_assert(std::size(kStatementSql) == kStmtCount && kStmtCount == kStatementCount);
    if (!m_db) return nullptr;
    sqlite3_stmt*& stmt = m_statements[which];
    if (!stmt) {
        // A failed compile (a table that could not be created) is retried on the next call.
        if (sqlite3_prepare_v3(m_db, kStatementSql[which], -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(stmt);
            stmt = nullptr;
        }
    }
    return stmt;
}

// Steps a bound statement; true when it completed.
bool Store::runToDone(Stmt which) {
    return sqlite3_step(m_statements[which]) == SQLITE_DONE;
}

// Steps a bound statement that targets rows by id; true only when it completed and touched a row, so a
// caller never announces the removal or update of a row that was not there.
bool Store::runChangingRows(Stmt which) {
    return runToDone(which) && sqlite3_changes64(m_db) > 0;
}

std::int64_t Store::runInsert(Stmt which) {
    return runToDone(which) ? sqlite3_last_insert_rowid(m_db) : -1;
}

bool Store::savePosition(std::string_view path, double seconds) {
    sqlite3_stmt* stmt = statement(kSavePosition);
    if (!stmt) return false;
    StatementUse use(stmt);
    return bindText(stmt, 1, path) && bindDouble(stmt, 2, seconds) && bindInt64(stmt, 3, m_clock()) &&
           runToDone(kSavePosition);
}

double Store::loadPosition(std::string_view path) {
    sqlite3_stmt* stmt = statement(kLoadPosition);
    if (!stmt) return 0.0;
    StatementUse use(stmt);
    if (!bindText(stmt, 1, path) || sqlite3_step(stmt) != SQLITE_ROW) return 0.0;
    const double position = sqlite3_column_double(stmt, 0);  // NULL reads as 0
    return std::isfinite(position) ? position : 0.0;
}

std::int64_t Store::addBookmark(std::string_view path, double seconds) {
    sqlite3_stmt* stmt = statement(kAddBookmark);
    if (!stmt) return -1;
    StatementUse use(stmt);
    if (!bindText(stmt, 1, path) || !bindDouble(stmt, 2, seconds) || !bindInt64(stmt, 3, m_clock()))
        return -1;
    return runInsert(kAddBookmark);
}

bool Store::deleteBookmark(std::int64_t id) {
    sqlite3_stmt* stmt = statement(kDeleteBookmark);
    if (!stmt) return false;
    StatementUse use(stmt);
    return bindInt64(stmt, 1, id) && runChangingRows(kDeleteBookmark);
}

std::vector<Bookmark> Store::listBookmarks() {
    std::vector<Bookmark> rows;
    sqlite3_stmt* stmt = statement(kListBookmarks);
    if (!stmt) return rows;
    StatementUse use(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Bookmark b;
        b.id = sqlite3_column_int64(stmt, 0);
        b.path = columnText(stmt, 1);
        b.position = sqlite3_column_double(stmt, 2);
        b.created = sqlite3_column_int64(stmt, 3);
        b.listText = bookmarkListText(b.path, b.position);
        rows.push_back(std::move(b));
    }
    return rows;
}

std::int64_t Store::addFavorite(std::string_view name, std::string_view url) {
    sqlite3_stmt* stmt = statement(kAddFavorite);
    if (!stmt) return -1;
    StatementUse use(stmt);
    if (!bindText(stmt, 1, name) || !bindText(stmt, 2, url) || !bindInt64(stmt, 3, m_clock())) return -1;
    return runInsert(kAddFavorite);
}

bool Store::deleteFavorite(std::int64_t id) {
    sqlite3_stmt* stmt = statement(kDeleteFavorite);
    if (!stmt) return false;
    StatementUse use(stmt);
    return bindInt64(stmt, 1, id) && runChangingRows(kDeleteFavorite);
}

bool Store::updateFavorite(std::int64_t id, std::string_view name, std::string_view url) {
    sqlite3_stmt* stmt = statement(kUpdateFavorite);
    if (!stmt) return false;
    StatementUse use(stmt);
    return bindText(stmt, 1, name) && bindText(stmt, 2, url) && bindInt64(stmt, 3, id) &&
           runChangingRows(kUpdateFavorite);
}

std::vector<FavoriteStation> Store::listFavorites() {
    std::vector<FavoriteStation> rows;
    sqlite3_stmt* stmt = statement(kListFavorites);
    if (!stmt) return rows;
    StatementUse use(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        FavoriteStation s;
        s.id = sqlite3_column_int64(stmt, 0);
        s.name = columnText(stmt, 1);
        s.url = columnText(stmt, 2);
        s.created = sqlite3_column_int64(stmt, 3);
        s.sortOrder = columnInt(stmt, 4);
        rows.push_back(std::move(s));
    }
    return rows;
}

// All rows or none: a half-written order or import would leave rows nobody chose. Inside a caller's
// transaction a savepoint gives the same all-or-nothing without ending it.
bool Store::allOrNothing(const std::function<bool()>& work) {
    const bool ownTransaction = sqlite3_get_autocommit(m_db) != 0;
    const Stmt begin = ownTransaction ? kBegin : kSavepoint;
    sqlite3_stmt* beginStmt = statement(begin);
    if (!beginStmt) return false;
    {
        StatementUse use(beginStmt);
        if (!runToDone(begin)) return false;
    }
    bool ok = work();
    if (ok) {
        const Stmt finish = ownTransaction ? kCommit : kReleaseSavepoint;
        if (sqlite3_stmt* finishStmt = statement(finish)) {
            StatementUse use(finishStmt);
            ok = runToDone(finish);
        } else {
            ok = false;
        }
        if (ok) return true;
    }
    if (ownTransaction) {
        if (sqlite3_get_autocommit(m_db) == 0 && statement(kRollback)) {
            StatementUse use(m_statements[kRollback]);
            runToDone(kRollback);
        }
    } else if (statement(kRollbackToSavepoint) && statement(kReleaseSavepoint)) {
        {
            StatementUse use(m_statements[kRollbackToSavepoint]);
            runToDone(kRollbackToSavepoint);
        }
        StatementUse use(m_statements[kReleaseSavepoint]);
        runToDone(kReleaseSavepoint);
    }
    return false;
}

bool Store::saveOrder(Stmt which, const std::vector<std::int64_t>& ids) {
    sqlite3_stmt* stmt = statement(which);
    if (!stmt) return false;
    return allOrNothing([&] {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            StatementUse use(stmt);
            if (!bindInt64(stmt, 1, static_cast<std::int64_t>(i) + 1) || !bindInt64(stmt, 2, ids[i]) ||
                !runToDone(which))
                return false;
        }
        return true;
    });
}

bool Store::saveFavoriteOrder(const std::vector<FavoriteStation>& stations) {
    std::vector<std::int64_t> ids;
    ids.reserve(stations.size());
    for (const FavoriteStation& s : stations) ids.push_back(s.id);
    return saveOrder(kFavoriteOrder, ids);
}

bool Store::resetFavoriteOrder() {
    sqlite3_stmt* stmt = statement(kResetFavoriteOrder);
    if (!stmt) return false;
    StatementUse use(stmt);
    return runToDone(kResetFavoriteOrder);
}

std::int64_t Store::addSubscription(std::string_view name, std::string_view feedUrl,
                                    std::string_view imageUrl) {
    sqlite3_stmt* stmt = statement(kAddSubscription);
    if (!stmt) return -1;
    StatementUse use(stmt);
    if (!bindText(stmt, 1, name) || !bindText(stmt, 2, feedUrl) || !bindText(stmt, 3, imageUrl) ||
        !bindInt64(stmt, 4, m_clock())) {
        return -1;
    }
    return runInsert(kAddSubscription);
}

std::vector<std::int64_t> Store::addSubscriptions(const std::vector<Subscription>& rows) {
    std::vector<std::int64_t> ids(rows.size(), -1);
    sqlite3_stmt* next = statement(kNextSubscriptionOrder);
    sqlite3_stmt* insert = statement(kAddSubscriptionInOrder);
    if (!next || !insert || rows.empty()) return ids;
    const bool stored = allOrNothing([&] {
        // The place addSubscription would give each row, found once: with the list in an order of the
        // user's, new rows go below it one after another; otherwise they are listed by name (0).
        std::int64_t order = 0;
        {
            StatementUse use(next);
            if (sqlite3_step(next) != SQLITE_ROW) return false;
            order = sqlite3_column_int64(next, 0);
        }
        const std::int64_t now = m_clock();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            StatementUse use(insert);
            if (!bindText(insert, 1, rows[i].name) || !bindText(insert, 2, rows[i].feedUrl) ||
                !bindText(insert, 3, rows[i].imageUrl) || !bindInt64(insert, 4, now) ||
                !bindInt64(insert, 5, order) || !runToDone(kAddSubscriptionInOrder))
                return false;
            if (sqlite3_changes64(m_db) == 0) continue;  // the feed URL is already stored
            ids[i] = sqlite3_last_insert_rowid(m_db);
            if (order > 0) ++order;
        }
        return true;
    });
    if (!stored) std::fill(ids.begin(), ids.end(), -1);
    return ids;
}

bool Store::deleteSubscription(std::int64_t id) {
    sqlite3_stmt* stmt = statement(kDeleteSubscription);
    if (!stmt) return false;
    StatementUse use(stmt);
    return bindInt64(stmt, 1, id) && runChangingRows(kDeleteSubscription);
}

bool Store::touchSubscription(std::int64_t id) {
    sqlite3_stmt* stmt = statement(kTouchSubscription);
    if (!stmt) return false;
    StatementUse use(stmt);
    return bindInt64(stmt, 1, m_clock()) && bindInt64(stmt, 2, id) && runChangingRows(kTouchSubscription);
}

std::vector<Subscription> Store::listSubscriptions() {
    std::vector<Subscription> rows;
    sqlite3_stmt* stmt = statement(kListSubscriptions);
    if (!stmt) return rows;
    StatementUse use(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Subscription s;
        s.id = sqlite3_column_int64(stmt, 0);
        s.name = columnText(stmt, 1);
        s.feedUrl = columnText(stmt, 2);
        s.imageUrl = columnText(stmt, 3);
        s.lastUpdated = sqlite3_column_int64(stmt, 4);
        s.sortOrder = columnInt(stmt, 5);
        rows.push_back(std::move(s));
    }
    return rows;
}

bool Store::saveSubscriptionOrder(const std::vector<Subscription>& subscriptions) {
    std::vector<std::int64_t> ids;
    ids.reserve(subscriptions.size());
    for (const Subscription& s : subscriptions) ids.push_back(s.id);
    return saveOrder(kSubscriptionOrder, ids);
}

bool Store::resetSubscriptionOrder() {
    sqlite3_stmt* stmt = statement(kResetSubscriptionOrder);
    if (!stmt) return false;
    StatementUse use(stmt);
    return runToDone(kResetSubscriptionOrder);
}

std::int64_t Store::addScheduledEvent(const ScheduledEvent& event) {
    sqlite3_stmt* stmt = statement(kAddEvent);
    if (!stmt) return -1;
    StatementUse use(stmt);
    if (!bindEventValues(stmt, event)) return -1;
    return runInsert(kAddEvent);
}

bool Store::updateScheduledEvent(std::int64_t id, const ScheduledEvent& event) {
    sqlite3_stmt* stmt = statement(kUpdateEvent);
    if (!stmt) return false;
    StatementUse use(stmt);
    return bindEventValues(stmt, event) && bindInt64(stmt, 11, id) && runChangingRows(kUpdateEvent);
}

bool Store::deleteScheduledEvent(std::int64_t id) {
    sqlite3_stmt* stmt = statement(kDeleteEvent);
    if (!stmt) return false;
    StatementUse use(stmt);
    return bindInt64(stmt, 1, id) && runChangingRows(kDeleteEvent);
}

bool Store::setEventEnabled(std::int64_t id, bool enabled) {
    sqlite3_stmt* stmt = statement(kSetEventEnabled);
    if (!stmt) return false;
    StatementUse use(stmt);
    return bindInt64(stmt, 1, enabled ? 1 : 0) && bindInt64(stmt, 2, id) && runChangingRows(kSetEventEnabled);
}

bool Store::setEventLastRun(std::int64_t id, std::int64_t time) {
    sqlite3_stmt* stmt = statement(kSetEventLastRun);
    if (!stmt) return false;
    StatementUse use(stmt);
    return bindInt64(stmt, 1, time) && bindInt64(stmt, 2, id) && runChangingRows(kSetEventLastRun);
}

bool Store::setEventTime(std::int64_t id, std::int64_t time) {
    sqlite3_stmt* stmt = statement(kSetEventTime);
    if (!stmt) return false;
    StatementUse use(stmt);
    return bindInt64(stmt, 1, time) && bindInt64(stmt, 2, id) && runChangingRows(kSetEventTime);
}

std::vector<ScheduledEvent> Store::listScheduledEvents() {
    std::vector<ScheduledEvent> rows;
    sqlite3_stmt* stmt = statement(kListEvents);
    if (!stmt) return rows;
    StatementUse use(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ScheduledEvent e = readEvent(stmt);
        e.listText = scheduledEventListText(e);
        rows.push_back(std::move(e));
    }
    return rows;
}

std::vector<ScheduledEvent> Store::dueScheduledEvents() {
    std::vector<ScheduledEvent> rows;
    sqlite3_stmt* stmt = statement(kDueEvents);
    if (!stmt) return rows;
    StatementUse use(stmt);
    if (!bindInt64(stmt, 1, m_clock())) return rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) rows.push_back(readEvent(stmt));
    return rows;
}

bool Store::addSongTitle(std::string_view title) {
    if (title.empty()) return false;
    sqlite3_stmt* newest = statement(kNewestSong);
    sqlite3_stmt* insert = statement(kAddSong);
    sqlite3_stmt* trim = statement(kTrimSongs);
    if (!newest || !insert || !trim) return false;
    {
        StatementUse use(newest);
        if (sqlite3_step(newest) == SQLITE_ROW && columnText(newest, 0) == title) return false;
    }
    {
        StatementUse use(insert);
        if (!bindText(insert, 1, title) || !bindInt64(insert, 2, m_clock()) || !runToDone(kAddSong))
            return false;
    }
    StatementUse use(trim);
    runToDone(kTrimSongs);  // a failed trim keeps a few extra rows until the next title
    return true;
}

std::vector<SongTitle> Store::listSongHistory() {
    std::vector<SongTitle> rows;
    sqlite3_stmt* stmt = statement(kListSongs);
    if (!stmt) return rows;
    StatementUse use(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        SongTitle s;
        s.id = sqlite3_column_int64(stmt, 0);
        s.title = columnText(stmt, 1);
        s.timestamp = sqlite3_column_int64(stmt, 2);
        rows.push_back(std::move(s));
    }
    return rows;
}

bool Store::clearSongHistory() {
    sqlite3_stmt* stmt = statement(kClearSongs);
    if (!stmt) return false;
    StatementUse use(stmt);
    return runToDone(kClearSongs);
}

bool Store::beginTransaction() {
    sqlite3_stmt* stmt = statement(kBegin);
    if (!stmt) return false;
    StatementUse use(stmt);
    return runToDone(kBegin);
}

bool Store::commitTransaction() {
    sqlite3_stmt* stmt = statement(kCommit);
    if (!stmt) return false;
    StatementUse use(stmt);
    return runToDone(kCommit);
}

bool Store::rollbackTransaction() {
    sqlite3_stmt* stmt = statement(kRollback);
    if (!stmt) return false;
    StatementUse use(stmt);
    return runToDone(kRollback);
}

}  // namespace lirevo

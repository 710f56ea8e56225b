#pragma once
// The program's only database, "Lirevo.db" beside the settings file: resume positions, bookmarks,
// favourite radio stations, podcast subscriptions, scheduled events and the song history.
//
// Threads: UI thread only. The main window owns the one Store for its whole life (opened while it is
// created, closed when it is destroyed); no lock is taken. A second program instance may open the same
// file: a statement that meets its lock waits up to kBusyTimeoutMs before it fails.
//
// Results: nothing here throws or speaks. With the database closed, or when a statement fails, adds
// return -1, updates, deletes and order saves false, loadPosition 0 and lists an empty vector (a list
// that fails part-way returns the rows read so far). Text columns hold UTF-8 exactly as given (paths
// are compared byte for byte; a NULL text reads as ""). Times are seconds since 1970-01-01 UTC.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace lirevo {

inline constexpr const char* kDatabaseFileName = "Lirevo.db";
inline constexpr int kBusyTimeoutMs = 5000;
// listSongHistory returns at most this many rows, and addSongTitle keeps no more.
inline constexpr int kSongHistoryLimit = 100;

struct Bookmark {
    std::int64_t id = 0;
    std::string path;
    double position = 0.0;  // seconds
    std::string listText;   // "Novel.m4b @ 1:02:05" (see bookmarkListText)
    std::int64_t created = 0;
};

struct FavoriteStation {
    std::int64_t id = 0;
    std::string name;
    std::string url;
    std::int64_t created = 0;
    int sortOrder = 0;  // 0 = no place of its own (listed by name); 1..n once the user reorders
};

struct Subscription {
    std::int64_t id = 0;
    std::string name;
    std::string feedUrl;
    std::string imageUrl;
    std::int64_t lastUpdated = 0;
    int sortOrder = 0;
};

// Codes as stored in scheduled_events.
enum class ScheduleAction : int { Play = 0, Record = 1, PlayAndRecord = 2 };
enum class ScheduleSource : int { File = 0, RadioStation = 1 };
enum class ScheduleRepeat : int { Once = 0, Daily = 1, Weekly = 2, Weekdays = 3, Weekends = 4, Monthly = 5 };

struct ScheduledEvent {
    std::int64_t id = 0;
    std::string name;
    int action = 0;      // ScheduleAction code; other values are kept and listed as "Unknown"
    int sourceType = 0;  // ScheduleSource code
    std::string sourcePath;
    std::int64_t radioStationId = 0;  // id in radio_favorites, 0 for files
    std::int64_t scheduledTime = 0;   // next run
    int repeatType = 0;               // ScheduleRepeat code
    bool enabled = true;
    std::int64_t lastRun = 0;  // 0 = never
    int duration = 0;          // minutes until the stop action, 0 = no limit
    int stopAction = 0;        // 0 stop both, 1 playback only, 2 recording only
    std::string listText;      // filled by listScheduledEvents only
};

struct SongTitle {
    std::int64_t id = 0;
    std::string title;
    std::int64_t timestamp = 0;
};

// What Store::openOrReset found.
enum class StoreOpenStatus {
    Opened,            // the file was usable (or missing, and made)
    ResetAfterDamage,  // not a database, damaged, or tables of another layout: kept aside, a new one made
    CannotWrite,       // nothing can be stored: the folder or the file is read-only, "Lirevo.db" is a
                       // folder, or the damaged file could not be set aside. A read-only database stays
                       // open for reading; otherwise the Store is closed.
};

struct StoreOpenResult {
    StoreOpenStatus status = StoreOpenStatus::CannotWrite;
    std::string keptAs;  // ResetAfterDamage: where the old file went (Lirevo.db.broken-YYYYMMDD-HHMMSS)
    std::string reason;  // for the log when status is not Opened: what was found
};

// "[On] Morning news - Play @ 2024-05-06 07:30 (Weekdays) [30 min]": the scheduled time in local
// time; the words are not translated.
std::string scheduledEventListText(const ScheduledEvent& event);

class Store {
  public:
    // Seconds since 1970 UTC; tests pass a fixed clock.
    using Clock = std::function<std::int64_t()>;
    static std::int64_t systemNow();

    explicit Store(Clock clock = &Store::systemNow);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens (creating if missing) dataFolder/Lirevo.db read-write, selects the write-ahead journal
    // and creates or upgrades the schema. True when already open. On failure the Store stays closed
    // and every operation returns its failure value; the program then runs without persistence.
    bool open(std::string_view dataFolder);
    // The program's open: as open, and then a file that is not a database, fails SQLite's quick check
    // or has tables our statements cannot use is renamed to "Lirevo.db.broken-<local date and time>"
    // (with "-2", "-3"... when that name is taken; its -wal file goes along) and a new file is made.
    // A file that is only read-only is never moved. Logs nothing: the caller logs the reason.
    StoreOpenResult openOrReset(std::string_view dataFolder);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // Resume positions, one per item text.
    bool savePosition(std::string_view path, double seconds);
    double loadPosition(std::string_view path);

    // Bookmarks. deleteBookmark is true only when a row was really removed.
    std::int64_t addBookmark(std::string_view path, double seconds);
    bool deleteBookmark(std::int64_t id);
    std::vector<Bookmark> listBookmarks();  // newest first

    // Favourite radio stations, listed by sort order, then by name ignoring case.
    std::int64_t addFavorite(std::string_view name, std::string_view url);
    bool deleteFavorite(std::int64_t id);
    bool updateFavorite(std::int64_t id, std::string_view name, std::string_view url);
    std::vector<FavoriteStation> listFavorites();
    // Writes 1..n in list order, all or nothing: false (and nothing changed) when any row fails.
    bool saveFavoriteOrder(const std::vector<FavoriteStation>& stations);
    bool resetFavoriteOrder();

    // Podcast subscriptions; a feed URL already stored makes addSubscription return -1.
    std::int64_t addSubscription(std::string_view name, std::string_view feedUrl, std::string_view imageUrl);
    // Adds the rows (name, feed URL, image URL of each) in one transaction, each as addSubscription
    // would, and gives each row's new id or -1 (already subscribed, also earlier in the batch). When
    // the transaction fails nothing is added and every id is -1.
    std::vector<std::int64_t> addSubscriptions(const std::vector<Subscription>& rows);
    bool deleteSubscription(std::int64_t id);
    bool touchSubscription(std::int64_t id);
    std::vector<Subscription> listSubscriptions();
    bool saveSubscriptionOrder(const std::vector<Subscription>& subscriptions);
    bool resetSubscriptionOrder();

    // Scheduled events. addScheduledEvent stores last run 0 and ignores event.id;
    // updateScheduledEvent leaves last run unchanged.
    std::int64_t addScheduledEvent(const ScheduledEvent& event);
    bool updateScheduledEvent(std::int64_t id, const ScheduledEvent& event);
    bool deleteScheduledEvent(std::int64_t id);
    bool setEventEnabled(std::int64_t id, bool enabled);
    bool setEventLastRun(std::int64_t id, std::int64_t time);
    bool setEventTime(std::int64_t id, std::int64_t time);
    std::vector<ScheduledEvent> listScheduledEvents();  // by scheduled time, with list texts
    // Enabled events whose time has come (by the Store's clock) and that have not run since.
    std::vector<ScheduledEvent> dueScheduledEvents();

    // Song history: an empty title, or one equal to the newest stored title, is not stored.
    bool addSongTitle(std::string_view title);
    std::vector<SongTitle> listSongHistory();  // newest first, at most kSongHistoryLimit
    bool clearSongHistory();

    // Groups many writes into one commit (a single fsync). Not nestable; roll back on any failure.
    bool beginTransaction();
    bool commitTransaction();
    bool rollbackTransaction();

  private:
    enum class Found { Usable, ReadOnly, Damaged, CannotOpen };
    Found openAndCheck(const std::string& path, bool checkContent, std::string& why);
    std::string keepAside(const std::string& path, std::string& why);

    enum Stmt : int;
    sqlite3_stmt* statement(Stmt which);
    bool runToDone(Stmt which);
    bool runChangingRows(Stmt which);
    std::int64_t runInsert(Stmt which);
    bool saveOrder(Stmt which, const std::vector<std::int64_t>& ids);
    bool allOrNothing(const std::function<bool()>& work);
    bool execIgnoringResult(const char* sql);

    static constexpr int kStatementCount = 38;
    sqlite3* m_db = nullptr;
    std::array<sqlite3_stmt*, kStatementCount> m_statements{};
    Clock m_clock;
};

}  // namespace lirevo

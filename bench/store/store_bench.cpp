// 10,000 resume-position updates in one transaction: through Store (prepared once, bound per row)
// against the same INSERT OR REPLACE statements fed to the sqlite3 command-line shell, in one run.
//
// Both start from a copy of the same empty database (schema made by Store, write-ahead journal) and
// both are timed from opening the file to closing it: for the shell that is the whole process, for
// the Store open() to close(). A second Store case times the transaction alone.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/store.h"

extern char** environ;

namespace {

// Each run writes every one of these rows, so items processed is iterations times this count.
constexpr int kUpdates = 10'000;
// The Store is given a clock returning this value and the script writes it literally, so both
// paths store the same last_updated.
constexpr std::int64_t kWhen = 1'700'000'000;

struct Row {
    std::string path;
    double position;
};

// Built once on first call and shared by the script and the Store runs, so both write identical
// rows. Example: i = 40 gives "/home/listener/Audiobooks/Series 3/Book 40.m4b" (40 % 37 = 3) at
// position 37.25 + 40 × 1.5 = 97.25.
const std::vector<Row>& rows() {
    static const std::vector<Row> all = [] {
        std::vector<Row> r;
        r.reserve(kUpdates);
        for (int i = 0; i < kUpdates; ++i) {
            r.push_back({"/home/listener/Audiobooks/Series " + std::to_string(i % 37) + "/Book " +
                             std::to_string(i) + ".m4b",
                         37.25 + i * 1.5});
        }
        return r;
    }();
    return all;
}

// Holds the temporary root, a template database made by Store, and the SQL script; ok() stays
// false if any step of the constructor returns early.
class Workspace {
  public:
    Workspace() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lirevo-store-bench-XXXXXX").string();
        // On failure m_root stays empty, so the destructor removes nothing and every benchmark
        // skips.
        if (!::mkdtemp(pattern.data())) return;
        m_root = pattern;
        std::filesystem::create_directories(m_root + "/template");
        {
            // The Store is used only to create the schema in the template folder; its scope ends
            // before any copy is taken from it.
            lirevo::Store store;
            if (!store.open(m_root + "/template")) return;
        }
        // The shell script: literal values, as a person or a script would feed the shell.
        std::ofstream script(scriptPath());
        script << "PRAGMA journal_mode=WAL;\nBEGIN;\n";
        char number[64];
        for (const Row& r : rows()) {
            // Seventeen significant digits round-trip a double, so the shell parses the same
            // position that Store binds.
            std::snprintf(number, sizeof number, "%.17g", r.position);
            // Values are pasted in unescaped; the generated paths contain no quote characters.
            script << "INSERT OR REPLACE INTO file_positions (path, position, last_updated) VALUES ('"
                   << r.path << "', " << number << ", " << kWhen << ");\n";
        }
        script << "COMMIT;\n";
        // Reflects the stream state after the last write.
        m_ok = static_cast<bool>(script);
    }
    ~Workspace() {
        std::error_code ec;
        if (!m_root.empty()) std::filesystem::remove_all(m_root, ec);
    }
    bool ok() const { return m_ok; }
    std::string scriptPath() const { return m_root + "/updates.sql"; }

    // A fresh copy of the empty database in folder; returns the folder.
    std::string freshCopy(const std::string& name) const {
        const std::string folder = m_root + "/" + name;
        std::error_code ec;
        // Clearing the folder first means each iteration starts from the empty template, not from
        // rows an earlier iteration wrote; errors are ignored through ec.
        std::filesystem::remove_all(folder, ec);
        std::filesystem::create_directories(folder, ec);
        // Only the main database file is copied, not any journal files beside it.
        std::filesystem::copy_file(m_root + "/template/" + lirevo::kDatabaseFileName,
                                   folder + "/" + lirevo::kDatabaseFileName, ec);
        return folder;
    }

  private:
    std::string m_root;
    bool m_ok = false;
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

using Clock = std::chrono::steady_clock;

// All rows go in one transaction; the first failed save rolls it back and returns false.
bool storeUpdates(lirevo::Store& store) {
    if (!store.beginTransaction()) return false;
    for (const Row& r : rows()) {
        if (!store.savePosition(r.path, r.position)) {
            store.rollbackTransaction();
            return false;
        }
    }
    return store.commitTransaction();
}

// The timed span covers construction, open, all updates and close; the copy made by freshCopy is
// excluded.
void BM_StoreOpenUpdateClose(benchmark::State& state) {
    if (!workspace().ok()) return state.SkipWithError("workspace");
    for (auto _ : state) {
        const std::string folder = workspace().freshCopy("store");
        const auto start = Clock::now();
        lirevo::Store store([] { return kWhen; });
        const bool ok = store.open(folder) && storeUpdates(store);
        store.close();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Time is recorded before the check, so a failed iteration still sets its manual time
        // before skipping.
        if (!ok) return state.SkipWithError("store write failed");
    }
    state.SetItemsProcessed(state.iterations() * kUpdates);
}

// open() runs before the clock starts, and the Store's end of scope falls after the time is taken.
void BM_StoreTransactionOnly(benchmark::State& state) {
    if (!workspace().ok()) return state.SkipWithError("workspace");
    for (auto _ : state) {
        const std::string folder = workspace().freshCopy("store-tx");
        lirevo::Store store([] { return kWhen; });
        if (!store.open(folder)) return state.SkipWithError("open failed");
        const auto start = Clock::now();
        const bool ok = storeUpdates(store);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!ok) return state.SkipWithError("store write failed");
    }
    state.SetItemsProcessed(state.iterations() * kUpdates);
}

// Runs `sqlite3 <db>` with the script on stdin; true when it exits with 0.
bool runShell(const std::string& db, const std::string& script) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The script file becomes the shell's stdin and its output goes to /dev/null; stderr is left
    // attached.
    posix_spawn_file_actions_addopen(&actions, 0, script.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string dbArg = db;
    char program[] = "sqlite3";
    char* argv[] = {program, dbArg.data(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    // Fails when waitpid itself fails as well as on a non-zero exit or a signal.
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_SqliteShell(benchmark::State& state) {
    if (!workspace().ok()) return state.SkipWithError("workspace");
    for (auto _ : state) {
        const std::string db = workspace().freshCopy("shell") + "/" + lirevo::kDatabaseFileName;
        const auto start = Clock::now();
        const bool ok = runShell(db, workspace().scriptPath());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // A failed spawn also returns false, which is why the message suggests a missing package.
        if (!ok) return state.SkipWithError("sqlite3 shell failed (is the sqlite3 package installed?)");
    }
    state.SetItemsProcessed(state.iterations() * kUpdates);
}

// Each case runs 9 repetitions of 3 iterations, reporting only the aggregates across repetitions.
constexpr int kRepetitions = 9;
BENCHMARK(BM_StoreOpenUpdateClose)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(kRepetitions)
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_StoreTransactionOnly)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(kRepetitions)
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_SqliteShell)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(kRepetitions)
    ->DisplayAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();

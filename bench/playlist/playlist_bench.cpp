// Folder scanning and playlist reading, each measured against a standard tool doing the least work
// on the same input in the same run: `find <tree> -type f` and `wc -l <file>`. The tools' times
// include starting their process, as a user would see them.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "playlist/folder_scan.h"
#include "playlist/playlist.h"
#include "playlist/playlist_files.h"
#include "settings/app_settings.h"

// Passed to posix_spawnp so each tool inherits this process's environment, including the PATH that
// posix_spawnp searches for "find" and "wc".
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace lirevo;

constexpr int kTopFolders = 40;
constexpr int kSubFolders = 24;      // per top folder: 40 + 40 * 24 = 1,000 folders
constexpr int kFilesPerFolder = 20;  // 1,000 * 20 = 20,000 files
// Each entry writes two lines, so the M3U has 200,001 lines with the header, which is what wc -l
// counts.
constexpr int kM3uEntries = 100000;

// The generated input, made once and removed at exit.
struct Fixture {
    Fixture() {
        // mkdtemp rewrites the trailing six X characters in place, so it needs the string's own
        // writable buffer; without a folder nothing can be measured, hence the exit.
        std::string tmpl = (fs::temp_directory_path() / "lirevo-playlist-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        root = tmpl;
        tree = (root / "tree").string();
        int files = 0;
        // Of each ten files, index 8 is .txt and 9 is .jpg, so a folder of 20 holds 16 .mp3, 2
        // .txt and 2 .jpg.
        auto fill = [&](const fs::path& folder) {
            fs::create_directories(folder);
            for (int i = 0; i < kFilesPerFolder; ++i) {
                // Mostly audio, some covers and notes, as real music folders are.
                const char* ext = (i % 10 == 9) ? ".jpg" : (i % 10 == 8 ? ".txt" : ".mp3");
                // The temporary stream creates an empty file and closes it at the end of the
                // statement; only names and count are scanned.
                std::ofstream(folder / ("Track " + std::to_string(i) + ext));
                ++files;
            }
        };
        for (int t = 0; t < kTopFolders; ++t) {
            const fs::path top = fs::path(tree) / ("Artist " + std::to_string(t));
            // Artist folders get files of their own as well as their albums, so all 1,000 folders
            // are filled.
            fill(top);
            for (int s = 0; s < kSubFolders; ++s) fill(top / ("Album " + std::to_string(s)));
        }
        m3u = (root / "big.m3u").string();
        std::ofstream out(m3u, std::ios::binary);
        // Every line ends in CRLF.
        out << "\xEF\xBB\xBF#EXTM3U\r\n";
        for (int i = 0; i < kM3uEntries; ++i) {
            // The moduli spread entries over 97 artists and 13 albums: i = 100 gives "Artist 3",
            // then the absolute path "/home/user/Music/Artist 3/Album 9/100 Title.mp3".
            out << "#EXTINF:215,Artist " << i % 97 << " - Title " << i << "\r\n";
            // Absolute and relative entries, as players write both.
            if (i % 2 == 0) {
                out << "/home/user/Music/Artist " << i % 97 << "/Album " << i % 13 << "/" << i
                    << " Title.mp3\r\n";
            } else {
                // Odd entries are relative, with backslash separators and .flac files.
                out << "Artist " << i % 97 << "\\Album " << i % 13 << "\\" << i << " Title.flac\r\n";
            }
        }
        std::fprintf(stderr, "generated %d files in %d folders, and an M3U of %d entries (%ju bytes)\n",
                     files, kTopFolders * (kSubFolders + 1), kM3uEntries,
                     static_cast<std::uintmax_t>(fs::file_size(m3u)));
    }
    // The error_code overload keeps a failed removal from throwing during exit.
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    std::string tree;
    std::string m3u;
};

// Built on the first call and destroyed at normal program exit, which removes the generated
// folder.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Runs a tool with its output thrown away; false when it did not exit with 0.
bool runTool(std::vector<std::string> argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdout is discarded; a tool's stderr still reaches the terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    // The pointers refer to strings in argv, which is held by value and outlives the spawn.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A nonzero rc means the process never started, for example when the tool is not on PATH.
    if (rc != 0) return false;
    int status = 0;
    // Waiting here puts the whole start, run and exit of the tool inside the timed iteration.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A host whose hooks do nothing, so a Playlist can be built without a player and only reading and
// replacing items is timed.
class NullHost : public PlaylistHost {
  public:
    bool openItem(const std::string&, Start) override { return true; }
    void stopPlayback() override {}
    bool streamLoaded() const override { return false; }
    bool isLiveStream() const override { return false; }
    std::string playingPath() const override { return {}; }
    double position() const override { return 0.0; }
    void seekTo(double) override {}
    void saveResumePosition(const std::string&) override {}
    void speak(const std::string&) override {}
};

void BM_ScanFolder(benchmark::State& state) {
    const std::string& tree = fixture().tree;
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<std::string> files = scanFolderSorted(tree);
        found = files.size();
        benchmark::DoNotOptimize(files.data());
    }
    // Set from the last iteration, to compare with the 20,000 files find lists.
    state.counters["files"] = static_cast<double>(found);
}

void BM_Find(benchmark::State& state) {
    const std::string tree = fixture().tree;
    for (auto _ : state) {
        if (!runTool({"find", tree, "-type", "f"})) state.SkipWithError("find failed");
    }
}

void BM_ReadM3u(benchmark::State& state) {
    const std::string& m3u = fixture().m3u;
    NullHost host;
    AppSettings settings;
    Playlist playlist(host, settings);
    for (auto _ : state) {
        // Replacing the contents each pass keeps the list from growing across iterations.
        playlist.replaceAll(readPlaylistFile(m3u));
        benchmark::DoNotOptimize(playlist.items().data());
    }
    state.counters["entries"] = static_cast<double>(playlist.count());
    // Bytes are iterations times file size, the same measure BM_WcLines reports, so their rates
    // compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(m3u)));
}

void BM_WcLines(benchmark::State& state) {
    const std::string m3u = fixture().m3u;
    for (auto _ : state) {
        if (!runTool({"wc", "-l", m3u})) state.SkipWithError("wc failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(m3u)));
}

// Interleaved pairs, so both sides of a comparison see the same machine load.
BENCHMARK(BM_ScanFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->Iterations(5);
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->Iterations(5);
BENCHMARK(BM_ReadM3u)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->Iterations(5);
BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fixture();  // generate before any timing starts
    benchmark::RunSpecifiedBenchmarks();
    // Returning from main afterwards runs the fixture's destructor, removing the generated input.
    benchmark::Shutdown();
    return 0;
}

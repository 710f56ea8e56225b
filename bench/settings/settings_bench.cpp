// Loading and saving a settings file of 500,000 keys, measured against Python's configparser reading
// and writing the same file in the same run. Python's read is timed as a whole process, as a user
// would see it (starting the interpreter costs some 20 ms of several seconds); its write is timed
// inside the process, after an untimed read.
//
// Two shapes of file: 500,000 keys in 100 sections, and the same number of keys in 100,000 sections,
// since a lookup by section name once walked every section.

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

#include "settings/ini_file.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace lirevo;

constexpr int kKeys = 500000;

// The generated files, made once and removed at exit. Values are paths with some non-ASCII text, as
// a settings file holding folders and a saved playlist has.
struct Fixture {
    Fixture() {
        std::string tmpl = (fs::temp_directory_path() / "lirevo-settings-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        root = tmpl;
        for (const int sections : {100, 100000}) {
            const std::string path = fileFor(sections);
            std::ofstream out(path, std::ios::binary);
            const int perSection = kKeys / sections;
            for (int s = 0; s < sections; ++s) {
                out << "[Section " << s << "]\n";
                for (int k = 0; k < perSection; ++k) {
                    out << "Track" << k << "=/home/user/M\xC3\xBAsica/Artist " << k % 97 << "/Album "
                        << k % 13 << "/" << k << " Caf\xC3\xA9 del Mar.flac\n";
                }
            }
            out.close();
            std::fprintf(stderr, "generated %d keys in %d sections (%ju bytes)\n", kKeys, sections,
                         static_cast<std::uintmax_t>(fs::file_size(path)));
        }
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string fileFor(int sections) const { return named("s", sections); }
    std::string outFor(int sections) const { return named("out", sections); }
    std::string named(const char* stem, int sections) const {
        std::string name = stem;  // appended, not "stem" + to_string: GCC 12 warns of that wrongly
        name += std::to_string(sections);
        name += ".ini";
        return (root / name).string();
    }

    fs::path root;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Runs a command with its output going to outFile (thrown away by default); false when it did not
// exit with 0.
bool runTool(std::vector<std::string> argv, const std::string& outFile = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void setBytes(benchmark::State& state, const std::string& path) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(path)));
}

void BM_Load(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    const std::string path = fixture().fileFor(sections);
    for (auto _ : state) {
        IniFile ini;
        if (!ini.load(path)) state.SkipWithError("load failed");
        // A lookup in the last section, as the program's own reads come after the load.
        benchmark::DoNotOptimize(ini.value("Section " + std::to_string(sections - 1), "Track0"));
    }
    setBytes(state, path);
}

// Saves an already loaded file: the write, its flush to disk and the rename.
void BM_Save(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    IniFile ini;
    ini.load(fixture().fileFor(sections));
    const std::string out = fixture().outFor(sections);
    for (auto _ : state) {
        ini.setInt("Playback", "Volume", 50);
        if (!ini.save(out)) state.SkipWithError("save failed");
    }
    setBytes(state, out);
}

void BM_LoadAndSave(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    const std::string path = fixture().fileFor(sections);
    const std::string out = fixture().outFor(sections);
    for (auto _ : state) {
        IniFile ini;
        if (!ini.load(path)) state.SkipWithError("load failed");
        ini.setInt("Playback", "Volume", 50);
        if (!ini.save(out)) state.SkipWithError("save failed");
    }
    setBytes(state, path);
}

// strict=False and no interpolation: configparser then reads any file we write, as we read any.
constexpr const char* kPythonRead =
    "import configparser, sys\n"
    "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
    "c.optionxform = str\n"
    "c.read(sys.argv[1], encoding='utf-8')\n";
// Reads untimed, then writes; prints the write's own seconds, since the difference of two whole-process
// medians drowns in the noise of a busy machine.
constexpr const char* kPythonWrite =
    "import configparser, sys, time\n"
    "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
    "c.optionxform = str\n"
    "c.read(sys.argv[1], encoding='utf-8')\n"
    "c.set('Section 0', 'Volume', '50')\n"
    "t = time.perf_counter()\n"
    "with open(sys.argv[2], 'w', encoding='utf-8') as f: c.write(f)\n"
    "print(time.perf_counter() - t)\n";

void BM_PythonRead(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    const std::string path = fixture().fileFor(sections);
    for (auto _ : state) {
        if (!runTool({"python3", "-c", kPythonRead, path})) state.SkipWithError("python3 failed");
    }
    setBytes(state, path);
}

void BM_PythonWrite(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    const std::string path = fixture().fileFor(sections);
    const std::string out = fixture().outFor(sections);
    const std::string timing = (fixture().root / "python-write-seconds").string();
    for (auto _ : state) {
        if (!runTool({"python3", "-c", kPythonWrite, path, out}, timing)) {
            state.SkipWithError("python3 failed");
            break;
        }
        double seconds = 0;
        std::ifstream(timing) >> seconds;
        state.SetIterationTime(seconds);
    }
    setBytes(state, out);
}

// Python takes seconds a run: fewer repetitions of it keep the whole run within minutes.
#define SETTINGS_BENCH(fn, reps)        \
    BENCHMARK(fn)                       \
        ->Arg(100)                      \
        ->Arg(100000)                   \
        ->Unit(benchmark::kMillisecond) \
        ->UseRealTime()                 \
        ->Repetitions(reps)             \
        ->Iterations(1)

SETTINGS_BENCH(BM_Load, 7);
SETTINGS_BENCH(BM_Save, 7);
SETTINGS_BENCH(BM_LoadAndSave, 7);
SETTINGS_BENCH(BM_PythonRead, 3);
BENCHMARK(BM_PythonWrite)
    ->Arg(100)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(3)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fixture();  // generate before any timing starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#pragma once
// yt-dlp, the outside program every online-video search and download goes through: where it is, and
// running it. A run never goes through a shell and never outlives its deadline: its output (standard
// output and error together) is read against the clock, and at the deadline the whole process group
// is ended. Any thread; several runs may overlap.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirevo::youtube {

// Where to look, in order: the self-update's copy, the program's lib/ folder, the program's folder,
// then each absolute folder of PATH (a relative entry, the current folder included, is skipped).
struct ExtractorPlaces {
    std::string userCopy;       // $XDG_DATA_HOME/Lirevo/yt-dlp
    std::string programFolder;  // no trailing slash
    std::string pathVariable;   // PATH as it is
};
ExtractorPlaces extractorPlaces(const std::string& programFolder);
std::vector<std::string> extractorCandidates(const ExtractorPlaces& places);

// The first candidate that is an executable regular file; "" when none.
std::string findExtractor(const ExtractorPlaces& places);

// The path in use, set at start and by the self-update.
void setExtractorPath(std::string path);
std::string extractorPath();
// A path is set and an executable file is there now.
bool IsExtractorAvailable();

// Every video id, playlist id and search text loses these before it reaches an argument or a name.
std::string StripCommandChars(std::string_view text);

struct ExtractorCall {
    std::vector<std::string> options;   // after --ignore-config
    std::optional<std::string> target;  // the URL or "ytsearchN:..." query, after "--"
    std::chrono::milliseconds deadline{120'000};
    std::size_t outputCap = 64u << 20;  // bytes kept; more ends the run
    // Set from any thread: the run ends as if its deadline had passed.
    const std::atomic<bool>* cancel = nullptr;
};

struct ExtractorRun {
    bool started = false;
    int exitCode = -1;        // -1 when it did not exit by itself (killed, never started)
    bool timedOut = false;    // the deadline (or the cancel flag) ended it
    bool overflowed = false;  // its output passed the cap
    std::string output;       // standard output and error, as UTF-8 (invalid bytes replaced)
};

// The argv of a call: program, "--ignore-config", the options, then "--" and the target.
std::vector<std::string> extractorArgv(const std::string& program, const ExtractorCall& call);

// Runs program with the call's arguments in a private 0700 working folder of its own (so a yt-dlp.conf
// there cannot apply), in its own process group, PYTHONIOENCODING=utf-8, no standard input.
ExtractorRun RunExtractorProgram(const std::string& program, const ExtractorCall& call);
// The same with extractorPath(); not started when none is available.
ExtractorRun RunExtractor(const ExtractorCall& call);

// "--version" under a 10 s deadline (or until cancel turns true), trailing line ends and blanks
// removed; "" when it failed.
std::string extractorVersion(const std::string& program, const std::atomic<bool>* cancel = nullptr);

}  // namespace lirevo::youtube

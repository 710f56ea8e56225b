/*
 * Builds yt-dlp's candidate locations and its argument vector, and keeps the chosen path in a
 * mutex-guarded global. RunExtractor reads that path through extractorPath and hands it to
 * RunExtractorProgram. extractorVersion runs a given program under a 10 s deadline and a 4096-byte
 * output cap, then trims the answer to one line.
 */
#include "youtube/extractor.h"

#include <mutex>

#include "common/text.h"

namespace lirevo::youtube {

namespace {

// Setter and getter both take this lock, and extractorPath returns a copy, so no caller reads
// g_path while another thread replaces it.
std::mutex g_pathLock;
std::string g_path;

}  // namespace

std::vector<std::string> extractorCandidates(const ExtractorPlaces& places) {
    std::vector<std::string> candidates;
    if (!places.userCopy.empty()) candidates.push_back(places.userCopy);
    if (!places.programFolder.empty()) {
        candidates.push_back(places.programFolder + "/lib/yt-dlp");
        candidates.push_back(places.programFolder + "/yt-dlp");
    }
    std::string_view rest = places.pathVariable;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        // Once no colon is left, rest becomes empty and the loop ends after this entry:
        // "/usr/bin:/bin" gives "/usr/bin/yt-dlp" and then "/bin/yt-dlp".
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // An empty or relative entry means the current folder, which an attacker may control.
        if (folder.empty() || folder.front() != '/') continue;
        while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
        // Trailing slashes are trimmed but a lone "/" stays, so "/opt//" gives "/opt/yt-dlp" and
        // "/" gives "/yt-dlp".
        candidates.push_back(std::string(folder) + (folder == "/" ? "" : "/") + "yt-dlp");
    }
    return candidates;
}

void setExtractorPath(std::string path) {
    std::lock_guard<std::mutex> guard(g_pathLock);
    g_path = std::move(path);
}

std::string extractorPath() {
    std::lock_guard<std::mutex> guard(g_pathLock);
    return g_path;
}

std::string StripCommandChars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (std::string_view("\"%&<>^|").find(c) == std::string_view::npos) out += c;
    }
    return out;
}

std::vector<std::string> extractorArgv(const std::string& program, const ExtractorCall& call) {
    std::vector<std::string> argv{program, "--ignore-config"};
    argv.insert(argv.end(), call.options.begin(), call.options.end());
    if (call.target) {
        // "--" ends option parsing, so a target that begins with '-' is still taken as the target
        // and not as an option.
        argv.emplace_back("--");
        argv.push_back(*call.target);
    }
    return argv;
}

ExtractorRun RunExtractor(const ExtractorCall& call) {
    // A path that is missing or not executable yields a default run, with started false and
    // exitCode -1.
    if (!IsExtractorAvailable()) return {};
    return RunExtractorProgram(extractorPath(), call);
}

std::string extractorVersion(const std::string& program, const std::atomic<bool>* cancel) {
    ExtractorCall call;
    call.cancel = cancel;
    call.options = {"--version"};
    call.deadline = std::chrono::seconds(10);
    call.outputCap = 4096;
    ExtractorRun run = RunExtractorProgram(program, call);
    if (!run.started || run.exitCode != 0) return {};
    std::string& text = run.output;
    // Trimming comes first, so "x\n" comes back as "x"; with several lines, only the first is
    // kept.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // The first line only: a wrapper may print more.
    return text.substr(0, text.find('\n'));
}

}  // namespace lirevo::youtube

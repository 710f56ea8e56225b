// Finding and running yt-dlp on POSIX systems: posix_spawn of an argv vector, one pipe for both
// output streams read with poll against the deadline, the process group ended and reaped.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/text.h"
#include "youtube/extractor.h"

extern char** environ;

namespace lirevo::youtube {

namespace {

using Clock = std::chrono::steady_clock;

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A folder only this user can enter, for the run's working folder; removed after the run.
std::string makePrivateFolder() {
    std::string base = environment("XDG_RUNTIME_DIR");
    if (base.empty() || base.front() != '/') base = "/tmp";
    std::string pattern = base + "/lirevo-ytdlp-XXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

void endGroup(pid_t group) {
    ::kill(-group, SIGTERM);
}

// Waits for the child up to the time given; true once reaped. With a pidfd the wait wakes the moment
// the child ends; without one (an old kernel) it looks again at growing intervals.
bool reap(pid_t pid, int pidfd, int& status, Clock::time_point until) {
    auto pause = std::chrono::microseconds(250);
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return true;
        const auto now = Clock::now();
        if (now >= until) return false;
        if (pidfd >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
            continue;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10'000));
    }
}

}  // namespace

ExtractorPlaces extractorPlaces(const std::string& programFolder) {
    ExtractorPlaces places;
    std::string dataHome = environment("XDG_DATA_HOME");
    if (dataHome.empty() || dataHome.front() != '/') {
        const std::string home = environment("HOME");
        if (!home.empty() && home.front() == '/') dataHome = home + "/.local/share";
    }
    if (!dataHome.empty()) places.userCopy = dataHome + "/Lirevo/yt-dlp";
    places.programFolder = programFolder;
    places.pathVariable = environment("PATH");
    return places;
}

std::string findExtractor(const ExtractorPlaces& places) {
    for (const std::string& candidate : extractorCandidates(places)) {
        if (isExecutableFile(candidate)) return candidate;
    }
    return {};
}

bool IsExtractorAvailable() {
    return isExecutableFile(extractorPath());
}

ExtractorRun RunExtractorProgram(const std::string& program, const ExtractorCall& call) {
    ExtractorRun run;
    if (!isExecutableFile(program)) return run;
    const std::string folder = makePrivateFolder();
    if (folder.empty()) return run;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        std::filesystem::remove_all(folder);
        return run;
    }
    const std::vector<std::string> args = extractorArgv(program, call);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; e && *e; ++e) {
        if (std::string_view(*e).starts_with("PYTHONIOENCODING=")) continue;
        envStrings.emplace_back(*e);
    }
    envStrings.emplace_back("PYTHONIOENCODING=utf-8");
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Its own group, so the deadline ends whatever it started too; default signal handling.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        std::filesystem::remove_all(folder);
        return run;
    }
    run.started = true;
    // Through syscall(): glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

    const auto deadline = Clock::now() + call.deadline;
    std::string bytes;
    int status = 0;
    bool reaped = false;
    std::optional<Clock::time_point> drainUntil;  // after the child exits, what its children still hold
    char buffer[65536];
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline || (call.cancel && call.cancel->load())) {
            run.timedOut = true;
            break;
        }
        if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            drainUntil = now + std::chrono::milliseconds(200);
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) {
            // The child is gone and what it started keeps the pipe open in silence: not ours to wait for.
            if (drainUntil && Clock::now() >= *drainUntil) break;
            continue;
        }
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // every writer closed it
        if (bytes.size() + static_cast<std::size_t>(n) > call.outputCap) {
            run.overflowed = true;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);

    // Its output closed: it is ending, and its exit code is wanted. Otherwise (deadline, cancel, cap) it
    // is asked to end, then made to; whatever else of its group is left (a grandchild holding the pipe)
    // goes with it.
    const bool ending = !run.timedOut && !run.overflowed;
    if (!reaped && ending) reaped = reap(pid, pidfd, status, deadline);
    if (!reaped) {
        endGroup(pid);
        reaped = reap(pid, pidfd, status, Clock::now() + std::chrono::seconds(1));
    }
    ::kill(-pid, SIGKILL);
    if (!reaped) reap(pid, pidfd, status, Clock::now() + std::chrono::seconds(5));
    if (pidfd >= 0) ::close(pidfd);
    if (!run.timedOut && !run.overflowed && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);

    std::filesystem::remove_all(folder);
    run.output = sanitizeUtf8(bytes);
    return run;
}

}  // namespace lirevo::youtube

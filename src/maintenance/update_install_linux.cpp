/*
 * Finishes an update on Linux. It waits for the old program to end, then copies into the new
 * folder whatever it lacks from the old one. Next it exchanges the two folders with a single
 * renameat2 RENAME_EXCHANGE and starts the new program in its own session. Finally it removes the
 * old program, which now sits at the new folder's path. runFinishUpdateCommand checks the helper's
 * arguments, finds the single folder in staging and calls finishUpdate; startUpdateHelper launches
 * that command from the running program. Test builds can stop at named steps through pauseForTest.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "maintenance/update_install.h"

// Passed to posix_spawn so each child gets this process's environment.
extern char** environ;

namespace lirevo::maintenance {
namespace {

namespace fs = std::filesystem;

// Test builds only: LIREVO_UPDATE_HELPER_PAUSE=<step> stops the helper at that step ("waiting",
// "carrying" after the first entry is carried, "swapped", "started") after saying so on standard
// error, so a test can kill it there and see what a user would be left with.
void pauseForTest([[maybe_unused]] const char* step) {
#if LIREVO_TEST_SEAMS
    const char* wanted = std::getenv("LIREVO_UPDATE_HELPER_PAUSE");
    if (!wanted || std::strcmp(wanted, step) != 0) return;
    std::fprintf(stderr, "paused at %s\n", step);
    std::fflush(stderr);
    // Gives a test a minute to kill the helper; if it is not killed, the step then goes on.
    std::this_thread::sleep_for(std::chrono::seconds(60));
#endif
}

// Always returns false, so callers can write "return ok || fail(...)".
bool fail(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

bool processEnded(int pid) {
    // Signal 0 sends nothing and only checks the pid. Only ESRCH counts as ended; EPERM, for a
    // process owned by another user, counts as still running.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Copies (never moves: the old folder stays whole until the swap) every entry of from that to lacks.
bool carryOver(const fs::path& from, const fs::path& to, std::string* why) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
        const fs::path target = to / entry.path().filename();
        // symlink_status makes a dangling link in the new folder count as present. Anything the
        // new folder already has keeps the new version.
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        // copy_symlinks copies links as links, and recursive copies whole subfolders.
        fs::copy(entry.path(), target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) return fail(why, "cannot carry " + entry.path().string() + ": " + ec.message());
        pauseForTest("carrying");
    }
    // Reached only after every copy succeeded. A set ec here means the old folder could not be
    // opened.
    return !ec || fail(why, "cannot read " + from.string() + ": " + ec.message());
}

bool startDetached(const fs::path& program, std::string* why) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A new session keeps the child alive after this process ends.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn reports failure through its return value, not errno. The child's pid is not
    // waited for.
    const int error = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    return error == 0 || fail(why, "cannot start " + path);
}

}  // namespace

FinishOutcome finishUpdate(const FinishRequest& request, std::string* why) {
    const auto deadline = std::chrono::steady_clock::now() + request.wait;
    pauseForTest("waiting");
    while (!processEnded(request.pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            fail(why, "the program is still running");
            return FinishOutcome::StillRunning;
        }
        // Polls every 100 ms, so the default 60000 ms wait gives about 600 checks.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Copying into the new folder before the swap means a failure here leaves the program folder
    // untouched.
    if (!carryOver(request.programFolder, request.newFolder, why)) return FinishOutcome::Failed;
    // One step: at every moment the program folder is either the old program or the new one.
    if (::renameat2(AT_FDCWD, request.newFolder.c_str(), AT_FDCWD, request.programFolder.c_str(),
                    RENAME_EXCHANGE) != 0) {
        fail(why, std::string("cannot swap the folders: ") + std::strerror(errno));
        return FinishOutcome::Failed;
    }
    // The old program now sits where the new one was unpacked.
    pauseForTest("swapped");
    if (request.startProgram && !startDetached(fs::path(request.programFolder) / "lirevo", why)) {
        // The new program cannot start: the old one comes back.
        ::renameat2(AT_FDCWD, request.newFolder.c_str(), AT_FDCWD, request.programFolder.c_str(),
                    RENAME_EXCHANGE);
        // The second exchange puts the old program back at programFolder. Its restart is best
        // effort, and the outcome is Failed either way.
        startDetached(fs::path(request.programFolder) / "lirevo", nullptr);
        return FinishOutcome::Failed;
    }
    pauseForTest("started");
    std::error_code ec;
    // newFolder now holds the old program. A failed removal is ignored and still reports Swapped.
    fs::remove_all(request.newFolder, ec);
    return FinishOutcome::Swapped;
}

bool canReplaceFolder(const std::string& programFolder) {
    const std::string parent = fs::path(programFolder).parent_path().string();
    // Both the folder and its parent must be writable, because the exchange renames entries of the
    // parent.
    return ::access(programFolder.c_str(), W_OK) == 0 && ::access(parent.c_str(), W_OK) == 0;
}

std::string makePrivateFolder(const std::string& parent) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    std::string pattern = parent + "/update-XXXXXX";
    // mkdtemp fills in the six X characters in place and creates the folder with mode 0700; an
    // empty string means it failed.
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

bool startUpdateHelper(const std::string& program, const std::string& staging,
                       const std::string& programFolder) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // The helper gets this process's pid so it can wait for this process to end.
    const std::string pid = std::to_string(::getpid());
    const char* argv[] = {program.c_str(), "--finish-update",     pid.c_str(),
                          staging.c_str(), programFolder.c_str(), nullptr};
    pid_t child = 0;
    const int error =
        posix_spawn(&child, program.c_str(), nullptr, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    return error == 0;
}

int runFinishUpdateCommand(const std::string& pid, const std::string& staging,
                           const std::string& programFolder) {
    const auto refuse = [](const std::string& why) {
        std::fprintf(stderr, "lirevo --finish-update: %s\n", why.c_str());
        return 1;
    };
    // At most 9 digits keeps stoi within int range, since 999999999 is below 2147483647, and the
    // empty check comes before stoi so it cannot throw. Pid 0 would make kill address the process
    // group, and 1 is init, so both are refused.
    if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(pid) <= 1)
        return refuse("not a process id: " + pid);
    const fs::path stagingPath = fs::path(staging).lexically_normal();
    const fs::path programPath = fs::path(programFolder).lexically_normal();
    // Paths are normalized before comparing, so "/opt/x/../lirevo" counts as "/opt/lirevo".
    // Requiring the same parent keeps the exchange within one folder.
    if (!stagingPath.is_absolute() || !programPath.is_absolute() ||
        stagingPath.parent_path() != programPath.parent_path() || stagingPath == programPath)
        return refuse("the staging folder must sit beside the program folder");
    std::error_code ec;
    fs::path newFolder;
    int entries = 0;
    // Every entry is counted, but only a real directory, not a link, becomes newFolder. A folder
    // plus one stray file gives 2 entries and is refused.
    for (const fs::directory_entry& entry : fs::directory_iterator(stagingPath, ec)) {
        ++entries;
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) newFolder = entry.path();
    }
    if (ec || entries != 1 || newFolder.empty()) return refuse("the staging folder must hold one folder");

    std::string why;
    const FinishOutcome outcome = finishUpdate(
        {.pid = std::stoi(pid), .newFolder = newFolder.string(), .programFolder = programPath.string()},
        &why);
    if (outcome != FinishOutcome::Swapped) return refuse(why);
    // fs::remove deletes only an empty folder, which staging should be once the old program is
    // removed. Its error does not change the exit status.
    fs::remove(stagingPath, ec);
    return 0;
}

}  // namespace lirevo::maintenance

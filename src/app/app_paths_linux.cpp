/*
 * Works out where the program's files live on Linux: the executable's folder comes from
 * /proc/self/exe, and the data folder from the installed marker plus XDG_CONFIG_HOME or HOME. The
 * state, cache and runtime folders come from the environment too. resolveDataFolder is a pure
 * function of FolderInputs; dataFolder gathers those inputs from the environment, resolves them
 * and creates the result. programFolder is computed once and kept in a function-local static, so
 * later calls cost nothing and ignore later changes.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "app/app_paths.h"
#include "common/atomic_file.h"

namespace lirevo {

std::string resolveDataFolder(const FolderInputs& in) {
    if (in.installedMarker) {
        std::string base = in.xdgConfigHome;
        // An XDG_CONFIG_HOME that is empty or relative is ignored: with "cfg" and HOME "/home/u"
        // the base becomes "/home/u/.config".
        if (base.empty() || base.front() != '/') {
            base = in.home.empty() || in.home.front() != '/' ? std::string() : in.home + "/.config";
        }
        // With neither an absolute config base nor an absolute HOME, installed mode falls back to
        // the program folder below.
        if (!base.empty()) return base + "/Lirevo";
    }
    return in.programFolder;
}

std::string xdgFolder(const char* variable, const char* homeFallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/" + homeFallback;
    // Neither the variable nor HOME is absolute, so stateFolder would give "/tmp/Lirevo".
    return "/tmp";
}

std::string programFolder() {
    static const std::string folder = [] {
        std::vector<char> buf(4096);
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
        // readlink returns -1 on failure and never adds a terminating NUL, so n is used as the
        // length.
        if (n <= 0) return std::string(".");
        std::string exe(buf.data(), static_cast<std::size_t>(n));
        const auto slash = exe.find_last_of('/');
        // "/usr/bin/lirevo" gives "/usr/bin"; "/lirevo" has its slash at 0 and gives "/".
        return slash == std::string::npos || slash == 0 ? std::string("/") : exe.substr(0, slash);
    }();
    return folder;
}

bool installedMode() {
    struct stat st {};
    // Only the marker's existence counts; its contents are never read.
    return ::stat((programFolder() + "/installed.txt").c_str(), &st) == 0;
}

std::string dataFolder() {
    FolderInputs in;
    in.programFolder = programFolder();
    in.installedMarker = installedMode();
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) in.xdgConfigHome = v;
    if (const char* v = std::getenv("HOME")) in.home = v;
    const std::string folder = resolveDataFolder(in);
    // Runs on every call, so each caller of dataFolder or settingsPath may rely on the folder
    // existing.
    makeDirectories(folder, 0700);
    return folder;
}

std::string settingsPath() {
    return dataFolder() + "/Lirevo.ini";
}

std::string stateFolder() {
    return xdgFolder("XDG_STATE_HOME", ".local/state") + "/Lirevo";
}

std::string cacheFolder() {
    return xdgFolder("XDG_CACHE_HOME", ".cache") + "/Lirevo";
}

namespace {

// True when path is a real folder (not a link) owned by us and closed to everybody else.
bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

std::string runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (runtime && runtime[0] == '/') {
        folder = std::string(runtime) + "/lirevo";
    } else {
        folder = "/tmp/lirevo-" + std::to_string(::getuid());
    }
    ::mkdir(folder.c_str(), 0700);
    // The mkdir result is not checked because the folder may already exist. lstat rejects a
    // symbolic link, a folder of another user or one open to group or others, and any of these
    // yields "".
    return isPrivateFolder(folder) ? folder : std::string();
}

}  // namespace lirevo

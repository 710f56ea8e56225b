/*
 * Works out the screenshot folder from HOME, the password database and the XDG user-dirs file, and
 * creates and checks folders and files with mkdir and stat. screenshotFolder() prefers the XDG
 * pictures folder, then ~/Pictures, then /tmp, and appends Lirevo.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "video/user_folders.h"

namespace lirevo::video {

namespace {

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset; the password entry of the real user id comes next, and "" is
    // returned when neither gives a folder.
    if (home != nullptr && *home != '\0') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return {};
}

// XDG_PICTURES_DIR: a quoted path, absolute or starting with "$HOME"; "" when absent or unusable.
std::string xdgPicturesFolder(const std::string& home) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string config = configHome != nullptr && *configHome != '\0' ? std::string(configHome)
                               : home.empty()                               ? std::string()
                                                                            : home + "/.config";
    if (config.empty()) return {};
    std::ifstream file(config + "/user-dirs.dirs");
    const std::string key = "XDG_PICTURES_DIR=\"";
    std::string line;
    while (std::getline(file, line)) {
        // Only the first line starting with the key is used, and the value runs to the last quote.
        // E.g. XDG_PICTURES_DIR="$HOME/Bilder" with home /home/u gives /home/u/Bilder.
        if (line.compare(0, key.size(), key) != 0) continue;
        const std::size_t end = line.rfind('"');
        if (end == std::string::npos || end < key.size()) return {};
        std::string value = line.substr(key.size(), end - key.size());
        if (value.compare(0, 5, "$HOME") == 0) {
            if (home.empty()) return {};
            value = home + value.substr(5);
        }
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        // "$HOME/" alone names the home folder: no pictures folder of its own.
        if (value.empty() || value[0] != '/' || value == home) return {};
        return value;
    }
    return {};
}

}  // namespace

std::string screenshotFolder() {
    const std::string home = homeFolder();
    std::string pictures = xdgPicturesFolder(home);
    if (pictures.empty()) pictures = home.empty() ? std::string("/tmp") : home + "/Pictures";
    return pictures + "/Lirevo";
}

bool makeFolders(const std::string& folder) {
    if (folder.empty()) return false;
    // The search starts at 1 so a leading slash is not made alone: "/a/b/c" creates "/a", "/a/b",
    // then "/a/b/c", and EEXIST on any of them is accepted.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    // The last part may already exist as a file, which mkdir reports as EEXIST; this stat catches
    // that case.
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileHasData(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace lirevo::video

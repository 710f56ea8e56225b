/*
 * Finds the folder new recordings go into and creates a new, uniquely named file there.
 * recordingFolder uses the configured folder if set, otherwise the XDG music folder read from
 * user-dirs.dirs, otherwise the home folder taken from HOME or the password database.
 * createRecordingFile makes the folder, then tries numbered names until one can be created
 * exclusively.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "recording/recording_file.h"

namespace lirevo::recording {

namespace {

std::string envOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // An unset variable and one set to "" both give the fallback.
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

// XDG_MUSIC_DIR from user-dirs.dirs: a quoted path, absolute or starting with "$HOME/"; "" when absent.
std::string xdgMusicFolder(const std::string& home) {
    const std::string config = envOr("XDG_CONFIG_HOME", home.empty() ? std::string() : home + "/.config");
    // With neither XDG_CONFIG_HOME nor a home folder there is no file to read.
    if (config.empty()) return {};
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_MUSIC_DIR=\"";
    // A file that cannot be opened reads no lines and gives "". Only the first XDG_MUSIC_DIR line
    // is used.
    while (std::getline(file, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        const std::size_t end = line.rfind('"');
        // The closing quote must come after the opening one; with no closing quote rfind finds the
        // opening quote itself, just before key.size().
        if (end == std::string::npos || end < key.size()) return {};
        std::string value = line.substr(key.size(), end - key.size());
        if (value.compare(0, 5, "$HOME") == 0) {
            if (home.empty()) return {};
            // For example "$HOME/Music" with home /home/u gives /home/u/Music.
            value = home + value.substr(5);
        }
        // A relative path, or one left empty after a missing home, gives "".
        if (value.empty() || value[0] != '/') return {};
        // "$HOME/" names the home folder itself: the user has no music folder.
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        return value;
    }
    return {};
}

}  // namespace

std::string recordingFolder(const std::string& configured) {
    if (!configured.empty()) return configured;
    std::string home = envOr("HOME", "");
    if (home.empty()) {
        // Without HOME, the home folder comes from the password entry of the real user id.
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
            home = entry->pw_dir;
    }
    std::string music = xdgMusicFolder(home);
    if (!music.empty()) return music;
    // This can be "" when no home folder could be found either.
    return home;
}

NewFile createRecordingFile(const std::string& folder, const std::string& name) {
    NewFile result;
    // An existing folder is accepted through EEXIST. Only one level is made, so a missing parent
    // fails with ENOENT.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        result.error = errno;
        return result;
    }
    // The number goes before the last dot, so "a.b.wav" becomes "a.b (2).wav"; a name without a
    // dot gets the number at its end.
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    // Tries the bare name first, then " (2)" up to " (9999)".
    for (int n = 1; n < 10000; ++n) {
        const std::string path =
            n == 1 ? base + name : base + stem + " (" + std::to_string(n) + ")" + extension;
        // O_EXCL never opens an existing file, and O_NOFOLLOW makes a symbolic link at the name
        // fail too, counted as a taken name.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            result.fd = fd;
            result.path = path;
            return result;
        }
        // Any error other than a taken name ends the search at once.
        if (errno != EEXIST) {
            result.error = errno;
            return result;
        }
    }
    // Every name up to " (9999)" was taken.
    result.error = EEXIST;
    return result;
}

}  // namespace lirevo::recording

// The file-system seam of the folder scan, over POSIX directory streams. d_type answers for most file
// systems without a stat per entry; where it is unknown, lstat decides (links are never followed).

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "playlist/folder_scan.h"

namespace lirevo {

namespace {

EntryKind kindOfMode(mode_t mode) {
    if (S_ISLNK(mode)) return EntryKind::Link;
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISREG(mode)) return EntryKind::File;
    return EntryKind::Other;
}

}  // namespace

// Appends every entry except . and .. to out, in readdir's order. Returns false only when the
// folder cannot be opened; a read error partway through ends the list and still returns true.
bool listDirectory(const std::string& folder, std::vector<DirEntry>& out) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    // The stream's own descriptor lets fstatat look up a name relative to this folder without
    // building a full path.
    const int fd = dirfd(dir);
    while (const dirent* d = readdir(dir)) {
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        DirEntry entry;
        entry.name = name;
        switch (d->d_type) {
            case DT_REG:
                entry.kind = EntryKind::File;
                break;
            case DT_DIR:
                entry.kind = EntryKind::Folder;
                break;
            case DT_LNK:
                entry.kind = EntryKind::Link;
                break;
            case DT_UNKNOWN: {
                struct stat st {};
                // AT_SYMLINK_NOFOLLOW reports a link as a link, so kindOfMode marks it Link; an
                // entry that cannot be stat'd becomes Other.
                entry.kind = fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kindOfMode(st.st_mode)
                                                                              : EntryKind::Other;
                break;
            }
            default:
                entry.kind = EntryKind::Other;
                break;
        }
        out.push_back(std::move(entry));
    }
    closedir(dir);
    return true;
}

PathKind pathKind(const std::string& path) {
    struct stat st {};
    // Unlike the listing, stat follows links, so a link to a file counts as File. An empty path
    // gives Missing without any system call.
    if (path.empty() || stat(path.c_str(), &st) != 0) return PathKind::Missing;
    if (S_ISDIR(st.st_mode)) return PathKind::Folder;
    if (S_ISREG(st.st_mode)) return PathKind::File;
    return PathKind::Other;
}

}  // namespace lirevo

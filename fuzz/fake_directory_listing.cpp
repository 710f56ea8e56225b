// The file-system seam of the folder scan for the fuzz targets: a small fixed tree instead of the disk,
// so a playlist entry naming "/" or "/usr" is expanded from memory in microseconds.
//
// Any path ending in "/music" is a folder holding two audio files, a text file, a link and the
// folder "sub" (one more audio file); its files exist; every other path is missing.

#include <string_view>

#include "playlist/folder_scan.h"

namespace lirevo {

namespace {

std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

struct FakeEntry {
    std::string_view suffix;  // the end of the path, from the "/music" folder on
    PathKind kind;
};

constexpr FakeEntry kTree[] = {
    {"/music", PathKind::Folder},         {"/music/sub", PathKind::Folder},
    {"/music/a.mp3", PathKind::File},     {"/music/b.ogg", PathKind::File},
    {"/music/notes.txt", PathKind::File}, {"/music/sub/c.flac", PathKind::File},
};

}  // namespace

PathKind pathKind(const std::string& path) {
    const std::string_view p = withoutTrailingSlashes(path);
    for (const FakeEntry& e : kTree) {
        if (p.ends_with(e.suffix)) return e.kind;
    }
    return PathKind::Missing;
}

bool listDirectory(const std::string& folder, std::vector<DirEntry>& out) {
    const std::string_view p = withoutTrailingSlashes(folder);
    if (p.ends_with("/music/sub")) {
        out.push_back({"c.flac", EntryKind::File});
        return true;
    }
    if (p.ends_with("/music")) {
        out.push_back({"b.ogg", EntryKind::File});
        out.push_back({"sub", EntryKind::Folder});
        out.push_back({"notes.txt", EntryKind::File});
        out.push_back({"link.mp3", EntryKind::Link});
        out.push_back({"a.mp3", EntryKind::File});
        return true;
    }
    return false;
}

}  // namespace lirevo

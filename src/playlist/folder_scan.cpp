#include "playlist/folder_scan.h"

#include <algorithm>

#include "common/text.h"
#include "playlist/media_extensions.h"

namespace lirevo {

namespace {

void sortByName(std::vector<DirEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
}

}  // namespace

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + '/' + name;
}

void scanFolder(const std::string& folder, std::vector<std::string>& out, int depth) {
    if (depth > kMaxScanDepth) return;
    std::vector<DirEntry> entries;
    if (!listDirectory(folder, entries)) return;
    // The file system's order is arbitrary on most Linux file systems; sorting makes every scan of
    // the same tree give the same list.
    sortByName(entries);
    for (const DirEntry& e : entries) {
        switch (e.kind) {
            case EntryKind::Folder:
                scanFolder(joinPath(folder, e.name), out, depth + 1);
                break;
            case EntryKind::File:
                if (hasScanExtension(e.name)) out.push_back(joinPath(folder, e.name));
                break;
            case EntryKind::Link:  // never followed: loops and trees outside the folder stay out
            case EntryKind::Other:
                break;
        }
    }
}

std::vector<std::string> scanFolderSorted(const std::string& folder) {
    std::vector<std::string> out;
    scanFolder(folder, out, 0);
    std::sort(out.begin(), out.end());
    return out;
}

FolderListing listFolderOf(const std::string& path) {
    FolderListing result;
    const std::size_t slash = path.rfind('/');
    // Only a file has a folder to load: a folder, a FIFO or a device stays alone, so that opening it
    // says it cannot play rather than something else playing.
    const PathKind kind = pathKind(path);
    if (slash == std::string::npos || kind == PathKind::Folder || kind == PathKind::Other) {
        result.items.push_back(path);
        return result;
    }
    const std::string folder = path.substr(0, slash + 1);
    std::vector<DirEntry> entries;
    if (!listDirectory(folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder, entries)) {
        result.items.push_back(path);
        return result;
    }
    sortByName(entries);
    const std::string wanted = path.substr(slash + 1);
    int exact = -1;
    int folded = -1;
    for (const DirEntry& e : entries) {
        if (e.kind == EntryKind::Folder || e.kind == EntryKind::Other) continue;
        if (!hasScanExtension(e.name)) continue;
        const std::string full = folder + e.name;
        if (e.kind == EntryKind::Link && pathKind(full) != PathKind::File) continue;
        const int index = static_cast<int>(result.items.size());
        if (exact < 0 && e.name == wanted) exact = index;
        if (folded < 0 && equalsIgnoreAsciiCase(e.name, wanted)) folded = index;
        result.items.push_back(full);
    }
    result.startIndex = exact >= 0 ? exact : (folded >= 0 ? folded : 0);
    return result;
}

}  // namespace lirevo

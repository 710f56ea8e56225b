#pragma once
// Finding the audio files of a folder: the recursive scan behind Add Folder, folder entries of
// playlists, pasted and handed-over folders, and the listing of one file's folder for "load folder".
//
// The scan never follows symbolic links (to files or folders), so a link loop or a link pointing
// outside the tree is never entered; unreadable folders contribute nothing. Callable from any thread
// (no shared state); the UI thread calls it for the user's commands.

#include <string>
#include <vector>

namespace lirevo {

// Deepest level scanned below the starting folder (the start is level 0, so 33 levels in all).
inline constexpr int kMaxScanDepth = 32;

// ---- The file-system seam (directory_listing_posix.cpp) --------------------------------------------

enum class EntryKind { File, Folder, Link, Other };

struct DirEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;  // Link: the entry itself is a symbolic link (not followed)
};

// The entries of one folder except "." and "..", in the order the file system gives them. False when
// the folder cannot be opened.
bool listDirectory(const std::string& folder, std::vector<DirEntry>& out);

enum class PathKind { Missing, File, Folder, Other };
// What a path names, following symbolic links.
PathKind pathKind(const std::string& path);

// ---- Scanning -------------------------------------------------------------------------------------

// Appends the files below folder whose extension is in the scan list, folder by folder: each folder's
// entries in byte order of their names, a subfolder's files inserted where the subfolder was met.
// Callers pass depth 0; levels below kMaxScanDepth are not entered.
void scanFolder(const std::string& folder, std::vector<std::string>& out, int depth = 0);

// scanFolder, then the whole list sorted by full path in byte order (case-sensitive; a path that is a
// prefix of another comes first): the order Add Folder and every folder the user hands us use.
std::vector<std::string> scanFolderSorted(const std::string& folder);

struct FolderListing {
    std::vector<std::string> items;
    int startIndex = 0;
};

// The audio files (scan list, no recursion, links to files included) of the folder holding path, in
// byte order of their names, and the index of path's file among them: the entry of the same name,
// else the first whose name matches ignoring ASCII case, else 0. A path without a folder, whose
// folder cannot be read, or that names a folder, a FIFO or a device itself, gives the path alone at
// index 0; a folder without audio files gives an empty list.
FolderListing listFolderOf(const std::string& path);

// folder + "/" + name without doubling a trailing slash.
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace lirevo

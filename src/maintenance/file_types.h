#pragma once
// Associating the registered file types with this program for the current user. On Linux: a desktop
// entry in $XDG_DATA_HOME/applications and our id first in $XDG_CONFIG_HOME/mimeapps.list. Files are
// written only when their content changes, each atomically. Any thread, one call at a time.

#include <string>

namespace lirevo::maintenance {

struct FileTypeFolders {
    std::string dataHome;    // $XDG_DATA_HOME, else ~/.local/share
    std::string configHome;  // $XDG_CONFIG_HOME, else ~/.config
};
FileTypeFolders fileTypeFoldersFromEnvironment();

// True when the desktop entry starts this program (not a copy left at an old path) and each type's
// default application is ours.
bool fileTypesRegistered(const FileTypeFolders& folders, const std::string& programPath);

// Writes what is missing or stale. False (err says why) when something could not be written; the
// files already in place stay valid.
bool registerFileTypes(const FileTypeFolders& folders, const std::string& programPath,
                       std::string* err = nullptr);

// Removes our id from mimeapps.list (other applications' lines stay as they are), our desktop entry
// and its link.
bool unregisterFileTypes(const FileTypeFolders& folders, std::string* err = nullptr);

}  // namespace lirevo::maintenance

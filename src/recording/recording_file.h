#pragma once
// The folder and the file a recording is written into.

#include <string>

namespace lirevo::recording {

// `configured` when set; else the user's music folder (XDG_MUSIC_DIR in user-dirs.dirs); else $HOME.
std::string recordingFolder(const std::string& configured);

struct NewFile {
    int fd = -1;       // open for writing, close-on-exec; -1 on failure
    std::string path;  // the name it was made under
    int error = 0;     // errno on failure
};

// Makes the folder (one level; an existing one is fine) and a new file `name` in it, never opening
// what already exists or following a symbolic link at the name: a taken name gets " (2)", " (3)", ...
// before its extension.
NewFile createRecordingFile(const std::string& folder, const std::string& name);

}  // namespace lirevo::recording

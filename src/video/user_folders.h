#pragma once
// Where the video engine writes: the user's pictures folder (XDG_PICTURES_DIR in user-dirs.dirs, else
// ~/Pictures) with the program's own folder inside it.

#include <string>

namespace lirevo::video {

std::string screenshotFolder();
// Makes folder and the folders above it that are missing; true when it exists afterwards.
bool makeFolders(const std::string& folder);
// True when path names a regular file that is not empty.
bool fileHasData(const std::string& path);

}  // namespace lirevo::video

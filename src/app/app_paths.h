#pragma once
// Where the program finds its own files and keeps the user's.
//
// Installed mode ("installed.txt" stands beside the program): settings and database in
// $XDG_CONFIG_HOME/Lirevo. Portable mode: beside the program. The log always lives in
// $XDG_STATE_HOME/Lirevo, caches in $XDG_CACHE_HOME/Lirevo, and the single-instance socket in a private
// folder under $XDG_RUNTIME_DIR.

#include <string>

namespace lirevo {

struct FolderInputs {
    std::string programFolder;  // folder of the executable, no trailing slash
    bool installedMarker = false;
    std::string xdgConfigHome;  // empty when unset
    std::string home;           // empty when unset
};

// The data folder for these inputs; installed mode without any usable base falls back to portable.
std::string resolveDataFolder(const FolderInputs& in);

// An XDG base folder: the variable when it holds an absolute path, else $HOME + fallback.
std::string xdgFolder(const char* variable, const char* homeFallback);

std::string programFolder();
bool installedMode();
std::string dataFolder();    // created when missing
std::string settingsPath();  // dataFolder() + "/Lirevo.ini"
std::string stateFolder();   // $XDG_STATE_HOME/Lirevo
std::string cacheFolder();   // $XDG_CACHE_HOME/Lirevo

// A private 0700 folder for the instance lock and socket, owned by this user; empty when none can be
// made safely.
std::string runtimeFolder();

}  // namespace lirevo

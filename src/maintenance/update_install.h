#pragma once
// The last step of an update, run by a helper started from the program as it closes: once the
// program has ended, the staged program folder takes the place of the running one in one atomic swap,
// carrying over what the old folder holds and the new one lacks (a portable copy's settings and
// database, the installed-copy marker); then the new program starts and the old folder goes.

#include <chrono>
#include <string>

namespace lirevo::maintenance {

struct FinishRequest {
    int pid = 0;                // the program that must end first
    std::string newFolder;      // the unpacked program folder (inside the staging folder)
    std::string programFolder;  // the folder being replaced
    std::chrono::milliseconds wait{60'000};
    bool startProgram = true;  // start programFolder/lirevo once swapped
};

enum class FinishOutcome {
    Swapped,
    StillRunning,  // the program did not end in time: nothing was changed
    Failed,        // nothing was changed, or the swap was undone
};

FinishOutcome finishUpdate(const FinishRequest& request, std::string* why = nullptr);

// True when this user may replace the program folder (write to it and to the folder holding it).
bool canReplaceFolder(const std::string& programFolder);
// A new folder only this user can enter, under parent (made when missing); "" on failure.
std::string makePrivateFolder(const std::string& parent);
// Starts `program --finish-update <this process> <staging> <programFolder>` in a session of its own,
// so it outlives this process. False when it could not be started.
bool startUpdateHelper(const std::string& program, const std::string& staging,
                       const std::string& programFolder);

// The helper's command line, "--finish-update <pid> <staging folder> <program folder>": the staging
// folder must sit beside the program folder and hold the new program folder alone. Runs finishUpdate
// and removes the emptied staging folder; returns the process's exit status (0 once swapped). Says
// why on standard error otherwise.
int runFinishUpdateCommand(const std::string& pid, const std::string& staging,
                           const std::string& programFolder);

}  // namespace lirevo::maintenance

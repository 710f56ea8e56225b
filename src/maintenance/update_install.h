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

}  // namespace lirevo::maintenance

#pragma once
// A ZoomText-shaped object graph for the driver: an application object whose function-table position 21
// hands out the speech object, whose position 7 hands out the current voice, whose positions 29 (put
// interrupt), 30 (speak) and 31 (stop) do the work. Every other position answers E_NOTIMPL. Calls go to
// a journal; a failing position can be chosen per object.

#include <windows.h>

#include <string>
#include <vector>

namespace lirevo::testing {

struct ZoomTextJournal {
    std::vector<std::string> calls;
    int live = 0;           // objects not yet released
    int failingSlot = -1;   // the voice's position that fails (E_FAIL), -1 for none
    bool noSpeech = false;  // position 21 hands out nothing
};

// A new application object with one reference, recording into journal.
IUnknown* makeZoomTextApplication(ZoomTextJournal* journal);

}  // namespace lirevo::testing

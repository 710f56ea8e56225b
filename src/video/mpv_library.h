#pragma once
// libmpv, looked for at run time: the program runs without it and refuses only videos. The entry
// points the player uses are resolved by name; a library that lacks any of them is refused.

#include <mpv/client.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lirevo::video {

using LogLine = std::function<void(const std::string& category, const std::string& message)>;

struct MpvApi {
    ~MpvApi();
    MpvApi() = default;
    MpvApi(const MpvApi&) = delete;
    MpvApi& operator=(const MpvApi&) = delete;

    void* library = nullptr;  // closed with the table
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_destroy) destroy = nullptr;
    decltype(&::mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&::mpv_set_option) setOption = nullptr;
    decltype(&::mpv_set_option_string) setOptionString = nullptr;
    decltype(&::mpv_command) command = nullptr;
    decltype(&::mpv_command_async) commandAsync = nullptr;
    decltype(&::mpv_command_string) commandString = nullptr;
    decltype(&::mpv_set_property) setProperty = nullptr;
    decltype(&::mpv_set_property_string) setPropertyString = nullptr;
    decltype(&::mpv_get_property) getProperty = nullptr;
    decltype(&::mpv_get_property_string) getPropertyString = nullptr;
    decltype(&::mpv_observe_property) observeProperty = nullptr;
    decltype(&::mpv_wait_event) waitEvent = nullptr;
    decltype(&::mpv_free) free = nullptr;
    decltype(&::mpv_free_node_contents) freeNodeContents = nullptr;
    decltype(&::mpv_error_string) errorString = nullptr;
    // Ends the event thread's wait at once when the player shuts down.
    decltype(&::mpv_wakeup) wakeup = nullptr;
};

// The files tried, in order: the program's own copy in <programFolder>/lib (by absolute path), then
// the system's by soname.
std::vector<std::string> mpvLibraryCandidates(const std::string& programFolder);

// Tries each candidate until one loads and has every entry point; each attempt is logged under "MPV".
// Null when none did, with the last reason in detail.
std::unique_ptr<MpvApi> loadMpvLibrary(const std::vector<std::string>& candidates, const LogLine& log,
                                       std::string& detail);

}  // namespace lirevo::video

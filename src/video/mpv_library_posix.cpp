/*
 * Loads libmpv with dlopen and fills an MpvApi table with dlsym. mpvLibraryCandidates lists the
 * files to try, and loadMpvLibrary opens each in turn and calls resolveAll, which stops at the
 * first missing entry point. A failed table is dropped, and its destructor closes the library
 * before the next candidate is tried. The reason for the latest failure is kept in detail.
 */
#include <dlfcn.h>
#include <sys/stat.h>

#include "video/mpv_library.h"

namespace lirevo::video {

namespace {

std::string lastDlError() {
    // dlerror returns null when no error has been recorded since the last call, hence the fallback
    // text.
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : std::string("unknown error");
}

template <typename Fn>
bool resolve(void* library, const char* name, Fn& slot, std::string& detail) {
    ::dlerror();
    void* symbol = ::dlsym(library, name);
    if (symbol == nullptr) {
        detail = std::string("dlsym(\"") + name + "\") failed: " + lastDlError();
        return false;
    }
    slot = reinterpret_cast<Fn>(symbol);
    return true;
}

bool resolveAll(MpvApi& api, std::string& detail) {
    void* lib = api.library;
    // The && chain stops at the first missing name, leaving detail naming it, e.g.
    // dlsym("mpv_wakeup") failed: ..., and the later slots stay null.
    return resolve(lib, "mpv_create", api.create, detail) &&
           resolve(lib, "mpv_initialize", api.initialize, detail) &&
           resolve(lib, "mpv_destroy", api.destroy, detail) &&
           resolve(lib, "mpv_terminate_destroy", api.terminateDestroy, detail) &&
           resolve(lib, "mpv_set_option", api.setOption, detail) &&
           resolve(lib, "mpv_set_option_string", api.setOptionString, detail) &&
           resolve(lib, "mpv_command", api.command, detail) &&
           resolve(lib, "mpv_command_async", api.commandAsync, detail) &&
           resolve(lib, "mpv_command_string", api.commandString, detail) &&
           resolve(lib, "mpv_set_property", api.setProperty, detail) &&
           resolve(lib, "mpv_set_property_string", api.setPropertyString, detail) &&
           resolve(lib, "mpv_get_property", api.getProperty, detail) &&
           resolve(lib, "mpv_get_property_string", api.getPropertyString, detail) &&
           resolve(lib, "mpv_observe_property", api.observeProperty, detail) &&
           resolve(lib, "mpv_wait_event", api.waitEvent, detail) &&
           resolve(lib, "mpv_free", api.free, detail) &&
           resolve(lib, "mpv_free_node_contents", api.freeNodeContents, detail) &&
           resolve(lib, "mpv_error_string", api.errorString, detail) &&
           resolve(lib, "mpv_wakeup", api.wakeup, detail);
}

}  // namespace

MpvApi::~MpvApi() {
    if (library != nullptr) ::dlclose(library);
}

std::vector<std::string> mpvLibraryCandidates(const std::string& programFolder) {
    static constexpr const char* kNames[] = {"libmpv.so.2", "libmpv.so.1"};
    std::vector<std::string> out;
    // With programFolder "/opt/p" the list is "/opt/p/lib/libmpv.so.2", "/opt/p/lib/libmpv.so.1",
    // then the bare "libmpv.so.2" and "libmpv.so.1"; an empty folder leaves only the two bare
    // names.
    if (!programFolder.empty()) {
        for (const char* name : kNames) out.push_back(programFolder + "/lib/" + name);
    }
    for (const char* name : kNames) out.emplace_back(name);
    return out;
}

std::unique_ptr<MpvApi> loadMpvLibrary(const std::vector<std::string>& candidates, const LogLine& log,
                                       std::string& detail) {
    const auto say = [&log](const std::string& line) {
        if (log) log("MPV", line);
    };
    for (const std::string& name : candidates) {
        // Names with a slash are paths and are checked with stat first, so a missing file logs a
        // plain not-found instead of a dlopen error; bare sonames go straight to the loader's
        // search.
        const bool byPath = name.find('/') != std::string::npos;
        say("Trying dlopen: " + name);
        struct stat st {};
        if (byPath && ::stat(name.c_str(), &st) != 0) {
            say("  -> file not present at this path");
            detail = "File not found: " + name;
            continue;
        }
        // RTLD_LOCAL: the library's names never stand in for ours.
        void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const std::string error = lastDlError();
            say("  -> failed: " + error);
            detail = "dlopen(\"" + name + "\") failed: " + error;
            continue;
        }
        say("  -> loaded OK");
        auto api = std::make_unique<MpvApi>();
        api->library = library;
        say("Library loaded, resolving entry points...");
        if (!resolveAll(*api, detail)) {
            say(detail);
            continue;  // the table closes the library as it goes
        }
        // Success clears the reasons left by earlier failed candidates.
        detail.clear();
        return api;
    }
    // Every failed attempt sets detail, so it is empty here only when no candidate ran and the
    // caller passed it in empty.
    if (detail.empty()) detail = "libmpv.so.2 not found";
    say("All load attempts failed. Last error: " + detail);
    return nullptr;
}

}  // namespace lirevo::video

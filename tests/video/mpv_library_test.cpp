// The loader tries each candidate in order, logs each attempt, and refuses a library that lacks an
// entry point.

#include "video/mpv_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lirevo::video {
namespace {

// Everything one loader call leaves behind: each log line joined as "category line", the detail
// text the loader fills, and the loaded table, which is null when no candidate was accepted.
struct Attempt {
    std::vector<std::string> lines;
    std::string detail;
    std::unique_ptr<MpvApi> api;
};

// The detail goes through a reference into the same attempt the lambda appends to, so the returned
// attempt holds both the log and the outcome.
Attempt load(const std::vector<std::string>& candidates) {
    Attempt a;
    a.api = loadMpvLibrary(
        candidates,
        [&a](const std::string& category, const std::string& line) {
            a.lines.push_back(category + " " + line);
        },
        a.detail);
    return a;
}

// A fragment may sit anywhere in a line, so checks need not repeat the indentation or prefix
// around a message.
bool logged(const Attempt& a, const std::string& text) {
    for (const std::string& line : a.lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

TEST(MpvLibrary, ALibraryWithoutAnEntryPointIsRefused) {
    const Attempt a = load({"/nonexistent/lib/libmpv.so.2", FAKE_MPV_PARTIAL});
    EXPECT_EQ(a.api, nullptr);
    EXPECT_NE(a.detail.find("dlsym(\"mpv_command_async\") failed"), std::string::npos) << a.detail;
    EXPECT_TRUE(logged(a, "MPV   -> file not present at this path"));
    EXPECT_TRUE(logged(a, "MPV All load attempts failed. Last error: dlsym(\"mpv_command_async\")"));
}

TEST(MpvLibrary, TheFirstCompleteLibraryWins) {
    // The partial library and the missing name both fail before the full one is taken, and the
    // detail ends empty, so a later success leaves no earlier error in it.
    const Attempt a = load({FAKE_MPV_PARTIAL, "libmpv-not-installed.so.9", FAKE_MPV_FULL});
    ASSERT_NE(a.api, nullptr) << a.detail;
    EXPECT_TRUE(a.detail.empty());
    EXPECT_NE(a.api->commandAsync, nullptr);
    EXPECT_NE(a.api->wakeup, nullptr);
    EXPECT_TRUE(logged(a, "MPV   -> failed: libmpv-not-installed.so.9"));
}

TEST(MpvLibrary, NothingToLoad) {
    const Attempt a = load({"/nonexistent/lib/libmpv.so.2"});
    EXPECT_EQ(a.api, nullptr);
    EXPECT_EQ(a.detail, "File not found: /nonexistent/lib/libmpv.so.2");
}

TEST(MpvLibrary, TheProgramsOwnCopyComesBeforeTheSystems) {
    EXPECT_EQ(mpvLibraryCandidates("/opt/lirevo"),
              (std::vector<std::string>{"/opt/lirevo/lib/libmpv.so.2", "/opt/lirevo/lib/libmpv.so.1",
                                        "libmpv.so.2", "libmpv.so.1"}));
}

}  // namespace
}  // namespace lirevo::video

/*
 * Tests the Windows process lookup. FindProcess matches a running process by a case-insensitive
 * part of its image name and copies its path into the caller's buffer. getProcessHandle returns a
 * handle to that process. driveFormOfDevicePath rewrites a kernel device path into drive-letter
 * form through a device-to-drive callback. The lookups search for the test executable itself,
 * which is running while the tests run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "speech/process_lookup_windows.h"

namespace lirevo {
namespace {

// Passes each byte to tolower as unsigned char, so a byte with the high bit set never reaches it
// as a negative value.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

TEST(ProcessLookup, FindsThisProcessByPartOfItsImageNameIgnoringCase) {
    char path[MAX_PATH] = {};
    EXPECT_NE(FindProcess("SPEECH_windows_TESTS", path, MAX_PATH), 0);
    EXPECT_NE(lower(path).find("speech_windows_tests.exe"), std::string::npos) << path;

    HANDLE process = getProcessHandle("speech_windows_tests.exe", nullptr, 0);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(GetProcessId(process), GetCurrentProcessId());
    CloseHandle(process);

    // Six bytes hold "xxxxx" and a terminator. With a size of 4, the expected result is three path
    // characters and a terminator at index 3, with index 4 still 'x'.
    char small[6] = "xxxxx";
    EXPECT_NE(FindProcess("speech_windows_tests", small, 4), 0);
    EXPECT_EQ(std::string(small).size(), 3u) << "the path is cut to the buffer and terminated";
    EXPECT_EQ(small[4], 'x');
}

// GetProcAddress on the test executable finds these only if they are exported under exactly these
// names.
TEST(ProcessLookup, BothFunctionsAreExportedByName) {
    HMODULE self = GetModuleHandleW(nullptr);
    EXPECT_NE(GetProcAddress(self, "FindProcess"), nullptr);
    EXPECT_NE(GetProcAddress(self, "getProcessHandle"), nullptr);
}

// A process that is not found leaves the caller's buffer as it was. Empty and null names both give
// a null handle.
TEST(ProcessLookup, AbsentProcessesAreNotFound) {
    char path[8] = "same";
    EXPECT_EQ(FindProcess("no-such-process-3f9a.exe", path, sizeof path), 0);
    EXPECT_STREQ(path, "same");
    EXPECT_EQ(getProcessHandle("", nullptr, 0), nullptr);
    EXPECT_EQ(getProcessHandle(nullptr, nullptr, 0), nullptr);
}

TEST(ProcessLookup, DevicePathsBecomeDrivePaths) {
    // Compares whole device names. The "HarddiskVolume12" and "HarddiskVolume1" cases therefore
    // show that the full device component is what gets looked up, not a prefix of it.
    const auto drives = [](std::string_view device) -> char {
        if (device == "\\Device\\HarddiskVolume2") return 'C';
        if (device == "\\Device\\HarddiskVolume12") return 'E';
        return 0;
    };
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"\\Device\\HarddiskVolume2\\Program Files\\cobra.exe", "C:\\Program Files\\cobra.exe"},
        {"\\Device\\HarddiskVolume12\\x.exe", "E:\\x.exe"},
        {"\\Device\\HarddiskVolume1\\x.exe", "\\Device\\HarddiskVolume1\\x.exe"},  // no drive: unchanged
        {"\\Device\\HarddiskVolume2", "C:"},
        {"C:\\already\\a.exe", "C:\\already\\a.exe"},
        {"\\Device\\Mup\\server\\share\\a.exe", "\\Device\\Mup\\server\\share\\a.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(driveFormOfDevicePath(c.in, drives), c.out);
    }
}

}  // namespace
}  // namespace lirevo

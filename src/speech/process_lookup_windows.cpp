// Process enumeration for FindProcess and getProcessHandle.
#include "speech/process_lookup_windows.h"

#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace lirevo {

namespace {

// Only the ids from one EnumProcesses call into a buffer of this many entries are searched; the
// call is not repeated with a larger buffer.
constexpr DWORD kMaxProcesses = 1024;
constexpr DWORD kFallbackPathBytes = 512;
constexpr std::string_view kVolumeDevicePrefix = "\\Device\\HarddiskVolume";

using QueryFullProcessImageNameAFn = BOOL(WINAPI*)(HANDLE, DWORD, LPSTR, PDWORD);

// Looked up once: older systems lack it, and the fallback then gives a device path.
QueryFullProcessImageNameAFn queryFullImageName() {
    // A function-local static, so the lookup runs once on first use and later calls reuse the
    // stored pointer, which is null where kernel32 lacks the export.
    static const auto fn = reinterpret_cast<QueryFullProcessImageNameAFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameA")));
    return fn;
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != haystack.end();
}

// The drive letter whose DOS device is device ("\Device\HarddiskVolume3"), 0 for none.
char driveOfDevice(std::string_view device) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const char drive[3] = {letter, ':', '\0'};
        char target[MAX_PATH];
        const DWORD n = QueryDosDeviceA(drive, target, MAX_PATH);
        // The string_view stops at the first NUL, so only the first target QueryDosDeviceA lists
        // for the drive is compared, and it must match the device exactly.
        if (n > 0 && device == std::string_view(target)) return letter;
    }
    return 0;
}

void copyOut(const std::string& text, char* out, DWORD size) {
    if (!out || size == 0) return;
    // Cuts to leave room for the terminator: a 10-character path with size 4 copies 3 characters
    // and a NUL.
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    text.copy(out, n);
    out[n] = '\0';
}

// The image path of an open process, as the program reports it; empty when it cannot be read.
std::string imagePath(HANDLE process) {
    if (const auto full = queryFullImageName()) {
        std::vector<char> buffer(32768);
        DWORD size = static_cast<DWORD>(buffer.size());
        // On success size holds the number of characters written, without the terminator.
        if (!full(process, 0, buffer.data(), &size)) return {};
        return std::string(buffer.data(), size);
    }
    char buffer[kFallbackPathBytes];
    // On failure n is 0; the empty view fails the prefix test and comes back empty, so the caller
    // skips the process.
    const DWORD n = GetProcessImageFileNameA(process, buffer, kFallbackPathBytes);
    return driveFormOfDevicePath(std::string_view(buffer, n), driveOfDevice);
}

}  // namespace

std::string driveFormOfDevicePath(std::string_view path, const std::function<char(std::string_view)>& drive) {
    // For "\Device\HarddiskVolume3\x.exe" the prefix is 22 characters, the next backslash is at
    // 23, device is "\Device\HarddiskVolume3", and a drive of 'D' gives "D:\x.exe".
    if (path.substr(0, kVolumeDevicePrefix.size()) != kVolumeDevicePrefix) return std::string(path);
    const std::size_t slash = path.find('\\', kVolumeDevicePrefix.size());
    const std::string_view device = path.substr(0, slash);
    const char letter = drive(device);
    if (!letter) return std::string(path);
    std::string out{letter, ':'};
    // A bare device with no path after it gives just the drive, as "D:".
    if (slash != std::string_view::npos) out += path.substr(slash);
    return out;
}

}  // namespace lirevo

extern "C" HANDLE getProcessHandle(const char* name, char* path, DWORD pathSize) {
    // A null or empty name finds nothing.
    if (!name || !*name) return nullptr;
    std::vector<DWORD> ids(lirevo::kMaxProcesses);
    DWORD bytes = 0;
    if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return nullptr;
    const std::size_t count = bytes / sizeof(DWORD);
    for (std::size_t i = 0; i < count; ++i) {
        // Processes that cannot be opened for limited query are skipped.
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ids[i]);
        if (!process) continue;
        const std::string image = lirevo::imagePath(process);
        if (!image.empty() && lirevo::containsIgnoringCase(image, name)) {
            lirevo::copyOut(image, path, pathSize);
            // The matching handle stays open; the caller owns it.
            return process;
        }
        CloseHandle(process);
    }
    return nullptr;
}

extern "C" BOOL FindProcess(const char* name, char* path, DWORD pathSize) {
    // Only the match matters here, so the handle is closed at once.
    HANDLE process = getProcessHandle(name, path, pathSize);
    if (!process) return FALSE;
    CloseHandle(process);
    return TRUE;
}

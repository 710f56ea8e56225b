#pragma once
// Process lookup by image path, exported by name from the program's executable so that other processes
// (screen-reader scripts) can call it too. Narrow (ANSI) text, as those callers expect.
//
// Thread: any; no state beyond the entry point looked up once in kernel32.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

extern "C" {

// The first running process whose image path contains name, compared ignoring case: an open handle
// (PROCESS_QUERY_LIMITED_INFORMATION) the caller closes, or null. When path is not null and pathSize is
// not 0, path receives the process image path, cut to fit and always terminated.
__declspec(dllexport) HANDLE getProcessHandle(const char* name, char* path, DWORD pathSize);

// Non-zero when such a process runs; path as for getProcessHandle.
__declspec(dllexport) BOOL FindProcess(const char* name, char* path, DWORD pathSize);
}

namespace lirevo {

// Turns a device path ("\Device\HarddiskVolume3\Program Files\x.exe") into a drive path
// ("D:\Program Files\x.exe") using driveOfDevice, which names the drive letter whose device is
// "\Device\HarddiskVolume3" (0 for none). Other paths, and devices without a drive, come back unchanged.
std::string driveFormOfDevicePath(std::string_view path,
                                  const std::function<char(std::string_view)>& driveOfDevice);

}  // namespace lirevo

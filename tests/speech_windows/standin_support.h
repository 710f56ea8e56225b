#pragma once
// Shared by the stand-ins of the screen readers' client libraries and automation objects. A stand-in is
// steered through files in the folder named by LIREVO_STANDIN_DIR (read on every call, so a test can
// change them between calls): a file's presence is a flag, its content a number. Every call is appended
// to "calls.log" in that folder, one line per call, UTF-8.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace standin {

inline std::wstring folder() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"LIREVO_STANDIN_DIR", buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) + L"\\" : std::wstring();
}

inline bool flag(const wchar_t* name) {
    const std::wstring dir = folder();
    return !dir.empty() && GetFileAttributesW((dir + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The number written in the file, or fallback when the file is missing or empty.
inline long number(const wchar_t* name, long fallback) {
    const std::wstring dir = folder();
    if (dir.empty()) return fallback;
    FILE* f = _wfopen((dir + name).c_str(), L"rb");
    if (!f) return fallback;
    char text[32] = {};
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    return n > 0 ? std::strtol(text, nullptr, 10) : fallback;
}

inline std::string utf8(const wchar_t* text) {
    if (!text) return "(null)";
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

inline void record(const std::string& line) {
    const std::wstring dir = folder();
    if (dir.empty()) return;
    FILE* f = _wfopen((dir + L"calls.log").c_str(), L"ab");
    if (!f) return;
    fwrite(line.data(), 1, line.size(), f);
    fputc('\n', f);
    fclose(f);
}

}  // namespace standin

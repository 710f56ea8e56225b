/*
 * Implements the test helpers. resetStandIns sets up a per-process control folder under the temp
 * path and points LIREVO_STANDIN_DIR at it. Flag and number files are written into that folder,
 * and takeCalls reads and clears the journal there. TestWindow makes hidden windows of a chosen
 * class. The automation classes of com_standin.dll are registered for the user, and under Wine
 * also for the machine. resetStandIns must run before the flag, number and journal helpers,
 * because they build their paths from the folder it sets.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "com_standin_ids.h"

namespace lirevo::testing {

namespace {

// Empty until the first resetStandIns; later resets reuse the same folder.
std::filesystem::path g_folder;

// com_standin.dll is looked for beside the running executable.
std::filesystem::path exeFolder() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(std::wstring(buffer, n)).parent_path();
}

// Creates the key if it is missing and writes one REG_SZ value; a null name writes the key's
// default value. The byte count includes the terminating null: "abc" gives (3 + 1) * 2 = 8 bytes.
bool setDefault(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LONG rc = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

// Registration and removal both use this list, so removal covers exactly the roots that were
// written.
std::vector<HKEY> registrationRoots() {
    std::vector<HKEY> roots{HKEY_CURRENT_USER};
    if (runningUnderWine()) roots.push_back(HKEY_LOCAL_MACHINE);
    return roots;
}

// Every message gets default handling.
LRESULT CALLBACK windowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(w, m, wp, lp);
}

}  // namespace

void resetStandIns() {
    if (g_folder.empty()) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        g_folder = std::filesystem::path(temp) / ("lirevo-standins-" + std::to_string(GetCurrentProcessId()));
    }
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
    std::filesystem::create_directories(g_folder, ec);
    ASSERT_FALSE(ec) << ec.message();
    SetEnvironmentVariableW(L"LIREVO_STANDIN_DIR", g_folder.wstring().c_str());
}

// Only the file's existence counts for a flag. Removing a flag that is absent is silent because
// the error goes to ec.
void setFlag(const wchar_t* name, bool on) {
    const auto path = g_folder / name;
    if (on) {
        std::ofstream(path).put('1');
    } else {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
}

void setNumber(const wchar_t* name, long value) {
    std::ofstream(g_folder / name) << value;
}

// The inner scope closes the stream before the file is removed. A missing journal gives an empty
// list, and the next recorded call starts a new file.
std::vector<std::string> takeCalls() {
    const auto path = g_folder / "calls.log";
    std::vector<std::string> lines;
    {
        std::ifstream in(path, std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return lines;
}

// Returns -1 both when the DLL is not loaded and when it lacks the export.
long liveStandInObjects() {
    HMODULE dll = GetModuleHandleW(L"com_standin.dll");
    if (!dll) return -1;
    using Fn = LONG (*)();
    const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, "standin_liveObjects")));
    return fn ? fn() : -1;
}

// Detection rests on an export found only in Wine's ntdll.
bool runningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TestWindow::TestWindow(const wchar_t* windowClass, const wchar_t* title) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = windowClass;
    RegisterClassW(&wc);  // a second registration of the same class fails harmlessly
    // No WS_VISIBLE style, so the window is never shown.
    m_window = CreateWindowExW(0, windowClass, title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                               wc.hInstance, nullptr);
    EXPECT_NE(m_window, nullptr) << "window class " << std::filesystem::path(windowClass).string();
}

TestWindow::~TestWindow() {
    if (m_window) DestroyWindow(m_window);
}

// For each root and class, three values are written: the ProgID's CLSID, the InprocServer32 path
// and the ThreadingModel. Because of ok && ..., nothing more is written after the first failure.
bool registerAutomationStandIns() {
    const std::wstring dll = (exeFolder() / L"com_standin.dll").wstring();
    bool ok = true;
    for (HKEY root : registrationRoots()) {
        for (const auto& c : standin::kAutomationClasses) {
            const std::wstring classes = L"Software\\Classes\\";
            ok = ok && setDefault(root, classes + c.progId + L"\\CLSID", nullptr, c.clsidText);
            const std::wstring server = classes + L"CLSID\\" + c.clsidText + L"\\InprocServer32";
            ok = ok && setDefault(root, server, nullptr, dll);
            ok = ok && setDefault(root, server, L"ThreadingModel", L"Apartment");
        }
    }
    return ok;
}

// Deletes whole trees and ignores errors, so it also clears a partial registration.
void unregisterAutomationStandIns() {
    for (HKEY root : registrationRoots()) {
        for (const auto& c : standin::kAutomationClasses) {
            const std::wstring classes = L"Software\\Classes\\";
            RegDeleteTreeW(root, (classes + c.progId).c_str());
            RegDeleteTreeW(root, (classes + L"CLSID\\" + c.clsidText).c_str());
        }
    }
}

}  // namespace lirevo::testing

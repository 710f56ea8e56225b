// The drivers that speak through a product's client library, loaded at run time: NVDA, System Access,
// Supernova and ZDSR. A library stays loaded from the driver's first use until its unload.
#include <string>
#include <vector>

#include "speech/screen_reader_drivers_windows.h"

namespace lirevo {

namespace {

std::wstring programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

template <typename Fn>
bool resolve(HMODULE library, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return out != nullptr;
}

void freeLibrary(HMODULE& library) {
    if (library) FreeLibrary(library);
    library = nullptr;
}

}  // namespace

// The bare name is looked up in the program's own DLL search path (the program folder, the folders the
// program added, System32) but never in the current directory or PATH: a missing product library must
// not be replaced by one planted there.
HMODULE loadClientLibrary(const std::vector<std::wstring>& names) {
    for (const auto& name : names) {
        if (HMODULE h = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) return h;
    }
    const std::wstring folder = programFolder();
    if (folder.empty()) return nullptr;
    for (const auto& name : names) {
        if (HMODULE h = LoadLibraryW((folder + name).c_str())) return h;
    }
    return nullptr;
}

// ---- NVDA ----

bool NvdaDriver::load() {
    if (m_library) return true;
    m_library = loadClientLibrary(
        {L"nvdaControllerClient.dll", L"nvdaControllerClient64.dll", L"nvdaControllerClient32.dll"});
    if (!m_library) return false;
    if (resolve(m_library, "nvdaController_testIfRunning", m_testIfRunning) &&
        resolve(m_library, "nvdaController_speakText", m_speakText) &&
        resolve(m_library, "nvdaController_cancelSpeech", m_cancelSpeech) &&
        resolve(m_library, "nvdaController_brailleMessage", m_brailleMessage)) {
        return true;
    }
    unload();
    return false;
}

bool NvdaDriver::isAvailable() {
    return load() && m_testIfRunning() == 0;
}

bool NvdaDriver::say(std::string_view text, bool interrupt) {
    if (!load()) return false;
    if (interrupt && m_cancelSpeech() != 0) return false;
    return m_speakText(utf8ToWide(text).c_str()) == 0;
}

bool NvdaDriver::stop() {
    return load() && m_cancelSpeech() == 0;
}

bool NvdaDriver::braille(std::string_view text) {
    return load() && m_brailleMessage(utf8ToWide(text).c_str()) == 0;
}

void NvdaDriver::unload() {
    m_testIfRunning = nullptr;
    m_speakText = nullptr;
    m_cancelSpeech = nullptr;
    m_brailleMessage = nullptr;
    freeLibrary(m_library);
}

// ---- System Access ----

bool SystemAccessDriver::load() {
    if (m_library) return true;
    m_library = loadClientLibrary({L"SAAPI32.DLL"});
    if (!m_library) return false;
    if (resolve(m_library, "SA_IsRunning", m_isRunning) && resolve(m_library, "SA_StopAudio", m_stopAudio) &&
        resolve(m_library, "SA_SayW", m_sayW) && resolve(m_library, "SA_SayA", m_sayA) &&
        resolve(m_library, "SA_BrlShowTextW", m_brailleW) &&
        resolve(m_library, "SA_BrlShowTextA", m_brailleA)) {
        return true;
    }
    unload();
    return false;
}

bool SystemAccessDriver::isAvailable() {
    return load() && m_isRunning() != 0;
}

// A loaded library counts as delivery: the entry points' results are not consulted.
bool SystemAccessDriver::say(std::string_view text, bool) {
    if (!load()) return false;
    m_sayW(utf8ToWide(text).c_str());
    return true;
}

bool SystemAccessDriver::stop() {
    if (!load()) return false;
    m_stopAudio();
    return true;
}

bool SystemAccessDriver::braille(std::string_view text) {
    if (!load()) return false;
    m_brailleW(utf8ToWide(text).c_str());
    return true;
}

void SystemAccessDriver::unload() {
    m_isRunning = nullptr;
    m_stopAudio = nullptr;
    m_sayW = nullptr;
    m_sayA = nullptr;
    m_brailleW = nullptr;
    m_brailleA = nullptr;
    freeLibrary(m_library);
}

// ---- Supernova ----

namespace {
// _DolAccess_GetSystem answers which Dolphin product runs; these three are the screen readers.
bool isDolphinScreenReader(DWORD system) {
    return system == 1 || system == 4 || system == 8;
}
constexpr DWORD kDolphinSpeakCommand = 1;
constexpr DWORD kDolphinStopAction = 141;
}  // namespace

// None of the three entry points is required: each operation checks the one it needs.
bool SupernovaDriver::load() {
    if (m_library) return true;
    m_library = loadClientLibrary({L"dolapi.dll"});
    if (!m_library) return false;
    resolve(m_library, "_DolAccess_GetSystem@0", m_getSystem);
    resolve(m_library, "_DolAccess_Action@4", m_action);
    resolve(m_library, "_DolAccess_Command@12", m_command);
    return true;
}

bool SupernovaDriver::isAvailable() {
    return load() && m_getSystem && isDolphinScreenReader(m_getSystem());
}

bool SupernovaDriver::say(std::string_view text, bool) {
    if (!isAvailable() || !m_command) return false;
    const std::wstring wide = utf8ToWide(text);
    // The size is in bytes and counts the terminating NUL.
    m_command(wide.c_str(), static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)), kDolphinSpeakCommand);
    return true;
}

bool SupernovaDriver::stop() {
    if (!load() || !m_action) return false;
    m_action(kDolphinStopAction);
    return true;
}

bool SupernovaDriver::braille(std::string_view) {
    return true;
}

void SupernovaDriver::unload() {
    m_getSystem = nullptr;
    m_action = nullptr;
    m_command = nullptr;
    freeLibrary(m_library);
}

// ---- ZDSR ----

bool ZdsrDriver::load() {
    if (m_library) return true;
    m_library = loadClientLibrary({L"zdsrapi.dll"});
    if (!m_library) return false;
    InitTts initTts = nullptr;
    if (resolve(m_library, "InitTTS", initTts) && resolve(m_library, "GetSpeakState", m_getSpeakState) &&
        resolve(m_library, "Speak", m_speak) && resolve(m_library, "StopSpeak", m_stopSpeak) &&
        initTts(0, nullptr) == 0) {
        return true;
    }
    unload();
    return false;
}

bool ZdsrDriver::isAvailable() {
    if (!load()) return false;
    const int state = m_getSpeakState();
    return state == 3 || state == 4;
}

bool ZdsrDriver::say(std::string_view text, bool interrupt) {
    return load() && m_speak(utf8ToWide(text).c_str(), interrupt ? TRUE : FALSE) == 0;
}

bool ZdsrDriver::stop() {
    if (!load()) return false;
    m_stopSpeak();
    return true;
}

bool ZdsrDriver::braille(std::string_view) {
    return true;
}

void ZdsrDriver::unload() {
    m_getSpeakState = nullptr;
    m_speak = nullptr;
    m_stopSpeak = nullptr;
    freeLibrary(m_library);
}

}  // namespace lirevo

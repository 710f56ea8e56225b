// The drivers that speak through COM: JAWS, Window-Eyes and Cobra by late binding (by member name),
// ZoomText through its COM class's function table.
// The COM headers need <windows.h> first.
// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on

#include <chrono>
#include <utility>

#include "speech/com_late_binding.h"
#include "speech/com_late_binding_windows.h"
#include "speech/process_lookup_windows.h"
#include "speech/screen_reader_drivers_windows.h"

namespace lirevo {

namespace {

// Nulls the caller's pointer, so tests on it, such as in connect, see the object as gone.
void release(IDispatch*& object) {
    if (object) object->Release();
    object = nullptr;
}

void release(IUnknown*& object) {
    if (object) object->Release();
    object = nullptr;
}

// A steady clock, so the Cobra recheck interval is not disturbed by wall-clock changes.
std::uint64_t steadyMilliseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Calls the method at a function-table position of a COM object whose interface is not declared here.
template <typename... Args>
HRESULT callSlot(IUnknown* object, int slot, Args... args) {
    using Method = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, Args...);
    // The first pointer-sized word of a COM object is its function table. The object is passed as
    // the method's implicit first argument, so Args must match the method's declared parameter
    // types exactly.
    void** table = *reinterpret_cast<void***>(object);
    return reinterpret_cast<Method>(table[slot])(object, args...);
}

// The ZoomText application class and the interface asked of it.
constexpr CLSID kZoomTextClass = {
    0x30BB8BE8, 0x4275, 0x4042, {0x90, 0xDA, 0x5F, 0x96, 0x98, 0x74, 0x4F, 0x19}};
// Used with CLSCTX_LOCAL_SERVER, so the object lives in the already running application's process,
// not in this one.
constexpr IID kZoomTextInterface = {
    0xC954470B, 0x98E8, 0x4214, {0xA0, 0x11, 0xB5, 0x56, 0xDB, 0xDF, 0x26, 0xA6}};

HRESULT createZoomTextApplication(IUnknown** application) {
    return CoCreateInstance(kZoomTextClass, nullptr, CLSCTX_LOCAL_SERVER, kZoomTextInterface,
                            reinterpret_cast<void**>(application));
}

bool cobraProcessRunning() {
    return FindProcess("cobra.exe", nullptr, 0) != 0;
}

}  // namespace

std::wstring utf8ToWide(std::string_view text) {
    // Cuts at the first NUL, so "a\0b" converts as "a". The first call measures the result and the
    // second fills it; a failed measure gives an empty string.
    text = text.substr(0, text.find('\0'));
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

void ensureComInitialized() {
    // COM initialisation is per thread, hence thread_local: each thread calls CoInitialize once,
    // and the result is deliberately not checked.
    thread_local bool initialised = false;
    if (initialised) return;
    // S_FALSE (already initialised by someone else on this thread) is fine too; a different threading
    // model (RPC_E_CHANGED_MODE) still leaves COM usable on this thread.
    CoInitialize(nullptr);
    initialised = true;
}

// ---- JAWS ----

bool JawsDriver::isAvailable() {
    return FindWindowA("JFWUI2", nullptr) != nullptr;
}

bool JawsDriver::connect() {
    if (m_object) return true;
    ensureComInitialized();
    // The class names are tried in order, and the first object created is kept.
    for (const wchar_t* id : {L"FreedomSci.JawsApi", L"JFWApi", L"JFWApi.1"}) {
        if (SUCCEEDED(CreateObject(id, &m_object))) return true;
    }
    return false;
}

bool JawsDriver::say(std::string_view text, bool interrupt) {
    if (!connect()) return false;
    const std::wstring wide = utf8ToWide(text);
    int spoken = 0;
    // "%b" reads the method's boolean result, so a call that succeeds but returns false still
    // counts as not spoken.
    const HRESULT hr = GetValue(L"%b", &spoken, m_object, L".SayString(%S,%b)", {wide.c_str(), interrupt});
    return SUCCEEDED(hr) && spoken != 0;
}

bool JawsDriver::stop() {
    if (!connect()) return false;
    int stopped = 0;
    return SUCCEEDED(GetValue(L"%b", &stopped, m_object, L".StopSpeech()")) && stopped != 0;
}

bool JawsDriver::braille(std::string_view text) {
    if (!connect()) return false;
    // The call text is JAWS script: the escaping keeps the text inside its string.
    const std::wstring call = utf8ToWide(jawsBrailleCall(text));
    int shown = 0;
    return SUCCEEDED(GetValue(L"%b", &shown, m_object, L".RunFunction(%S)", {call.c_str()})) && shown != 0;
}

void JawsDriver::unload() {
    release(m_object);
}

// ---- Window-Eyes ----

bool WindowEyesDriver::isAvailable() {
    return FindWindowA("GWMExternalControl", "External Control") != nullptr;
}

// A failed call drops the object, so the next call connects afresh instead of talking to a dead one.
bool WindowEyesDriver::call(const wchar_t* expression, const wchar_t* text) {
    // The object is created lazily and recreated after a failed call has released it.
    if (!m_object) {
        ensureComInitialized();
        if (FAILED(CreateObject(L"GWSpeak.Speak", &m_object))) return false;
    }
    // A null text calls the method with no argument.
    const HRESULT hr = text ? CallMethod(m_object, expression, {text}) : CallMethod(m_object, expression);
    if (FAILED(hr)) release(m_object);
    return SUCCEEDED(hr);
}

bool WindowEyesDriver::say(std::string_view text, bool) {
    const std::wstring wide = utf8ToWide(text);
    return call(L".SpeakString(%S)", wide.c_str());
}

bool WindowEyesDriver::stop() {
    return call(L".Silence()", nullptr);
}

bool WindowEyesDriver::braille(std::string_view text) {
    const std::wstring wide = utf8ToWide(text);
    return call(L".Display(%S)", wide.c_str());
}

void WindowEyesDriver::unload() {
    release(m_object);
}

// ---- ZoomText ----

ZoomTextDriver::ZoomTextDriver(ZoomTextFactory factory)
    : m_factory(factory ? std::move(factory) : ZoomTextFactory(createZoomTextApplication)) {}

bool ZoomTextDriver::isAvailable() {
    // Losing the window drops both objects, so a restarted application is reached afresh.
    if (!FindWindowW(L"ZXSPEECHWNDCLASS", L"ZoomText Speech Processor")) {
        unload();
        return false;
    }
    if (!m_application) {
        ensureComInitialized();
        if (SUCCEEDED(m_factory(&m_application)) && m_application) {
            // Without the speech object the application object is released too, so the driver
            // reports unavailable.
            if (FAILED(callSlot(m_application, kSpeechObjectSlot, &m_speech)) || !m_speech) unload();
        } else {
            // Whatever the factory wrote on failure is discarded without being released.
            m_application = nullptr;
        }
    }
    return m_application != nullptr;
}

IUnknown* ZoomTextDriver::currentVoice() {
    IUnknown* voice = nullptr;
    // A failure unloads everything, so the next isAvailable builds new objects.
    if (FAILED(callSlot(m_speech, kCurrentVoiceSlot, &voice)) || !voice) {
        release(voice);
        unload();
        return nullptr;
    }
    return voice;
}

bool ZoomTextDriver::say(std::string_view text, bool interrupt) {
    if (!isAvailable()) return false;
    IUnknown* voice = currentVoice();
    if (!voice) return false;
    const std::wstring wide = utf8ToWide(text);
    BSTR spoken = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    bool ok = true;
    // The interrupt flag is raised before speaking and lowered after. If either step fails the
    // driver unloads and returns false regardless of what the speak call returned.
    if (interrupt && FAILED(callSlot(voice, kInterruptSlot, VARIANT_TRUE))) ok = false;
    HRESULT hr = E_FAIL;
    if (ok) {
        hr = callSlot(voice, kSpeakSlot, spoken);
        if (interrupt && FAILED(callSlot(voice, kInterruptSlot, VARIANT_FALSE))) ok = false;
    }
    release(voice);
    SysFreeString(spoken);
    if (!ok) {
        unload();
        return false;
    }
    return SUCCEEDED(hr);
}

bool ZoomTextDriver::stop() {
    if (!isAvailable()) return false;
    IUnknown* voice = currentVoice();
    if (!voice) return false;
    const HRESULT hr = callSlot(voice, kStopSlot);
    release(voice);
    return SUCCEEDED(hr);
}

bool ZoomTextDriver::braille(std::string_view) {
    return true;
}

void ZoomTextDriver::unload() {
    release(m_speech);
    release(m_application);
}

// ---- Cobra ----

CobraDriver::CobraDriver(std::function<bool()> processRunning, DriverClock clock)
    : m_processRunning(processRunning ? std::move(processRunning)
                                      : std::function<bool()>(cobraProcessRunning)),
      m_clock(clock ? std::move(clock) : DriverClock(steadyMilliseconds)) {}

// Walking the process list is slow: the answer is kept for a minute.
bool CobraDriver::isAvailable() {
    const std::uint64_t now = m_clock();
    // m_checked forces the first call to look, whatever the clock reads. After that, the cached
    // answer is reused until the interval has passed.
    if (!m_checked || now - m_lastCheck >= kProcessCheckIntervalMs) {
        m_running = m_processRunning();
        m_lastCheck = now;
        m_checked = true;
    }
    return m_running;
}

bool CobraDriver::connect() {
    if (m_object) return true;
    ensureComInitialized();
    IDispatch* broker = nullptr;
    IDispatch* cobra = nullptr;
    // The broker yields the application object, which yields the one kept. The two intermediates
    // are released whether or not the chain completed.
    if (SUCCEEDED(CreateObject(L"CBR_Broker.cBroker", &broker)) &&
        SUCCEEDED(GetValue(L"%o", &cobra, broker, L".GetCobra()"))) {
        // The HRESULT is ignored; success is judged only by whether m_object was set.
        GetValue(L"%o", &m_object, cobra, L".ProcObj()");
    }
    release(cobra);
    release(broker);
    return m_object != nullptr;
}

// A failed call drops the object, so the next call connects afresh instead of talking to a dead one.
bool CobraDriver::call(const wchar_t* expression, const wchar_t* text) {
    if (!connect()) return false;
    const HRESULT hr = text ? CallMethod(m_object, expression, {text}) : CallMethod(m_object, expression);
    if (FAILED(hr)) release(m_object);
    return SUCCEEDED(hr);
}

bool CobraDriver::say(std::string_view text, bool) {
    const std::wstring wide = utf8ToWide(text);
    return call(L".speechout(%S)", wide.c_str());
}

bool CobraDriver::stop() {
    return call(L".speechStop()", nullptr);
}

bool CobraDriver::braille(std::string_view text) {
    const std::wstring wide = utf8ToWide(text);
    return call(L".brailleout(%S)", wide.c_str());
}

void CobraDriver::unload() {
    release(m_object);
}

}  // namespace lirevo

#pragma once
// The eight Windows screen-reader drivers, in the order makePlatformDrivers lists them. Each reaches its
// product through the product's own published interface: a COM automation object (JAWS, Window-Eyes,
// Cobra), a client library loaded at run time (NVDA, System Access, Supernova, ZDSR) or a COM class
// called through fixed function-table positions (ZoomText). Connections are made on first need and kept
// until unload.
//
// Thread: UI thread only, like ScreenReaderOutput. COM is initialised on that thread before the first
// object is created (ensureComInitialized) and never uninitialised.

// The COM headers need <windows.h> first.
// clang-format off
#include <windows.h>
#include <oaidl.h>
// clang-format on

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "speech/screen_reader_driver.h"

namespace lirevo {

// Milliseconds from any fixed origin; must not go backwards.
using DriverClock = std::function<std::uint64_t()>;

// UTF-8 to UTF-16 for the products; invalid sequences become U+FFFD. Stops at the first NUL, since the
// products take NUL-terminated text.
std::wstring utf8ToWide(std::string_view text);

// CoInitialize on the calling thread, once.
void ensureComInitialized();

// A client library loaded by bare name (the DLL search path) or, failing that, from the program folder.
// Tries the names in order. Null when none loads.
HMODULE loadClientLibrary(const std::vector<std::wstring>& names);

class JawsDriver final : public ScreenReaderDriver {
  public:
    ~JawsDriver() override { unload(); }
    std::string name() const override { return "JAWS"; }
    bool isAvailable() override;
    bool say(std::string_view text, bool interrupt) override;
    bool stop() override;
    bool braille(std::string_view text) override;
    void unload() override;

  private:
    bool connect();
    IDispatch* m_object = nullptr;
};

class WindowEyesDriver final : public ScreenReaderDriver {
  public:
    ~WindowEyesDriver() override { unload(); }
    std::string name() const override { return "Window eyes"; }
    bool isAvailable() override;
    bool say(std::string_view text, bool interrupt) override;
    bool stop() override;
    bool braille(std::string_view text) override;
    void unload() override;

  private:
    bool call(const wchar_t* expression, const wchar_t* text);
    IDispatch* m_object = nullptr;
};

class NvdaDriver final : public ScreenReaderDriver {
  public:
    ~NvdaDriver() override { unload(); }
    std::string name() const override { return "NVDA"; }
    bool isAvailable() override;
    bool say(std::string_view text, bool interrupt) override;
    bool stop() override;
    bool braille(std::string_view text) override;
    void unload() override;

  private:
    bool load();
    using NoArg = unsigned long(__stdcall*)();
    using TextArg = unsigned long(__stdcall*)(const wchar_t*);
    HMODULE m_library = nullptr;
    NoArg m_testIfRunning = nullptr;
    TextArg m_speakText = nullptr;
    NoArg m_cancelSpeech = nullptr;
    TextArg m_brailleMessage = nullptr;
};

class SystemAccessDriver final : public ScreenReaderDriver {
  public:
    ~SystemAccessDriver() override { unload(); }
    std::string name() const override { return "System access"; }
    bool isAvailable() override;
    bool say(std::string_view text, bool interrupt) override;
    bool stop() override;
    bool braille(std::string_view text) override;
    void unload() override;

  private:
    bool load();
    using NoArg = BOOL(__stdcall*)();
    using WideArg = BOOL(__stdcall*)(const wchar_t*);
    using NarrowArg = BOOL(__stdcall*)(const char*);
    HMODULE m_library = nullptr;
    NoArg m_isRunning = nullptr;
    NoArg m_stopAudio = nullptr;
    WideArg m_sayW = nullptr;
    NarrowArg m_sayA = nullptr;
    WideArg m_brailleW = nullptr;
    NarrowArg m_brailleA = nullptr;
};

class SupernovaDriver final : public ScreenReaderDriver {
  public:
    ~SupernovaDriver() override { unload(); }
    std::string name() const override { return "Supernova"; }
    bool isAvailable() override;
    bool say(std::string_view text, bool interrupt) override;
    bool stop() override;
    bool braille(std::string_view text) override;
    void unload() override;

  private:
    bool load();
    using GetSystem = DWORD(__stdcall*)();
    using Action = DWORD(__stdcall*)(DWORD action);
    using Command = DWORD(__stdcall*)(const wchar_t* text, DWORD bytes, DWORD command);
    HMODULE m_library = nullptr;
    GetSystem m_getSystem = nullptr;
    Action m_action = nullptr;
    Command m_command = nullptr;
};

// ZoomText's application object is created through this; the default asks COM for the product's class
// as a local server. Tests hand in an object of their own with the same function table.
using ZoomTextFactory = std::function<HRESULT(IUnknown** application)>;

class ZoomTextDriver final : public ScreenReaderDriver {
  public:
    explicit ZoomTextDriver(ZoomTextFactory factory = {});
    ~ZoomTextDriver() override { unload(); }
    std::string name() const override { return "ZoomText"; }
    bool isAvailable() override;
    bool say(std::string_view text, bool interrupt) override;
    bool stop() override;
    bool braille(std::string_view text) override;
    void unload() override;

    // Function-table positions, counted from 0 with the three IUnknown methods included.
    static constexpr int kSpeechObjectSlot = 21;  // application: get the speech object
    static constexpr int kCurrentVoiceSlot = 7;   // speech: get the current voice
    static constexpr int kInterruptSlot = 29;     // voice: put the interrupt property (VARIANT_BOOL)
    static constexpr int kSpeakSlot = 30;         // voice: speak a BSTR
    static constexpr int kStopSlot = 31;          // voice: stop

  private:
    IUnknown* currentVoice();
    ZoomTextFactory m_factory;
    IUnknown* m_application = nullptr;
    IUnknown* m_speech = nullptr;
};

class ZdsrDriver final : public ScreenReaderDriver {
  public:
    ~ZdsrDriver() override { unload(); }
    std::string name() const override { return "ZDSR"; }
    bool isAvailable() override;
    bool say(std::string_view text, bool interrupt) override;
    bool stop() override;
    bool braille(std::string_view text) override;
    void unload() override;

  private:
    bool load();
    using InitTts = int(__stdcall*)(int type, const wchar_t* channel);
    using GetSpeakState = int(__stdcall*)();
    using Speak = int(__stdcall*)(const wchar_t* text, BOOL interrupt);
    using StopSpeak = void(__stdcall*)();
    HMODULE m_library = nullptr;
    GetSpeakState m_getSpeakState = nullptr;
    Speak m_speak = nullptr;
    StopSpeak m_stopSpeak = nullptr;
};

class CobraDriver final : public ScreenReaderDriver {
  public:
    static constexpr std::uint64_t kProcessCheckIntervalMs = 60000;

    // processRunning: empty asks FindProcess for "cobra.exe"; clock: empty selects the steady clock.
    explicit CobraDriver(std::function<bool()> processRunning = {}, DriverClock clock = {});
    ~CobraDriver() override { unload(); }
    std::string name() const override { return "Cobra"; }
    bool isAvailable() override;
    bool say(std::string_view text, bool interrupt) override;
    bool stop() override;
    bool braille(std::string_view text) override;
    void unload() override;

  private:
    bool connect();
    bool call(const wchar_t* expression, const wchar_t* text);
    std::function<bool()> m_processRunning;
    DriverClock m_clock;
    bool m_checked = false;
    bool m_running = false;
    std::uint64_t m_lastCheck = 0;
    IDispatch* m_object = nullptr;
};

}  // namespace lirevo

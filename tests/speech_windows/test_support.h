#pragma once
// Helpers for the Windows speech tests: the stand-ins' control folder and call journal, windows of a
// given class, and the registration of the automation stand-ins.

#include <windows.h>

#include <string>
#include <vector>

namespace lirevo::testing {

// Fresh, empty control folder for the stand-ins (LIREVO_STANDIN_DIR points at it).
void resetStandIns();

// A flag file of the stand-ins present (on) or absent (off).
void setFlag(const wchar_t* name, bool on);
// A number file of the stand-ins.
void setNumber(const wchar_t* name, long value);

// The calls the stand-ins recorded since the last take, in order; the journal starts empty again.
std::vector<std::string> takeCalls();

// The automation stand-ins' objects still alive (for leak checks); -1 when the DLL is not loaded.
long liveStandInObjects();

// True when running under Wine.
bool runningUnderWine();

// A hidden top-level window of the class, with the title, for as long as the object lives.
class TestWindow {
  public:
    TestWindow(const wchar_t* windowClass, const wchar_t* title);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

  private:
    HWND m_window = nullptr;
};

// Registers the automation stand-ins of com_standin.dll under their programmatic identifiers: in the
// user's classes, and under Wine also in the machine's (Wine 8 does not merge the user's classes into
// HKEY_CLASSES_ROOT). Returns false when a key could not be written.
bool registerAutomationStandIns();
void unregisterAutomationStandIns();

}  // namespace lirevo::testing

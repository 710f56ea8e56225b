// Stand-in for NVDA's controller client. Flags: "nvda-running" (else every call fails as NVDA's client
// does when NVDA is not running), "nvda-cancel-fails".
#include "standin_support.h"

namespace {
constexpr unsigned long kNotRunning = 1717;  // RPC_S_UNKNOWN_IF
bool running() {
    return standin::flag(L"nvda-running");
}
}  // namespace

extern "C" {

__declspec(dllexport) unsigned long __stdcall nvdaController_testIfRunning() {
    standin::record("nvda.testIfRunning");
    return running() ? 0 : kNotRunning;
}

__declspec(dllexport) unsigned long __stdcall nvdaController_speakText(const wchar_t* text) {
    standin::record("nvda.speakText:" + standin::utf8(text));
    return running() ? 0 : kNotRunning;
}

__declspec(dllexport) unsigned long __stdcall nvdaController_cancelSpeech() {
    standin::record("nvda.cancelSpeech");
    return running() && !standin::flag(L"nvda-cancel-fails") ? 0 : kNotRunning;
}

__declspec(dllexport) unsigned long __stdcall nvdaController_brailleMessage(const wchar_t* text) {
    standin::record("nvda.brailleMessage:" + standin::utf8(text));
    return running() ? 0 : kNotRunning;
}
}

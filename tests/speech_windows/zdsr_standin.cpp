// Stand-in for ZDSR's zdsrapi.dll. Number file: "zdsr-state" (GetSpeakState's answer; 0 when missing).
// Flag: "zdsr-init-fails".
#include <string>

#include "standin_support.h"

extern "C" {

// Records only whether a channel was passed, not its text. Returns 1 while "zdsr-init-fails"
// exists, otherwise 0.
__declspec(dllexport) int __stdcall InitTTS(int type, const wchar_t* channel) {
    standin::record("zdsr.InitTTS:" + std::to_string(type) + "|" + (channel ? "channel" : "null"));
    return standin::flag(L"zdsr-init-fails") ? 1 : 0;
}

__declspec(dllexport) int __stdcall GetSpeakState() {
    standin::record("zdsr.GetSpeakState");
    return static_cast<int>(standin::number(L"zdsr-state", 0));
}

// interrupt is recorded as an integer; for example "zdsr.Speak:hi|1".
__declspec(dllexport) int __stdcall Speak(const wchar_t* text, BOOL interrupt) {
    standin::record("zdsr.Speak:" + standin::utf8(text) + "|" + std::to_string(interrupt));
    return 0;
}

// Only journals the call; there is no result to steer.
__declspec(dllexport) void __stdcall StopSpeak() {
    standin::record("zdsr.StopSpeak");
}
}

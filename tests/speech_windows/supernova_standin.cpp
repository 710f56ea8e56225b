// Stand-in for Dolphin's dolapi.dll, exporting the decorated names the 32-bit library has. Number file:
// "dolphin-system" (what _DolAccess_GetSystem answers; 0 when missing).
#include <string>

#include "standin_support.h"

extern "C" {

__declspec(dllexport) DWORD __stdcall dolGetSystem() __asm__("_DolAccess_GetSystem@0");
__declspec(dllexport) DWORD __stdcall dolAction(DWORD action) __asm__("_DolAccess_Action@4");
__declspec(dllexport) DWORD
    __stdcall dolCommand(const wchar_t* text, DWORD bytes, DWORD command) __asm__("_DolAccess_Command@12");

DWORD __stdcall dolGetSystem() {
    standin::record("dolphin.GetSystem");
    return static_cast<DWORD>(standin::number(L"dolphin-system", 0));
}

DWORD __stdcall dolAction(DWORD action) {
    standin::record("dolphin.Action:" + std::to_string(action));
    return 0;
}

DWORD __stdcall dolCommand(const wchar_t* text, DWORD bytes, DWORD command) {
    standin::record("dolphin.Command:" + standin::utf8(text) + "|" + std::to_string(bytes) + "|" +
                    std::to_string(command));
    return 0;
}
}

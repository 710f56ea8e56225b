// Stand-in for System Access's SAAPI32.DLL. Flag: "sa-running".
#include "standin_support.h"

extern "C" {

// The only export here that reads a flag. Its answer follows whether "sa-running" exists at the
// time of each call.
__declspec(dllexport) BOOL __stdcall SA_IsRunning() {
    standin::record("sa.IsRunning");
    return standin::flag(L"sa-running");
}

__declspec(dllexport) BOOL __stdcall SA_StopAudio() {
    standin::record("sa.StopAudio");
    return TRUE;
}

// The wide and narrow speech and braille exports all report success whatever the flags say. The
// journal line's prefix is what shows which variant was called.
__declspec(dllexport) BOOL __stdcall SA_SayW(const wchar_t* text) {
    standin::record("sa.SayW:" + standin::utf8(text));
    return TRUE;
}

__declspec(dllexport) BOOL __stdcall SA_SayA(const char* text) {
    standin::record(std::string("sa.SayA:") + text);
    return TRUE;
}

__declspec(dllexport) BOOL __stdcall SA_BrlShowTextW(const wchar_t* text) {
    standin::record("sa.BrlShowTextW:" + standin::utf8(text));
    return TRUE;
}

__declspec(dllexport) BOOL __stdcall SA_BrlShowTextA(const char* text) {
    standin::record(std::string("sa.BrlShowTextA:") + text);
    return TRUE;
}
}

#pragma once
// Class identifiers of the automation stand-ins in com_standin.dll, shared with the tests that register
// them. Made up for the tests; the programmatic identifiers are the products' own.

#include <windows.h>

namespace standin {

struct AutomationClass {
    CLSID clsid;
    const wchar_t* clsidText;
    const wchar_t* progId;
};

inline const AutomationClass kAutomationClasses[] = {
    {{0x6a3f1c10, 0x5e7b, 0x4c1e, {0x9e, 0x10, 0, 0, 0, 0, 0xa0, 0x01}},
     L"{6A3F1C10-5E7B-4C1E-9E10-00000000A001}",
     L"FreedomSci.JawsApi"},
    {{0x6a3f1c10, 0x5e7b, 0x4c1e, {0x9e, 0x10, 0, 0, 0, 0, 0xa0, 0x02}},
     L"{6A3F1C10-5E7B-4C1E-9E10-00000000A002}",
     L"GWSpeak.Speak"},
    {{0x6a3f1c10, 0x5e7b, 0x4c1e, {0x9e, 0x10, 0, 0, 0, 0, 0xa0, 0x03}},
     L"{6A3F1C10-5E7B-4C1E-9E10-00000000A003}",
     L"CBR_Broker.cBroker"},
    {{0x6a3f1c10, 0x5e7b, 0x4c1e, {0x9e, 0x10, 0, 0, 0, 0, 0xa0, 0x04}},
     L"{6A3F1C10-5E7B-4C1E-9E10-00000000A004}",
     L"Lirevo.TestProbe"},
};

}  // namespace standin

// In-process automation stand-ins answering the JAWS, Window-Eyes and Cobra members by name, and a probe
// object for the late-binding tests. Every invocation is recorded (standin_support.h) as
// "<object>.<member>(<arguments in member order>)", property puts as "<object>.<member>=(...)".
// Flags: "jaws-refuses" (SayString answers false), "windoweyes-fails" (every member fails as a server
// that went away), "cobra-nothing" (GetCobra returns no object).
// The COM headers need <windows.h> first.
// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "com_standin_ids.h"
#include "standin_support.h"

namespace {

// Count of Automation objects built and not yet destroyed. The constructor raises it, the final
// Release lowers it, and standin_liveObjects reads it for the leak checks.
LONG g_liveObjects = 0;

// Renders one VARIANT as "<type>:<value>" for the call log. BOOL prints the raw VARIANT_BOOL, so
// true shows as "BOOL:-1". Any type not listed falls back to its number, so a VT_I2 argument gives
// "VT:2".
std::string describe(const VARIANT& v) {
    char buffer[64];
    switch (v.vt) {
        case VT_EMPTY:
            return "EMPTY";
        case VT_BSTR:
            return "BSTR:" + standin::utf8(v.bstrVal);
        case VT_BOOL:
            return "BOOL:" + std::to_string(v.boolVal);
        case VT_I4:
            return "I4:" + std::to_string(v.lVal);
        case VT_UI4:
            return "UI4:" + std::to_string(v.ulVal);
        case VT_I8:
            return "I8:" + std::to_string(v.llVal);
        case VT_R8:
            std::snprintf(buffer, sizeof buffer, "R8:%g", v.dblVal);
            return buffer;
        case VT_DATE:
            std::snprintf(buffer, sizeof buffer, "DATE:%.5f", v.date);
            return buffer;
        case VT_DISPATCH:
            return v.pdispVal ? "DISPATCH" : "DISPATCH:null";
        case VT_UNKNOWN:
            return v.punkVal ? "UNKNOWN" : "UNKNOWN:null";
        case VT_ERROR:
            std::snprintf(buffer, sizeof buffer, "ERROR:%08lX", static_cast<unsigned long>(v.scode));
            return buffer;
        default:
            return "VT:" + std::to_string(v.vt);
    }
}

// Arguments in member order (IDispatch hands them over last first).
std::string describeArguments(const DISPPARAMS* params) {
    // The post-decrement in the condition counts an unsigned index from cArgs-1 down to 0 without
    // wrapping. For two arguments it visits rgvarg[1] and then rgvarg[0]. With no arguments the
    // result is empty, which records as "()".
    std::string out;
    for (UINT i = params->cArgs; i-- > 0;) {
        if (!out.empty()) out += ",";
        out += describe(params->rgvarg[i]);
    }
    return out;
}

// Declared early because each Handler takes the Automation itself, so a handler such as the
// probe's Value can reach its public value field.
class Automation;
using Handler =
    std::function<HRESULT(Automation& self, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info)>;

// One dispatch member. Its position in the member vector plus one is its DISPID, so the first
// member is 1.
struct Member {
    const wchar_t* name;
    Handler handler;
};

// An IDispatch with no type information. Names resolve to DISPIDs by position, and Invoke records
// every call before it runs the member's handler.
class Automation final : public IDispatch {
  public:
    // The count starts at 1, so whoever calls new owns one reference. VariantInit lets Release
    // clear value even if nothing was ever put into it.
    Automation(std::string label, std::vector<Member> members)
        : m_label(std::move(label)), m_members(std::move(members)) {
        InterlockedIncrement(&g_liveObjects);
        VariantInit(&value);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    // The final release clears value before the object is deleted, so an object stored in a
    // probe's Value is released too. The live count drops with it.
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&m_refs);
        if (n == 0) {
            VariantClear(&value);
            InterlockedDecrement(&g_liveObjects);
            delete this;
        }
        return static_cast<ULONG>(n);
    }
    // Reporting zero type infos tells late-binding callers to use GetIDsOfNames, which is why
    // GetTypeInfo can refuse.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Each name resolves on its own and case-insensitively, so "echo" on the probe gets DISPID 2.
    // Unknown names stay DISPID_UNKNOWN and make the whole call return DISP_E_UNKNOWNNAME, while
    // the known names still receive their ids. The inner loop does not stop at a match, so a
    // duplicate member name resolves to its last position.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        HRESULT hr = S_OK;
        for (UINT n = 0; n < count; ++n) {
            ids[n] = DISPID_UNKNOWN;
            for (std::size_t i = 0; i < m_members.size(); ++i) {
                if (_wcsicmp(names[n], m_members[i].name) == 0) ids[n] = static_cast<DISPID>(i + 1);
            }
            if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* info, UINT*) override {
        // Valid ids run from 1 to the member count. DISPID_VALUE (0) and negative ids therefore
        // answer DISP_E_MEMBERNOTFOUND.
        if (id < 1 || static_cast<std::size_t>(id) > m_members.size()) return DISP_E_MEMBERNOTFOUND;
        const Member& m = m_members[static_cast<std::size_t>(id - 1)];
        const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
        // A put or putref must carry exactly one named argument, DISPID_PROPERTYPUT. Only then can
        // the Value handler treat one named argument as "this is a put".
        if (put && (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)) {
            return DISP_E_PARAMNOTOPTIONAL;
        }
        std::string name = standin::utf8(m.name);
        // Puts get "=" appended and putrefs "=&". Putting I4 5 on the probe's Value therefore
        // records "probe.Value=(I4:5)".
        if (flags & DISPATCH_PROPERTYPUTREF)
            name += "=&";
        else if (put)
            name += "=";
        standin::record(m_label + "." + name + "(" + describeArguments(params) + ")");
        // The flag name is built from the label, so "windoweyes" checks "windoweyes-fails". The
        // check runs after the call is recorded, so a failed call still shows in the log. The
        // label is widened byte by byte.
        if (standin::flag((std::wstring(m_label.begin(), m_label.end()) + L"-fails").c_str())) {
            return RPC_E_DISCONNECTED;
        }
        // Handlers always get a result slot. When the caller passed none, the scratch slot is
        // cleared afterwards, which releases any object a handler returned into it.
        VARIANT scratch;
        VariantInit(&scratch);
        const HRESULT hr = m.handler(*this, params, result ? result : &scratch, info);
        VariantClear(&scratch);
        return hr;
    }

    // Public so the probe's Value handler can read and write it through the Automation it is
    // given.
    VARIANT value;  // the probe's "Value" property

  private:
    std::string m_label;
    std::vector<Member> m_members;
    LONG m_refs = 1;
};

// Overwrites result without clearing it first, so the slot must be empty on entry. Invoke's
// scratch slot and fresh caller VARIANTs satisfy this.
HRESULT returnBool(VARIANT* result, bool value) {
    result->vt = VT_BOOL;
    result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// No AddRef here. The reference count of 1 set at construction becomes the caller's reference.
HRESULT returnObject(VARIANT* result, IDispatch* object) {
    result->vt = VT_DISPATCH;
    result->pdispVal = object;  // the new object's one reference passes to the caller
    return S_OK;
}

// Leaves result untouched, so a caller that passed an empty VARIANT gets VT_EMPTY back with S_OK.
HRESULT nothing(Automation&, DISPPARAMS*, VARIANT*, EXCEPINFO*) {
    return S_OK;
}

IDispatch* makeJaws() {
    return new Automation("jaws", {
                                      {L"SayString",
                                       [](Automation&, DISPPARAMS* p, VARIANT* r, EXCEPINFO*) {
                                           // A call with the wrong number of arguments fails with
                                           // DISP_E_BADPARAMCOUNT. A correct one answers true
                                           // unless the "jaws-refuses" flag is set; a refusal
                                           // still returns S_OK with a false result.
                                           if (p->cArgs != 2) return DISP_E_BADPARAMCOUNT;
                                           return returnBool(r, !standin::flag(L"jaws-refuses"));
                                       }},
                                      {L"StopSpeech", [](Automation&, DISPPARAMS*, VARIANT* r,
                                                         EXCEPINFO*) { return returnBool(r, true); }},
                                      {L"RunFunction",
                                       [](Automation&, DISPPARAMS* p, VARIANT* r, EXCEPINFO*) {
                                           if (p->cArgs != 1) return DISP_E_BADPARAMCOUNT;
                                           return returnBool(r, true);
                                       }},
                                  });
}

// Every member succeeds without producing a result. Failures come only from the "-fails" check in
// Invoke.
IDispatch* makeWindowEyes() {
    return new Automation("windoweyes",
                          {{L"SpeakString", nothing}, {L"Silence", nothing}, {L"Display", nothing}});
}

IDispatch* makeCobraProc() {
    return new Automation("cobraproc",
                          {{L"speechout", nothing}, {L"speechStop", nothing}, {L"brailleout", nothing}});
}

// Each ProcObj call builds a new cobraproc object, and the caller owns it.
IDispatch* makeCobra() {
    return new Automation("cobra",
                          {
                              {L"ProcObj", [](Automation&, DISPPARAMS*, VARIANT* r,
                                              EXCEPINFO*) { return returnObject(r, makeCobraProc()); }},
                          });
}

IDispatch* makeBroker() {
    return new Automation("broker", {
                                        {L"GetCobra",
                                         [](Automation&, DISPPARAMS*, VARIANT* r, EXCEPINFO*) {
                                             // With the flag set, GetCobra succeeds but leaves the
                                             // result empty, so the caller gets no object.
                                             if (standin::flag(L"cobra-nothing")) return S_OK;
                                             return returnObject(r, makeCobra());
                                         }},
                                    });
}

IDispatch* makeProbe() {
    return new Automation("probe", {
                                       {L"Describe",
                                        [](Automation&, DISPPARAMS* p, VARIANT* r, EXCEPINFO*) {
                                            // Returns the same argument text that Invoke recorded,
                                            // as a BSTR. Each UTF-8 byte becomes its own wide
                                            // character.
                                            const std::string text = describeArguments(p);
                                            const std::wstring wide(text.begin(), text.end());
                                            r->vt = VT_BSTR;
                                            r->bstrVal = SysAllocString(wide.c_str());
                                            return S_OK;
                                        }},
                                       {L"Echo",
                                        [](Automation&, DISPPARAMS* p, VARIANT* r, EXCEPINFO*) {
                                            if (p->cArgs != 1) return DISP_E_BADPARAMCOUNT;
                                            // VariantCopy makes a deep copy: a BSTR is duplicated
                                            // and an interface pointer gets its own reference. The
                                            // echoed value therefore outlives the caller's
                                            // argument.
                                            return VariantCopy(r, &p->rgvarg[0]);
                                        }},
                                       {L"Value",
                                        [](Automation& self, DISPPARAMS* p, VARIANT* r, EXCEPINFO*) {
                                            // Invoke only lets one named argument through for a
                                            // put, so this branch stores the new value. rgvarg[0]
                                            // is that value. A get returns a copy of value
                                            // instead.
                                            if (p->cNamedArgs == 1)
                                                return VariantCopy(&self.value, &p->rgvarg[0]);
                                            return VariantCopy(r, &self.value);
                                        }},
                                       {L"Child", [](Automation&, DISPPARAMS*, VARIANT* r,
                                                     EXCEPINFO*) { return returnObject(r, makeProbe()); }},
                                       {L"Nothing", nothing},
                                       {L"Fail",
                                        [](Automation&, DISPPARAMS*, VARIANT*, EXCEPINFO* info) {
                                            // The exception details are filled in only when the
                                            // caller supplied an EXCEPINFO. DISP_E_EXCEPTION tells
                                            // the caller to read them.
                                            if (info) {
                                                info->wCode = 1001;
                                                info->bstrDescription =
                                                    SysAllocString(L"The probe was told to fail");
                                                info->bstrSource = SysAllocString(L"Lirevo.TestProbe");
                                            }
                                            return DISP_E_EXCEPTION;
                                        }},
                                   });
}

// Class factory wrapping one creator function. DllGetClassObject hands it out for one class
// identifier.
class Factory final : public IClassFactory {
  public:
    explicit Factory(IDispatch* (*make)()) : m_make(make) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Static lifetime: the four factories live as long as the DLL.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // The new object starts at one reference. QueryInterface adds the caller's reference, and
    // Release then drops the creation reference. On success the caller holds the only reference;
    // if the interface is refused, the object is destroyed.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IDispatch* object = m_make();
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  private:
    IDispatch* (*m_make)();
};

// The order must match kAutomationClasses, because DllGetClassObject uses the same index into both
// arrays.
Factory g_factories[] = {Factory(makeJaws), Factory(makeWindowEyes), Factory(makeBroker), Factory(makeProbe)};

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    for (std::size_t i = 0; i < std::size(standin::kAutomationClasses); ++i) {
        // Linear search over the class table. A match hands out the factory at the same index
        // through its QueryInterface.
        if (clsid == standin::kAutomationClasses[i].clsid) return g_factories[i].QueryInterface(iid, out);
    }
    *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Stays loaded, so the live-object count below keeps meaning something between tests.
__declspec(dllexport) HRESULT __stdcall DllCanUnloadNow() {
    return S_FALSE;
}

// Objects of this DLL not yet released, for leak checks.
__declspec(dllexport) LONG standin_liveObjects() {
    return g_liveObjects;
}

// A probe object made directly, for tests that need one without the registry.
__declspec(dllexport) IDispatch* standin_makeProbe() {
    // The probe comes with its single reference, and the caller must Release it.
    return makeProbe();
}
}

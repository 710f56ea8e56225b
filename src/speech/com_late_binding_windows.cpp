// IDispatch side of the late-binding layer: name lookup, argument packing, result conversion and the
// per-thread error record.
#include "speech/com_late_binding_windows.h"

#include <oleauto.h>

#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace lirevo {

namespace {

// Days from the OLE date origin (30 December 1899) to 1 January 1970.
constexpr double kUnixEpochAsDate = 25569.0;
constexpr double kSecondsPerDay = 86400.0;

// A null pointer becomes an empty view; the reinterpretation relies on wchar_t being 16 bits, as
// on Windows.
std::u16string_view asU16(const wchar_t* s) {
    return s ? std::u16string_view(reinterpret_cast<const char16_t*>(s)) : std::u16string_view();
}

// nesting counts the CallScope objects alive on this thread; record is what lastComError copies
// out.
struct ThreadErrorState {
    int nesting = 0;
    ComErrorRecord record;
};

// Allocated on first use by each thread; nothing else in the layer is shared.
thread_local ThreadErrorState t_errors;

// Keeps the member cut to kMaxRecordedMemberLength units, so a 200-unit name keeps 63. For
// DISP_E_EXCEPTION it also copies the object's description, source and help file before the caller
// frees them.
void recordFailure(HRESULT hr, std::u16string_view member, const EXCEPINFO* info = nullptr) {
    ComErrorRecord& r = t_errors.record;
    if (r.hr != 0) return;  // the first failure of the top-level call is the one that explains it
    r.hr = hr;
    r.member.assign(member.substr(0, kMaxRecordedMemberLength));
    if (info) {
        r.description = asU16(info->bstrDescription);
        r.source = asU16(info->bstrSource);
        r.helpFile = asU16(info->bstrHelpFile);
    }
}

// Brackets every public function: counts nesting, starts a fresh record for a top-level call, and
// completes it with the function and expression when the top-level call fails.
class CallScope {
  public:
    CallScope(const char* function, const wchar_t* expression)
        : m_function(function), m_expression(expression) {
        // Only the outermost call clears the record, so failures an inner call records stay until
        // the outer call finishes.
        if (t_errors.nesting++ == 0) t_errors.record = ComErrorRecord{};
    }
    ~CallScope() {
        // Inner scopes leave the record for the outermost scope to finish.
        if (--t_errors.nesting > 0) return;
        ComErrorRecord& r = t_errors.record;
        // A successful top-level call wipes the record, including anything an inner call left, so
        // lastComError then reports hr 0.
        if (!FAILED(m_result)) {
            r = ComErrorRecord{};
            return;
        }
        // A failure recorded earlier in the call, for example by invokeSegment, takes precedence
        // over the final code.
        if (r.hr == 0) r.hr = m_result;
        r.function = m_function;
        r.expression = asU16(m_expression);
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    // Every return of a public function goes through done; that is how the destructor learns the
    // outcome, since m_result stays S_OK otherwise.
    HRESULT done(HRESULT hr, std::u16string_view member = {}) {
        m_result = hr;
        if (FAILED(hr)) recordFailure(hr, member);
        return hr;
    }

  private:
    const char* m_function;
    const wchar_t* m_expression;
    HRESULT m_result = S_OK;
};

// Whether a value of this kind can feed the specifier. It has to agree with the union member
// ArgumentPack::add reads, because add trusts this check. Missing carries no value, so it fits
// nothing.
bool valueFits(ComSpecifier specifier, ComValue::Kind kind) {
    using K = ComValue::Kind;
    switch (specifier) {
        case ComSpecifier::WideText:
            return kind == K::WideText;
        case ComSpecifier::NarrowText:
        case ComSpecifier::CharModeText:
            return kind == K::NarrowText;
        case ComSpecifier::Bstr:
            return kind == K::Bstr;
        case ComSpecifier::Bool:
        case ComSpecifier::Int:
            return kind == K::Int;
        case ComSpecifier::UInt:
            // An int is accepted for %u and reinterpreted by add.
            return kind == K::UInt || kind == K::Int;
        case ComSpecifier::Double:
            return kind == K::Double;
        case ComSpecifier::Pointer:
            return kind == K::Pointer;
        case ComSpecifier::Dispatch:
            return kind == K::Dispatch;
        case ComSpecifier::Unknown:
            // An IDispatch* is accepted where an IUnknown* is asked for, since add passes it as
            // the unknown pointer.
            return kind == K::Unknown || kind == K::Dispatch;
        case ComSpecifier::Variant:
            return kind == K::Variant;
        case ComSpecifier::Date:
            return kind == K::Date;
        case ComSpecifier::TimeT:
            return kind == K::TimeT;
        case ComSpecifier::SystemTime:
            return kind == K::SystemTime;
        case ComSpecifier::FileTime:
            return kind == K::FileTime;
        case ComSpecifier::Missing:
            return false;
    }
    return false;
}

// Pairs each result specifier with the ComOutput kind that deliver casts target to. A mismatch is
// refused before any member is invoked, because deliver writes through that cast.
bool outputFits(ComSpecifier specifier, ComOutput::Kind kind) {
    using K = ComOutput::Kind;
    switch (specifier) {
        case ComSpecifier::Bool:
        case ComSpecifier::Int:
            return kind == K::Int;
        case ComSpecifier::UInt:
            return kind == K::UInt;
        case ComSpecifier::Double:
        case ComSpecifier::Date:
            return kind == K::Double;
        case ComSpecifier::Dispatch:
            return kind == K::Dispatch;
        case ComSpecifier::Unknown:
            return kind == K::Unknown;
        case ComSpecifier::WideText:
        case ComSpecifier::Bstr:
            return kind == K::Bstr;
        case ComSpecifier::NarrowText:
        case ComSpecifier::CharModeText:
            return kind == K::Narrow;
        case ComSpecifier::TimeT:
        case ComSpecifier::Pointer:
            // Both %t and %p write a long long.
            return kind == K::Int64;
        case ComSpecifier::SystemTime:
            return kind == K::SystemTime;
        case ComSpecifier::FileTime:
            return kind == K::FileTime;
        case ComSpecifier::Variant:
            return kind == K::Variant;
        case ComSpecifier::Missing:
            return false;
    }
    return false;
}

// The VARIANT type deliver coerces a result to before reading it; VT_EMPTY means no coercion.
VARTYPE resultType(ComSpecifier specifier) {
    switch (specifier) {
        case ComSpecifier::Bool:
            return VT_BOOL;
        case ComSpecifier::Int:
            return VT_I4;
        case ComSpecifier::UInt:
            return VT_UI4;
        case ComSpecifier::Double:
            return VT_R8;
        case ComSpecifier::Dispatch:
            return VT_DISPATCH;
        case ComSpecifier::Unknown:
            return VT_UNKNOWN;
        case ComSpecifier::WideText:
        case ComSpecifier::NarrowText:
        case ComSpecifier::CharModeText:
        case ComSpecifier::Bstr:
            return VT_BSTR;
        case ComSpecifier::Date:
        case ComSpecifier::TimeT:
        case ComSpecifier::SystemTime:
        case ComSpecifier::FileTime:
            return VT_DATE;
        case ComSpecifier::Pointer:
            return VT_I8;
        case ComSpecifier::Variant:
        case ComSpecifier::Missing:
            // %v hands the result over unconverted, and Missing never reaches deliver because
            // parseComResultSpecifier refuses it.
            return VT_EMPTY;
    }
    return VT_EMPTY;
}

// Converts ANSI text with the system code page. The first call measures the text including the
// terminator, so "abc" gives n = 4 and a BSTR of length 3, whose allocation still has room for the
// terminator written by the second call. Null text becomes an empty BSTR; a failed measurement
// returns null, which add reports as E_OUTOFMEMORY.
BSTR narrowToBstr(const char* text) {
    if (!text) return SysAllocString(L"");
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return nullptr;
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n - 1));
    if (b) MultiByteToWideChar(CP_ACP, 0, text, -1, b, n);
    return b;
}

// The arguments of one segment, in the reversed order IDispatch expects; owns the BSTRs it made.
class ArgumentPack {
  public:
    ~ArgumentPack() {
        for (BSTR b : m_owned) SysFreeString(b);
    }

    // Builds one VARIANT from value, which has already passed valueFits (Missing passes null).
    // Each BSTR made here is owned by the pack and freed in its destructor. The Bstr, Dispatch,
    // Unknown and Variant cases put the caller's data in unchanged, take no reference and free
    // nothing.
    HRESULT add(ComSpecifier specifier, const ComValue* value) {
        VARIANT v;
        VariantInit(&v);
        switch (specifier) {
            case ComSpecifier::WideText:
                v.vt = VT_BSTR;
                v.bstrVal = SysAllocString(value->wide ? value->wide : L"");
                if (!v.bstrVal) return E_OUTOFMEMORY;
                m_owned.push_back(v.bstrVal);
                break;
            case ComSpecifier::NarrowText:
            case ComSpecifier::CharModeText:
                v.vt = VT_BSTR;
                v.bstrVal = narrowToBstr(value->narrow);
                if (!v.bstrVal) return E_OUTOFMEMORY;
                m_owned.push_back(v.bstrVal);
                break;
            case ComSpecifier::Bstr:
                v.vt = VT_BSTR;
                v.bstrVal = value->bstr;
                break;
            case ComSpecifier::Bool:
                v.vt = VT_BOOL;
                v.boolVal = value->i ? VARIANT_TRUE : VARIANT_FALSE;
                break;
            case ComSpecifier::Int:
                v.vt = VT_I4;
                v.lVal = value->i;
                break;
            case ComSpecifier::UInt:
                v.vt = VT_UI4;
                // Example: an int -1 given for %u arrives as 4294967295.
                v.ulVal = value->kind == ComValue::Kind::Int ? static_cast<ULONG>(value->i) : value->u;
                break;
            case ComSpecifier::Double:
                v.vt = VT_R8;
                v.dblVal = value->d;
                break;
            case ComSpecifier::Pointer:
                v.vt = VT_I8;
                // The pointer travels as a 64-bit integer, sign-extended through INT_PTR on 32-bit
                // builds.
                v.llVal = static_cast<LONGLONG>(reinterpret_cast<INT_PTR>(value->p));
                break;
            case ComSpecifier::Dispatch:
                v.vt = VT_DISPATCH;
                v.pdispVal = value->dispatch;
                break;
            case ComSpecifier::Unknown:
                v.vt = VT_UNKNOWN;
                v.punkVal = value->kind == ComValue::Kind::Dispatch ? value->dispatch : value->unknown;
                break;
            case ComSpecifier::Variant:
                if (!value->variant) return E_INVALIDARG;
                v = *value->variant;
                break;
            case ComSpecifier::Date:
                v.vt = VT_DATE;
                v.date = value->d;
                break;
            case ComSpecifier::TimeT:
                if (!value->timeT) return E_INVALIDARG;
                v.vt = VT_DATE;
                // OLE dates count days from 30 December 1899: a time_t of 86400, one day after
                // 1970, gives 25569 + 1 = 25570.
                v.date = kUnixEpochAsDate + static_cast<double>(*value->timeT) / kSecondsPerDay;
                break;
            case ComSpecifier::SystemTime: {
                if (!value->systemTime) return E_INVALIDARG;
                // A copy is taken because SystemTimeToVariantTime takes a non-const pointer.
                SYSTEMTIME st = *value->systemTime;
                v.vt = VT_DATE;
                if (!SystemTimeToVariantTime(&st, &v.date)) return E_INVALIDARG;
                break;
            }
            case ComSpecifier::FileTime: {
                SYSTEMTIME st;
                if (!value->fileTime || !FileTimeToSystemTime(value->fileTime, &st)) return E_INVALIDARG;
                v.vt = VT_DATE;
                if (!SystemTimeToVariantTime(&st, &v.date)) return E_INVALIDARG;
                break;
            }
            case ComSpecifier::Missing:
                v.vt = VT_ERROR;
                // The IDispatch convention for an omitted optional argument.
                v.scode = DISP_E_PARAMNOTFOUND;
                break;
        }
        // Inserting at the front reverses the order: for "M(%d,%S)" the array ends as [S, d], with
        // the last argument first, as IDispatch expects.
        m_args.insert(m_args.begin(), v);
        return S_OK;
    }

    // Null when there are no arguments. The destructor frees only the owned BSTRs, not the
    // VARIANTs.
    VARIANT* data() { return m_args.empty() ? nullptr : m_args.data(); }
    UINT size() const { return static_cast<UINT>(m_args.size()); }

  private:
    std::vector<VARIANT> m_args;
    std::vector<BSTR> m_owned;
};

// Looks up and invokes one segment on object; consumes its values from values[next...].
HRESULT invokeSegment(IDispatch* object, const ComSegment& segment,
                      const std::vector<const ComValue*>& values, std::size_t& next, WORD flags,
                      VARIANT* result) {
    ArgumentPack pack;
    for (ComSpecifier specifier : segment.arguments) {
        // Missing takes no value, so next advances only for real values. The count and type checks
        // in invoke keep values[next] in range.
        const ComValue* value = specifier == ComSpecifier::Missing ? nullptr : values[next++];
        const HRESULT hr = pack.add(specifier, value);
        if (FAILED(hr)) {
            recordFailure(hr, segment.name);
            return hr;
        }
    }
    // Converted unit by unit from char16_t to wchar_t; parsing has already limited the name to
    // ASCII letters, digits and "_".
    std::wstring name(segment.name.begin(), segment.name.end());
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) {
        recordFailure(hr, segment.name);
        return hr;
    }
    // A property put must name its value as the DISPID_PROPERTYPUT named argument. That value is
    // rgvarg[0], the last argument written, which is why the last value is the one assigned.
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{pack.data(), nullptr, pack.size(), 0};
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    EXCEPINFO info{};
    UINT argError = 0;
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &info, &argError);
    // Some objects fill EXCEPINFO only on request; running the callback lets the description and
    // source reach the record.
    if (hr == DISP_E_EXCEPTION && info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    if (FAILED(hr)) recordFailure(hr, segment.name, hr == DISP_E_EXCEPTION ? &info : nullptr);
    // The strings are freed only after recordFailure has copied them; SysFreeString ignores null,
    // so fields never set are passed through.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return hr;
}

// Converts result to the form the result specifier asks for and writes it to output; the VARIANT is
// consumed either way.
HRESULT deliver(ComSpecifier specifier, VARIANT& result, const ComOutput& output) {
    // Object results that came back empty or null fail with E_NOINTERFACE instead of writing a
    // null pointer.
    const VARTYPE wanted = resultType(specifier);
    if ((specifier == ComSpecifier::Dispatch || specifier == ComSpecifier::Unknown) &&
        (result.vt == VT_EMPTY || result.vt == VT_NULL)) {
        VariantClear(&result);
        return E_NOINTERFACE;
    }
    // Coerces in place, so a VT_I4 result asked for as %e becomes VT_R8 first; a failed conversion
    // clears the VARIANT and returns the conversion error.
    if (wanted != VT_EMPTY && result.vt != wanted) {
        const HRESULT hr = VariantChangeType(&result, &result, VARIANT_LOCALBOOL, wanted);
        if (FAILED(hr)) {
            VariantClear(&result);
            return hr;
        }
    }
    switch (specifier) {
        // VT_BOOL stores true as VARIANT_TRUE, so the int receives -1 for true and 0 for false.
        case ComSpecifier::Bool:
            *static_cast<int*>(output.target) = result.boolVal;
            break;
        case ComSpecifier::Int:
            *static_cast<int*>(output.target) = result.lVal;
            break;
        case ComSpecifier::UInt:
            *static_cast<unsigned*>(output.target) = result.ulVal;
            break;
        case ComSpecifier::Double:
            *static_cast<double*>(output.target) = result.dblVal;
            break;
        case ComSpecifier::Date:
            *static_cast<double*>(output.target) = result.date;
            break;
        case ComSpecifier::Pointer:
            *static_cast<long long*>(output.target) = result.llVal;
            break;
        case ComSpecifier::Dispatch:
            // Ownership of the pointer passes to the output, so the VARIANT is not cleared on this
            // path.
            if (!result.pdispVal) return E_NOINTERFACE;
            *static_cast<IDispatch**>(output.target) = result.pdispVal;  // the reference passes to the caller
            return S_OK;
        case ComSpecifier::Unknown:
            if (!result.punkVal) return E_NOINTERFACE;
            *static_cast<IUnknown**>(output.target) = result.punkVal;
            return S_OK;
        case ComSpecifier::WideText:
        case ComSpecifier::Bstr:
            *static_cast<BSTR*>(output.target) = result.bstrVal;
            return S_OK;
        case ComSpecifier::NarrowText:
        case ComSpecifier::CharModeText: {
            std::string text;
            // SysStringLen excludes the terminator and gives 0 for a null BSTR. With an explicit
            // length, the converted bytes carry no terminator into the std::string.
            const UINT len = SysStringLen(result.bstrVal);
            if (len > 0) {
                const int n = WideCharToMultiByte(CP_ACP, 0, result.bstrVal, static_cast<int>(len), nullptr,
                                                  0, nullptr, nullptr);
                text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
                if (n > 0) {
                    WideCharToMultiByte(CP_ACP, 0, result.bstrVal, static_cast<int>(len), text.data(), n,
                                        nullptr, nullptr);
                }
            }
            *static_cast<std::string*>(output.target) = std::move(text);
            break;
        }
        case ComSpecifier::TimeT:
            *static_cast<long long*>(output.target) =
                std::llround((result.date - kUnixEpochAsDate) * kSecondsPerDay);
            break;
        case ComSpecifier::SystemTime:
            // Dates the system conversions cannot represent are reported as DISP_E_OVERFLOW.
            if (!VariantTimeToSystemTime(result.date, static_cast<SYSTEMTIME*>(output.target))) {
                return DISP_E_OVERFLOW;
            }
            break;
        case ComSpecifier::FileTime: {
            SYSTEMTIME st;
            if (!VariantTimeToSystemTime(result.date, &st) ||
                !SystemTimeToFileTime(&st, static_cast<FILETIME*>(output.target))) {
                return DISP_E_OVERFLOW;
            }
            break;
        }
        case ComSpecifier::Variant:
            *static_cast<VARIANT*>(output.target) = result;
            return S_OK;
        case ComSpecifier::Missing:
            break;
    }
    // Reached by the cases that copied a plain value out; the VARIANT is released here.
    VariantClear(&result);
    return S_OK;
}

// Shared body of the four calling functions. It checks the result specifier, output, object,
// expression and every value before invoking anything. It then walks the segments, each
// intermediate one yielding the object for the next, and invokes the last one with flags. current
// always holds one reference of its own.
HRESULT invoke(const char* function, WORD flags, const wchar_t* resultSpec, const ComOutput* output,
               IDispatch* object, const wchar_t* expression, ComValues values) {
    CallScope scope(function, expression);
    std::optional<ComSpecifier> specifier;
    if (output) {
        specifier = parseComResultSpecifier(asU16(resultSpec));
        if (!specifier || !outputFits(*specifier, output->kind) || !output->target)
            return scope.done(E_INVALIDARG);
        // Once the output is known to fit, an object output is cleared, so it stays null after any
        // later failure.
        if (output->kind == ComOutput::Kind::Dispatch) *static_cast<IDispatch**>(output->target) = nullptr;
        if (output->kind == ComOutput::Kind::Unknown) *static_cast<IUnknown**>(output->target) = nullptr;
    }
    if (!object || !expression) return scope.done(E_INVALIDARG);

    // Everything is checked before the first member is invoked.
    const ComExpression parsed = parseComExpression(asU16(expression));
    if (!parsed.ok()) return scope.done(E_INVALIDARG);
    std::vector<const ComValue*> list;
    for (const ComValue& v : values) list.push_back(&v);
    // The value count must match exactly: "%S,%m,%d" needs two values, and a missing or extra
    // value fails here.
    if (list.size() != parsed.valueCount()) return scope.done(E_INVALIDARG);
    std::size_t at = 0;
    // Types are checked across all segments up front, so no member runs in a call that a bad value
    // would fail.
    for (const ComSegment& segment : parsed.segments) {
        for (ComSpecifier s : segment.arguments) {
            if (s == ComSpecifier::Missing) continue;
            if (!valueFits(s, list[at++]->kind)) return scope.done(E_INVALIDARG, segment.name);
        }
    }

    IDispatch* current = object;
    // This AddRef balances the Release after each step, so the caller's reference is left as it
    // was.
    current->AddRef();
    std::size_t next = 0;
    HRESULT hr = S_OK;
    for (std::size_t i = 0; i + 1 < parsed.segments.size(); ++i) {
        const ComSegment& segment = parsed.segments[i];
        VARIANT step;
        VariantInit(&step);
        hr = invokeSegment(current, segment, list, next, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &step);
        IDispatch* child = nullptr;
        if (SUCCEEDED(hr)) {
            // Anything other than an object, empty or null is coerced to an object. An empty or
            // null value, or a null pointer, means the path cannot go on.
            if (step.vt != VT_DISPATCH && step.vt != VT_EMPTY && step.vt != VT_NULL) {
                hr = VariantChangeType(&step, &step, 0, VT_DISPATCH);
            }
            if (SUCCEEDED(hr)) {
                if (step.vt == VT_DISPATCH && step.pdispVal) {
                    child = step.pdispVal;
                    child->AddRef();
                } else {
                    hr = E_NOINTERFACE;
                }
            }
            // invokeSegment records its own failures; this adds only a conversion failure, and
            // recordFailure keeps whichever came first.
            if (FAILED(hr)) recordFailure(hr, segment.name);
        }
        VariantClear(&step);
        // The parent is released before hr is checked. On failure current is null and the function
        // returns, so no Release runs on it.
        current->Release();
        current = child;
        if (FAILED(hr)) return scope.done(hr);
    }

    const ComSegment& last = parsed.segments.back();
    VARIANT result;
    VariantInit(&result);
    // When no result is wanted, Invoke gets a null result pointer.
    hr = invokeSegment(current, last, list, next, flags, specifier ? &result : nullptr);
    current->Release();
    // deliver consumes result; on failure or when no result is wanted, it is cleared here instead.
    if (SUCCEEDED(hr) && specifier)
        hr = deliver(*specifier, result, *output);
    else
        VariantClear(&result);
    // The last segment's name becomes the member for a deliver failure, unless an earlier record
    // already took precedence.
    return scope.done(hr, last.name);
}

}  // namespace

HRESULT CreateObject(const wchar_t* identifier, IDispatch** object) {
    CallScope scope("CreateObject", identifier);
    const std::u16string_view id = asU16(identifier);
    if (!object) return scope.done(E_POINTER, id);
    *object = nullptr;
    if (id.empty()) return scope.done(E_INVALIDARG, id);
    CLSID clsid;
    HRESULT hr =
        id.front() == u'{' ? CLSIDFromString(identifier, &clsid) : CLSIDFromProgID(identifier, &clsid);
    if (FAILED(hr)) return scope.done(hr, id);
    IClassFactory* factory = nullptr;
    // Both in-process and local servers are accepted; the factory is released once the instance
    // has been asked for.
    hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                          reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return scope.done(hr, id);
    hr = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(object));
    factory->Release();
    // A success without a pointer becomes E_NOINTERFACE, so *object is non-null on every success.
    if (SUCCEEDED(hr) && !*object) hr = E_NOINTERFACE;
    return scope.done(hr, id);
}

HRESULT CallMethod(IDispatch* object, const wchar_t* expression, ComValues values) {
    // No result specifier and no output, so Invoke receives no result VARIANT.
    return invoke("CallMethod", DISPATCH_METHOD, nullptr, nullptr, object, expression, values);
}

HRESULT GetValue(const wchar_t* resultSpec, ComOutput output, IDispatch* object, const wchar_t* expression,
                 ComValues values) {
    return invoke("GetValue", DISPATCH_METHOD | DISPATCH_PROPERTYGET, resultSpec, &output, object, expression,
                  values);
}

HRESULT PutValue(IDispatch* object, const wchar_t* expression, ComValues values) {
    // The put flag makes invokeSegment add DISPID_PROPERTYPUT as the named argument.
    return invoke("PutValue", DISPATCH_PROPERTYPUT, nullptr, nullptr, object, expression, values);
}

HRESULT PutRef(IDispatch* object, const wchar_t* expression, ComValues values) {
    // Same as PutValue, but with put-by-reference, which invokeSegment also treats as a put.
    return invoke("PutRef", DISPATCH_PROPERTYPUTREF, nullptr, nullptr, object, expression, values);
}

ComErrorRecord lastComError() {
    // Returns a copy, so later calls on this thread do not change what the caller holds.
    return t_errors.record;
}

}  // namespace lirevo

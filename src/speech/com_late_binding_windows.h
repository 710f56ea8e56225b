#pragma once
// Late-bound calls on COM automation objects: create an object from its programmatic identifier and call
// its members by name, the member and its arguments written as one expression (com_late_binding.h) such
// as L".SayString(%S,%b)", the values following it.
//
// Values are typed: each is turned into a ComValue, and a value whose type does not match its specifier
// (or a missing value, or one too many) fails the call with E_INVALIDARG before anything is invoked,
// where a printf-style list would read garbage. Accepted types per specifier:
//   %S const wchar_t*   %s %T const char* (ANSI)   %B ComBstr   %b %d int or bool   %u unsigned
//   %e double   %p const void*   %o IDispatch*   %O IUnknown*   %v const VARIANT*   %D ComDate
//   %t const time_t*   %W const SYSTEMTIME*   %f const FILETIME*   %m (no value)
// GetValue's output is typed the same way:
//   %b %d int*   %u unsigned*   %e %D double*   %o IDispatch**   %O IUnknown**   %S %B BSTR* (the caller
//   frees it)   %s %T std::string* (ANSI)   %t %p long long*   %W SYSTEMTIME*   %f FILETIME*
//   %v VARIANT* (the caller clears it)
//
// Every function returns an HRESULT and records the first failure of a top-level call in this thread's
// error record (lastComError). Failures are never shown to the user.
//
// Thread: objects are used only on the thread that created them (the UI thread); the error record and
// the nesting counter are per thread.

// The COM headers need <windows.h> first.
// clang-format off
#include <windows.h>
#include <oaidl.h>
// clang-format on

#include <ctime>
#include <initializer_list>
#include <string>

#include "speech/com_late_binding.h"

namespace lirevo {

struct ComBstr {
    BSTR value;
};
struct ComDate {
    DATE value;
};

// One argument value with the type it came as.
struct ComValue {
    enum class Kind {
        WideText,
        NarrowText,
        Bstr,
        Int,
        UInt,
        Double,
        Pointer,
        Dispatch,
        Unknown,
        Variant,
        Date,
        TimeT,
        SystemTime,
        FileTime
    };
    Kind kind;
    union {
        const wchar_t* wide;
        const char* narrow;
        BSTR bstr;
        int i;
        unsigned u;
        double d;
        const void* p;
        IDispatch* dispatch;
        IUnknown* unknown;
        const VARIANT* variant;
        const time_t* timeT;
        const SYSTEMTIME* systemTime;
        const FILETIME* fileTime;
    };

    ComValue(const wchar_t* v) : kind(Kind::WideText), wide(v) {}
    ComValue(const char* v) : kind(Kind::NarrowText), narrow(v) {}
    ComValue(ComBstr v) : kind(Kind::Bstr), bstr(v.value) {}
    ComValue(int v) : kind(Kind::Int), i(v) {}
    ComValue(bool v) : kind(Kind::Int), i(v ? 1 : 0) {}
    ComValue(unsigned v) : kind(Kind::UInt), u(v) {}
    ComValue(double v) : kind(Kind::Double), d(v) {}
    ComValue(const void* v) : kind(Kind::Pointer), p(v) {}
    ComValue(IDispatch* v) : kind(Kind::Dispatch), dispatch(v) {}
    ComValue(IUnknown* v) : kind(Kind::Unknown), unknown(v) {}
    ComValue(const VARIANT* v) : kind(Kind::Variant), variant(v) {}
    ComValue(VARIANT* v) : kind(Kind::Variant), variant(v) {}
    ComValue(ComDate v) : kind(Kind::Date), d(v.value) {}
    ComValue(const time_t* v) : kind(Kind::TimeT), timeT(v) {}
    ComValue(const SYSTEMTIME* v) : kind(Kind::SystemTime), systemTime(v) {}
    ComValue(const FILETIME* v) : kind(Kind::FileTime), fileTime(v) {}
};

// Where GetValue writes its result, with the type it points to.
struct ComOutput {
    enum class Kind {
        Int,
        UInt,
        Double,
        Dispatch,
        Unknown,
        Bstr,
        Narrow,
        Int64,
        SystemTime,
        FileTime,
        Variant
    };
    Kind kind;
    void* target;

    ComOutput(int* p) : kind(Kind::Int), target(p) {}
    ComOutput(unsigned* p) : kind(Kind::UInt), target(p) {}
    ComOutput(double* p) : kind(Kind::Double), target(p) {}
    ComOutput(IDispatch** p) : kind(Kind::Dispatch), target(p) {}
    ComOutput(IUnknown** p) : kind(Kind::Unknown), target(p) {}
    ComOutput(BSTR* p) : kind(Kind::Bstr), target(p) {}
    ComOutput(std::string* p) : kind(Kind::Narrow), target(p) {}
    ComOutput(long long* p) : kind(Kind::Int64), target(p) {}
    ComOutput(SYSTEMTIME* p) : kind(Kind::SystemTime), target(p) {}
    ComOutput(FILETIME* p) : kind(Kind::FileTime), target(p) {}
    ComOutput(VARIANT* p) : kind(Kind::Variant), target(p) {}
};

using ComValues = std::initializer_list<ComValue>;

// identifier: a programmatic identifier, or a class identifier in braces ("{...}"). The caller owns the
// returned reference; *object is null on failure.
HRESULT CreateObject(const wchar_t* identifier, IDispatch** object);

// Invokes the final member as a method; any result is discarded.
HRESULT CallMethod(IDispatch* object, const wchar_t* expression, ComValues values = {});

// Invokes the final member as a method or property get and converts the result as resultSpec asks.
// output is written only on success (an object output is set to null first).
HRESULT GetValue(const wchar_t* resultSpec, ComOutput output, IDispatch* object, const wchar_t* expression,
                 ComValues values = {});

// Property put and put-by-reference; the last value is the one assigned.
HRESULT PutValue(IDispatch* object, const wchar_t* expression, ComValues values);
HRESULT PutRef(IDispatch* object, const wchar_t* expression, ComValues values);

// The error record of this thread's last failing top-level call; hr 0 when the last one succeeded.
ComErrorRecord lastComError();

}  // namespace lirevo

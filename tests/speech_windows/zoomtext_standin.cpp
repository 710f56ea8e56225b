/*
 * Builds fake COM objects by hand. The first word of each object points at one of three shared
 * 32-slot function tables. A caller that calls through a table position reaches a free function
 * here, with the object as its first argument. Every object made adds one to journal->live, and
 * release takes it back when the count reaches zero. All objects made from one journal write to
 * it, so the journal must outlive them.
 */
#include "zoomtext_standin.h"

#include <array>

namespace lirevo::testing {

namespace {

constexpr int kSlots = 32;

// Each object is a pointer to a function table followed by its state, as a COM object is laid out.
struct FakeObject {
    // Must stay the first member, because callers read the function table from the object's start.
    void** table;
    LONG refs;
    ZoomTextJournal* journal;
    int kind;  // 0 application, 1 speech, 2 voice
};

FakeObject* self(IUnknown* p) {
    return reinterpret_cast<FakeObject*>(p);
}

// Hands out the same object for any interface id and counts a reference; no interface is refused.
HRESULT STDMETHODCALLTYPE queryInterface(IUnknown* p, REFIID, void** out) {
    *out = p;
    ++self(p)->refs;
    return S_OK;
}
ULONG STDMETHODCALLTYPE addRef(IUnknown* p) {
    return static_cast<ULONG>(++self(p)->refs);
}
// On the last release, the live count drops and the object is freed.
ULONG STDMETHODCALLTYPE release(IUnknown* p) {
    FakeObject* o = self(p);
    const LONG n = --o->refs;
    if (n == 0) {
        --o->journal->live;
        delete o;
    }
    return static_cast<ULONG>(n);
}
HRESULT STDMETHODCALLTYPE notImplemented(IUnknown*) {
    return E_NOTIMPL;
}

IUnknown* make(ZoomTextJournal* journal, int kind);

// With noSpeech set, this writes null and returns E_FAIL; the call is journaled either way.
HRESULT STDMETHODCALLTYPE getSpeech(IUnknown* p, IUnknown** out) {
    self(p)->journal->calls.push_back("app.speech");
    *out = self(p)->journal->noSpeech ? nullptr : make(self(p)->journal, 1);
    return *out ? S_OK : E_FAIL;
}

// Each call makes a new voice object whose single reference belongs to the caller.
HRESULT STDMETHODCALLTYPE getVoice(IUnknown* p, IUnknown** out) {
    self(p)->journal->calls.push_back("speech.voice");
    *out = make(self(p)->journal, 2);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE putInterrupt(IUnknown* p, VARIANT_BOOL on) {
    self(p)->journal->calls.push_back("voice.interrupt:" + std::to_string(on));
    // failingSlot is read from the journal, so the chosen failure applies to every voice made from
    // that journal.
    return self(p)->journal->failingSlot == 29 ? E_FAIL : S_OK;
}

// Converts the BSTR to UTF-8 for the journal line. When the conversion reports no length, the line
// carries empty text.
HRESULT STDMETHODCALLTYPE speak(IUnknown* p, BSTR text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), n, nullptr, nullptr);
    self(p)->journal->calls.push_back("voice.speak:" + utf8);
    return self(p)->journal->failingSlot == 30 ? E_FAIL : S_OK;
}

HRESULT STDMETHODCALLTYPE stop(IUnknown* p) {
    self(p)->journal->calls.push_back("voice.stop");
    return self(p)->journal->failingSlot == 31 ? E_FAIL : S_OK;
}

// Every slot starts as notImplemented. Slots 0 to 2 then get the IUnknown functions, and the given
// kind gets its own slots.
std::array<void*, kSlots> table(int kind) {
    std::array<void*, kSlots> t;
    t.fill(reinterpret_cast<void*>(notImplemented));
    t[0] = reinterpret_cast<void*>(queryInterface);
    t[1] = reinterpret_cast<void*>(addRef);
    t[2] = reinterpret_cast<void*>(release);
    if (kind == 0) t[21] = reinterpret_cast<void*>(getSpeech);
    if (kind == 1) t[7] = reinterpret_cast<void*>(getVoice);
    if (kind == 2) {
        t[29] = reinterpret_cast<void*>(putInterrupt);
        t[30] = reinterpret_cast<void*>(speak);
        t[31] = reinterpret_cast<void*>(stop);
    }
    return t;
}

// Built once during static initialisation; every object of a kind shares its kind's table.
std::array<std::array<void*, kSlots>, 3> g_tables = {table(0), table(1), table(2)};

// Starts with one reference. kind indexes g_tables, so only 0, 1 and 2 are valid.
IUnknown* make(ZoomTextJournal* journal, int kind) {
    ++journal->live;
    return reinterpret_cast<IUnknown*>(
        new FakeObject{g_tables[static_cast<std::size_t>(kind)].data(), 1, journal, kind});
}

}  // namespace

// The caller owns the one reference and must release it for live to return to zero.
IUnknown* makeZoomTextApplication(ZoomTextJournal* journal) {
    return make(journal, 0);
}

}  // namespace lirevo::testing

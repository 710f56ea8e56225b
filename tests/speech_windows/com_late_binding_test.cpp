#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "speech/com_late_binding_windows.h"
#include "test_support.h"

namespace lirevo {
namespace {

using testing::takeCalls;
using Calls = std::vector<std::string>;

// Truncates each UTF-16 unit to a char, which is enough for the ASCII names and messages compared
// here.
std::string narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

class ComLateBinding : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::resetStandIns();
        ASSERT_EQ(CreateObject(L"Lirevo.TestProbe", &m_probe), S_OK);
        takeCalls();
    }
    void TearDown() override {
        if (m_probe) m_probe->Release();
        // This check runs after every test body, so a missing Release anywhere fails here.
        EXPECT_EQ(testing::liveStandInObjects(), 0) << "an automation object was leaked";
    }

    IDispatch* m_probe = nullptr;
};

TEST_F(ComLateBinding, SayStringPassesTheTextFirstAndTrueSecond) {
    IDispatch* jaws = nullptr;
    ASSERT_EQ(CreateObject(L"FreedomSci.JawsApi", &jaws), S_OK);
    int result = 0;
    // %b true goes out and comes back as -1, all bits set.
    EXPECT_EQ(GetValue(L"%b", &result, jaws, L".SayString(%S,%b)", {L"Track 3", 1}), S_OK);
    EXPECT_EQ(result, -1);  // VARIANT_TRUE, sign-extended
    EXPECT_EQ(takeCalls(), (Calls{"jaws.SayString(BSTR:Track 3,BOOL:-1)"}));
    // Shows that the leading dot and any blank after a comma are optional.
    EXPECT_EQ(CallMethod(jaws, L"SayString(%S, %b)", {L"x", false}), S_OK);
    EXPECT_EQ(takeCalls(), (Calls{"jaws.SayString(BSTR:x,BOOL:0)"}));
    jaws->Release();
}

TEST_F(ComLateBinding, CreateObjectTakesAProgIdOrAClassIdInBraces) {
    IDispatch* object = nullptr;
    // A class id in braces is accepted in place of a ProgID.
    EXPECT_EQ(CreateObject(L"{6A3F1C10-5E7B-4C1E-9E10-00000000A004}", &object), S_OK);
    ASSERT_NE(object, nullptr);
    object->Release();
    // The out pointer is seeded with a non-null value to prove that a failure sets it to null.
    object = reinterpret_cast<IDispatch*>(1);
    EXPECT_TRUE(FAILED(CreateObject(L"No.Such.Program", &object)));
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(lastComError().function, "CreateObject");
    // Text in braces that is not a valid class id returns CO_E_CLASSSTRING.
    EXPECT_EQ(CreateObject(L"{not a class id}", &object), CO_E_CLASSSTRING);
}

TEST_F(ComLateBinding, UnknownMemberFailsAndInvokesNothing) {
    int result = 7;
    // Name lookup fails before any invoke, so result keeps 7 and nothing is logged. The error
    // record still names the member, the function and the whole expression.
    EXPECT_EQ(GetValue(L"%d", &result, m_probe, L".NoSuchMember(%d)", {1}), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(takeCalls().empty());
    const ComErrorRecord e = lastComError();
    EXPECT_EQ(e.hr, DISP_E_UNKNOWNNAME);
    EXPECT_EQ(narrow(e.member), "NoSuchMember");
    EXPECT_EQ(e.function, "GetValue");
    EXPECT_EQ(narrow(e.expression), ".NoSuchMember(%d)");
}

TEST_F(ComLateBinding, ObjectResultOfNothingFailsWithNoInterface) {
    // With the cobra-nothing flag set, GetCobra is expected to yield no object. An object result
    // of nothing gives E_NOINTERFACE both as the final result and when a later segment needs that
    // object.
    testing::setFlag(L"cobra-nothing", true);
    IDispatch* broker = nullptr;
    ASSERT_EQ(CreateObject(L"CBR_Broker.cBroker", &broker), S_OK);
    IDispatch* cobra = nullptr;
    EXPECT_EQ(GetValue(L"%o", &cobra, broker, L".GetCobra()"), E_NOINTERFACE);
    EXPECT_EQ(cobra, nullptr);
    // The same through an intermediate segment.
    EXPECT_EQ(CallMethod(broker, L".GetCobra().ProcObj()"), E_NOINTERFACE);
    EXPECT_EQ(narrow(lastComError().member), "GetCobra");
    broker->Release();
}

// Every case runs while the array is built. All must return E_INVALIDARG and leave takeCalls
// empty, which shows that count, length, name, specifier, value count, value type, output type and
// null object are all checked before anything is invoked.
TEST_F(ComLateBinding, MalformedCallsFailBeforeAnythingIsInvoked) {
    std::u16string many = u"Describe(";
    // %m takes no value but still counts toward the 25-per-segment limit, so 26 of them fail.
    for (int i = 0; i < 26; ++i) many += u"%m";
    const std::wstring tooMany(many.begin(), many.end());
    const std::wstring tooManyLater = L"Child()." + tooMany;
    // A dot plus kMaxExpressionLength letters is one character over the limit.
    const std::wstring tooLong = L"." + std::wstring(kMaxExpressionLength, L'a');
    struct Case {
        const char* label;
        HRESULT hr;
    };
    int out = 0;
    std::string text;
    const Case cases[] = {
        {"26 specifiers", CallMethod(m_probe, tooMany.c_str())},
        {"26 specifiers after an intermediate segment", CallMethod(m_probe, tooManyLater.c_str())},
        {"512 characters", CallMethod(m_probe, tooLong.c_str())},
        {"unknown specifier", CallMethod(m_probe, L"Describe(%x)", {1})},
        {"name that is not a name", CallMethod(m_probe, L"Desc;ribe(%S)", {L"x"})},
        {"missing value", CallMethod(m_probe, L"Child().Describe(%S,%d)", {L"x"})},
        {"value too many", CallMethod(m_probe, L"Describe(%d)", {1, 2})},
        {"text for an int", CallMethod(m_probe, L"Describe(%d)", {L"1"})},
        {"int for a text", CallMethod(m_probe, L"Child().Describe(%S)", {1})},
        {"output of the wrong type", GetValue(L"%s", &out, m_probe, L"Describe()")},
        {"result specifier %m", GetValue(L"%m", &out, m_probe, L"Describe()")},
        {"null object", CallMethod(nullptr, L"Describe()")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.hr, E_INVALIDARG);
    }
    EXPECT_TRUE(takeCalls().empty());
}

// Describe logs the VARIANT type and value it received. All calls run first, and the log is then
// compared in case order.
TEST_F(ComLateBinding, ArgumentSpecifiersBuildTheirVariants) {
    BSTR given = SysAllocString(L"as is");
    // 86400 s is one day after the epoch and is expected as DATE 25570. 1 January 2000, given as
    // SYSTEMTIME or as FILETIME, is expected as 36526.
    time_t epochPlusDay = 86400;
    SYSTEMTIME st{};
    st.wYear = 2000;
    st.wMonth = 1;
    st.wDay = 1;
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = 99;
    IDispatch* child = nullptr;
    ASSERT_EQ(GetValue(L"%o", &child, m_probe, L"Child()"), S_OK);
    takeCalls();

    struct Case {
        const char* label;
        HRESULT hr;
        const char* call;
    };
    // %b turns any nonzero value into -1. %m inserts an ERROR variant without taking a value, so 3
    // still lands as the third argument.
    const Case cases[] = {
        {"%S", CallMethod(m_probe, L"Describe(%S)", {L"caf\u00e9"}), "probe.Describe(BSTR:caf\xc3\xa9)"},
        {"%s", CallMethod(m_probe, L"Describe(%s)", {"narrow"}), "probe.Describe(BSTR:narrow)"},
        {"%T", CallMethod(m_probe, L"Describe(%T)", {"mode"}), "probe.Describe(BSTR:mode)"},
        {"%B", CallMethod(m_probe, L"Describe(%B)", {ComBstr{given}}), "probe.Describe(BSTR:as is)"},
        {"%b", CallMethod(m_probe, L"Describe(%b,%b)", {5, 0}), "probe.Describe(BOOL:-1,BOOL:0)"},
        {"%d", CallMethod(m_probe, L"Describe(%d)", {-42}), "probe.Describe(I4:-42)"},
        {"%u", CallMethod(m_probe, L"Describe(%u)", {4000000000u}), "probe.Describe(UI4:4000000000)"},
        {"%e", CallMethod(m_probe, L"Describe(%e)", {2.5}), "probe.Describe(R8:2.5)"},
        {"%p", CallMethod(m_probe, L"Describe(%p)", {static_cast<const void*>(given)}), nullptr},
        {"%o", CallMethod(m_probe, L"Describe(%o)", {child}), "probe.Describe(DISPATCH)"},
        {"%O", CallMethod(m_probe, L"Describe(%O)", {static_cast<IUnknown*>(child)}),
         "probe.Describe(UNKNOWN)"},
        {"%v", CallMethod(m_probe, L"Describe(%v)", {&v}), "probe.Describe(I4:99)"},
        {"%D", CallMethod(m_probe, L"Describe(%D)", {ComDate{36526.5}}), "probe.Describe(DATE:36526.50000)"},
        {"%t", CallMethod(m_probe, L"Describe(%t)", {&epochPlusDay}), "probe.Describe(DATE:25570.00000)"},
        {"%W", CallMethod(m_probe, L"Describe(%W)", {&st}), "probe.Describe(DATE:36526.00000)"},
        {"%f", CallMethod(m_probe, L"Describe(%f)", {&ft}), "probe.Describe(DATE:36526.00000)"},
        {"%m", CallMethod(m_probe, L"Describe(%d,%m,%d)", {1, 3}),
         "probe.Describe(I4:1,ERROR:80020004,I4:3)"},
    };
    const auto calls = takeCalls();
    ASSERT_EQ(calls.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(cases[i].hr, S_OK);
        // A null expected call marks the %p case. Its logged value is an address, so only the I8
        // prefix is checked.
        if (cases[i].call)
            EXPECT_EQ(calls[i], cases[i].call);
        else
            EXPECT_EQ(calls[i].rfind("probe.Describe(I8:", 0), 0u) << calls[i];
    }
    // The test owns a reference to child, and TearDown's leak check fails without this Release.
    child->Release();
    SysFreeString(given);
}

TEST_F(ComLateBinding, ResultsAreConvertedToTheRequestedForm) {
    int i = 0;
    // Results are coerced to the requested form. Text "42" becomes 42, and DATE 25570.5 becomes
    // 86400 + 43200 seconds, because half a day is 43200 s. The caller frees the returned BSTR.
    EXPECT_EQ(GetValue(L"%d", &i, m_probe, L"Echo(%S)", {L"42"}), S_OK);
    EXPECT_EQ(i, 42);
    // The "%" may be left out of the result specifier, and 3 as a bool comes back as -1.
    EXPECT_EQ(GetValue(L"b", &i, m_probe, L"Echo(%d)", {3}), S_OK);
    EXPECT_EQ(i, -1);
    unsigned u = 0;
    EXPECT_EQ(GetValue(L"%u", &u, m_probe, L"Echo(%d)", {7}), S_OK);
    EXPECT_EQ(u, 7u);
    double d = 0;
    EXPECT_EQ(GetValue(L"%e", &d, m_probe, L"Echo(%d)", {3}), S_OK);
    EXPECT_EQ(d, 3.0);
    std::string text;
    EXPECT_EQ(GetValue(L"%s", &text, m_probe, L"Echo(%d)", {12}), S_OK);
    EXPECT_EQ(text, "12");
    BSTR bstr = nullptr;
    EXPECT_EQ(GetValue(L"%S", &bstr, m_probe, L"Echo(%S)", {L"wide"}), S_OK);
    EXPECT_STREQ(bstr, L"wide");
    SysFreeString(bstr);
    long long t = 0;
    EXPECT_EQ(GetValue(L"%t", &t, m_probe, L"Echo(%D)", {ComDate{25570.5}}), S_OK);
    EXPECT_EQ(t, 86400 + 43200);
    SYSTEMTIME st{};
    EXPECT_EQ(GetValue(L"%W", &st, m_probe, L"Echo(%D)", {ComDate{36526.0}}), S_OK);
    EXPECT_EQ(st.wYear, 2000);
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(GetValue(L"%v", &v, m_probe, L"Echo(%e)", {1.5}), S_OK);
    EXPECT_EQ(v.vt, VT_R8);
    VariantClear(&v);

    i = 5;
    // A failed coercion returns DISP_E_TYPEMISMATCH and leaves the output at 5.
    EXPECT_EQ(GetValue(L"%d", &i, m_probe, L"Echo(%S)", {L"not a number"}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(i, 5);
    IDispatch* object = nullptr;
    EXPECT_EQ(GetValue(L"%o", &object, m_probe, L"Nothing()"), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ComLateBinding, IntermediateSegmentsConsumeTheirValuesInOrder) {
    std::string text;
    // Values are taken left to right across segments: 1 goes to the first Child, "two" to the
    // second, and the last two to Describe.
    EXPECT_EQ(
        GetValue(L"%s", &text, m_probe, L".Child(%d).Child(%S).Describe(%b,%S)", {1, L"two", true, L"four"}),
        S_OK);
    EXPECT_EQ(text, "BOOL:-1,BSTR:four");
    EXPECT_EQ(takeCalls(),
              (Calls{"probe.Child(I4:1)", "probe.Child(BSTR:two)", "probe.Describe(BOOL:-1,BSTR:four)"}));
}

TEST_F(ComLateBinding, PutValueAndPutRefAssignTheLastValue) {
    EXPECT_EQ(PutValue(m_probe, L".Value = %d", {17}), S_OK);
    int i = 0;
    EXPECT_EQ(GetValue(L"%d", &i, m_probe, L".Value"), S_OK);
    EXPECT_EQ(i, 17);
    IDispatch* child = nullptr;
    ASSERT_EQ(GetValue(L"%o", &child, m_probe, L"Child"), S_OK);
    // PutRef is logged with "=&", which sets it apart from PutValue's plain "=" assignment.
    EXPECT_EQ(PutRef(m_probe, L"Value=%o", {child}), S_OK);
    EXPECT_EQ(takeCalls(),
              (Calls{"probe.Value=(I4:17)", "probe.Value()", "probe.Child()", "probe.Value=&(DISPATCH)"}));
    // The probe holds the child now; releasing ours leaves it alive until the probe goes.
    child->Release();
    EXPECT_EQ(PutValue(m_probe, L"Value=%d", {0}), S_OK);
}

TEST_F(ComLateBinding, ExceptionInformationIsKeptForTheThread) {
    // The record keeps the HRESULT, the failing member from the last segment, the function, the
    // expression, and the exception's description and source.
    EXPECT_EQ(CallMethod(m_probe, L".Child().Fail()"), DISP_E_EXCEPTION);
    ComErrorRecord e = lastComError();
    EXPECT_EQ(e.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(narrow(e.member), "Fail");
    EXPECT_EQ(e.function, "CallMethod");
    EXPECT_EQ(narrow(e.expression), ".Child().Fail()");
    EXPECT_EQ(narrow(e.description), "The probe was told to fail");
    EXPECT_EQ(narrow(e.source), "Lirevo.TestProbe");

    // Another thread has its own record.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* out) -> DWORD {
            *static_cast<HRESULT*>(out) = lastComError().hr;
            return 0;
        },
        &e.hr, 0, nullptr);
    // The other thread writes its own record's hr into e.hr, replacing DISP_E_EXCEPTION. S_OK
    // there shows that each thread keeps a separate record.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(e.hr, S_OK);

    // A successful call leaves a clean record.
    EXPECT_EQ(CallMethod(m_probe, L"Nothing"), S_OK);
    // A successful call resets the record, so an earlier error is not reported again.
    EXPECT_EQ(lastComError().hr, S_OK);
}

}  // namespace
}  // namespace lirevo

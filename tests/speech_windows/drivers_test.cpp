#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "speech/screen_reader_drivers_windows.h"
#include "speech/screen_reader_output.h"
#include "speech/speech_log_driver.h"
#include "test_support.h"
#include "zoomtext_standin.h"

namespace lirevo {
namespace {

using testing::setFlag;
using testing::setNumber;
using testing::takeCalls;
using testing::TestWindow;
using Calls = std::vector<std::string>;

// Contains quotes and non-ASCII bytes to check that text reaches each product unchanged. The
// expected strings reuse the same bytes.
const char* const kText = "Caf\xc3\xa9 \"1\"";  // 8 UTF-16 units
// The quote and the backslash test escaping. JawsDriver's expected RunFunction shows them turned
// into spaces inside BrailleString(...), while the other drivers receive the text unchanged.
const char* const kBrailleText = "a\"b\\c";

class WindowsDrivers : public ::testing::Test {
  protected:
    void SetUp() override { testing::resetStandIns(); }
    void TearDown() override {
        // Runs after every test, so any test that leaves an automation object referenced fails
        // here.
        EXPECT_EQ(testing::liveStandInObjects() > 0, false) << "automation object leaked";
    }

    // The eight drivers in detection order; Cobra's process check and clock come from the fixture.
    std::vector<std::unique_ptr<ScreenReaderDriver>> table() {
        // This order fixes the indexes that currentIndex reports: 0 is JawsDriver, 2 NvdaDriver, 3
        // SystemAccessDriver.
        std::vector<std::unique_ptr<ScreenReaderDriver>> d;
        d.push_back(std::make_unique<JawsDriver>());
        d.push_back(std::make_unique<WindowEyesDriver>());
        d.push_back(std::make_unique<NvdaDriver>());
        d.push_back(std::make_unique<SystemAccessDriver>());
        d.push_back(std::make_unique<SupernovaDriver>());
        d.push_back(std::make_unique<ZoomTextDriver>());
        d.push_back(std::make_unique<ZdsrDriver>());
        d.push_back(
            std::make_unique<CobraDriver>([this] { return m_cobraRunning; }, [this] { return m_now; }));
        return d;
    }

    ScreenReaderOutput output() {
        // The output and the CobraDriver share the fixture clock, so one assignment to m_now moves
        // both.
        return ScreenReaderOutput(table(), [this] { return m_now; });
    }

    bool m_cobraRunning = false;
    std::uint64_t m_now = 1000;  // below the re-detection interval: the clock fires only when a test moves it
};

TEST_F(WindowsDrivers, EachDriverCallsItsProductAsExpected) {
    // The windows exist until the end of the test, which makes the window-detected drivers find
    // their product.
    TestWindow jawsWindow(L"JFWUI2", L"JAWS");
    TestWindow windowEyesWindow(L"GWMExternalControl", L"External Control");
    setFlag(L"nvda-running", true);
    setFlag(L"sa-running", true);
    setNumber(L"dolphin-system", 4);
    setNumber(L"zdsr-state", 3);
    m_cobraRunning = true;

    // What each product received for isAvailable, say(kText, interrupt), stop and braille(kBrailleText).
    const std::string spoken = "Caf\xc3\xa9 \"1\"";
    // One list per driver in table order, covering isAvailable, say, stop and braille. An empty
    // list skips that driver.
    const std::vector<Calls> expected = {
        {"jaws.SayString(BSTR:" + spoken + ",BOOL:-1)", "jaws.StopSpeech()",
         "jaws.RunFunction(BSTR:BrailleString(\"a b c\"))"},
        {"windoweyes.SpeakString(BSTR:" + spoken + ")", "windoweyes.Silence()",
         "windoweyes.Display(BSTR:a\"b\\c)"},
        {"nvda.testIfRunning", "nvda.cancelSpeech", "nvda.speakText:" + spoken, "nvda.cancelSpeech",
         "nvda.brailleMessage:a\"b\\c"},
        {"sa.IsRunning", "sa.SayW:" + spoken, "sa.StopAudio", "sa.BrlShowTextW:a\"b\\c"},
        {"dolphin.GetSystem", "dolphin.GetSystem", "dolphin.Command:" + spoken + "|18|1",
         "dolphin.Action:141"},
        {},  // ZoomText: its own test
        {"zdsr.InitTTS:0|null", "zdsr.GetSpeakState", "zdsr.Speak:" + spoken + "|1", "zdsr.StopSpeak"},
        {"broker.GetCobra()", "cobra.ProcObj()", "cobraproc.speechout(BSTR:" + spoken + ")",
         "cobraproc.speechStop()", "cobraproc.brailleout(BSTR:a\"b\\c)"},
    };
    auto drivers = table();
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        if (expected[i].empty()) continue;
        ScreenReaderDriver& d = *drivers[i];
        SCOPED_TRACE(d.name());
        // Discards earlier calls, so only this driver's calls are compared.
        takeCalls();
        EXPECT_TRUE(d.isAvailable());
        EXPECT_TRUE(d.say(kText, true));
        EXPECT_TRUE(d.stop());
        EXPECT_TRUE(d.braille(kBrailleText));
        d.unload();
        EXPECT_EQ(takeCalls(), expected[i]);
        EXPECT_EQ(testing::liveStandInObjects() > 0, false) << "unload left an object alive";
    }
}

TEST_F(WindowsDrivers, NamesFollowDetectionOrder) {
    std::vector<std::string> names;
    for (const auto& d : table()) names.push_back(d->name());
    EXPECT_EQ(names, (std::vector<std::string>{"JAWS", "Window eyes", "NVDA", "System access", "Supernova",
                                               "ZoomText", "ZDSR", "Cobra"}));

    // An empty log variable yields the eight platform drivers. A non-empty one puts a ninth, the
    // speech log driver, first. The variable is emptied again so later tests see the default set.
    _putenv_s(kSpeechLogEnvVar, "");
    auto platform = makePlatformDrivers();
    ASSERT_EQ(platform.size(), 8u);
    EXPECT_EQ(platform.front()->name(), "JAWS");
    _putenv_s(kSpeechLogEnvVar, "speech.log");
    platform = makePlatformDrivers();
    _putenv_s(kSpeechLogEnvVar, "");
    ASSERT_EQ(platform.size(), 9u);
    EXPECT_EQ(platform.front()->name(), "Speech log");
    EXPECT_EQ(platform.back()->name(), "Cobra");
}

TEST_F(WindowsDrivers, JawsWinWhenJawsAndNvdaBothRun) {
    TestWindow jawsWindow(L"JFWUI2", L"JAWS");
    setFlag(L"nvda-running", true);
    // Both products run, but JawsDriver comes first in detection order, so it is chosen and the
    // only call goes to it.
    auto out = output();
    EXPECT_TRUE(out.say("hello", true));
    EXPECT_EQ(out.currentIndex(), 0);
    EXPECT_EQ(takeCalls(), (Calls{"jaws.SayString(BSTR:hello,BOOL:-1)"}));
}

TEST_F(WindowsDrivers, ClosingNvdaWhileCurrentFailsOverToTheNextProduct) {
    setFlag(L"nvda-running", true);
    setFlag(L"sa-running", true);
    auto out = output();
    EXPECT_TRUE(out.say("one", false));
    EXPECT_EQ(out.currentIndex(), 2);
    takeCalls();

    // NVDA is still current here, so the next say tries it first (front of the log) before failing
    // over to index 3.
    setFlag(L"nvda-running", false);
    EXPECT_TRUE(out.say("two", false));
    EXPECT_EQ(out.currentIndex(), 3);
    const Calls calls = takeCalls();
    EXPECT_EQ(calls.front(), "nvda.speakText:two");
    EXPECT_EQ(calls.back(), "sa.SayW:two");
}

TEST_F(WindowsDrivers, ClosingTheOnlyProductDropsTheTextAndSaysSo) {
    setFlag(L"nvda-running", true);
    auto out = output();
    EXPECT_TRUE(out.say("one", false));
    setFlag(L"nvda-running", false);
    // With nothing running, say returns false and no driver is current. The next say detects
    // again.
    EXPECT_FALSE(out.say("two", false));
    EXPECT_EQ(out.currentIndex(), -1);
    setFlag(L"nvda-running", true);
    EXPECT_TRUE(out.say("three", false)) << "found again once it runs";
    EXPECT_EQ(out.currentIndex(), 2);
}

TEST_F(WindowsDrivers, JawsStartedWhileNvdaIsCurrentTakesOverAfterTheClock) {
    setFlag(L"nvda-running", true);
    auto out = output();
    EXPECT_TRUE(out.say("a", false));
    EXPECT_EQ(out.currentIndex(), 2);

    TestWindow jawsWindow(L"JFWUI2", L"JAWS");
    // At 9999 the current driver stays. At 10000 the say still goes to NVDA, and the following say
    // detects again and picks index 0. Interrupt false records as BOOL:0.
    m_now = 9999;
    EXPECT_TRUE(out.say("b", false));
    EXPECT_EQ(out.currentIndex(), 2) << "NVDA keeps its place before ten seconds";
    m_now = 10000;
    EXPECT_TRUE(out.say("c", false));  // still NVDA; the clock then forces a new detection
    takeCalls();
    EXPECT_TRUE(out.say("d", false));
    EXPECT_EQ(out.currentIndex(), 0);
    const Calls calls = takeCalls();
    EXPECT_EQ(calls.back(), "jaws.SayString(BSTR:d,BOOL:0)");
}

TEST_F(WindowsDrivers, ARefusedSayKeepsTheProductAndReportsFailure) {
    TestWindow jawsWindow(L"JFWUI2", L"JAWS");
    // The refusal makes say return false, but the current driver stays at index 0 and no other
    // driver receives the text.
    setFlag(L"jaws-refuses", true);
    setFlag(L"nvda-running", true);
    auto out = output();
    EXPECT_FALSE(out.say("refused", true));
    EXPECT_EQ(out.currentIndex(), 0);
    EXPECT_EQ(takeCalls(), (Calls{"jaws.SayString(BSTR:refused,BOOL:-1)"}))
        << "no other product gets the text";
}

TEST_F(WindowsDrivers, SupernovaCountsOnlyItsScreenReaderSystems) {
    struct Case {
        long system;
        bool available;
    };
    // System numbers 1, 4 and 8 count as available; 0, 2, 3 and 16 do not. say must agree with
    // isAvailable for each of them.
    const Case cases[] = {{0, false}, {1, true}, {2, false}, {3, false}, {4, true}, {8, true}, {16, false}};
    SupernovaDriver driver;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        setNumber(L"dolphin-system", c.system);
        EXPECT_EQ(driver.isAvailable(), c.available);
        EXPECT_EQ(driver.say("x", false), c.available);
    }
}

TEST_F(WindowsDrivers, NvdaInterruptWithAFailingCancelDoesNotSpeak) {
    setFlag(L"nvda-running", true);
    setFlag(L"nvda-cancel-fails", true);
    NvdaDriver driver;
    EXPECT_FALSE(driver.say("x", true));
    // With interrupt set, a failed cancel ends the call before speakText. Without interrupt,
    // cancel is never called.
    EXPECT_EQ(takeCalls(), (Calls{"nvda.cancelSpeech"}));
    EXPECT_TRUE(driver.say("y", false));
    EXPECT_EQ(takeCalls(), (Calls{"nvda.speakText:y"}));
}

TEST_F(WindowsDrivers, ZdsrWhoseInitFailsIsUnusable) {
    setFlag(L"zdsr-init-fails", true);
    setNumber(L"zdsr-state", 3);
    ZdsrDriver driver;
    EXPECT_FALSE(driver.isAvailable());
    EXPECT_FALSE(driver.say("x", false));
    // rfind at position 0 is a prefix test, so every recorded call must be an InitTTS attempt.
    for (const auto& call : takeCalls()) EXPECT_EQ(call.rfind("zdsr.InitTTS", 0), 0u) << call;
    setFlag(L"zdsr-init-fails", false);
    EXPECT_TRUE(driver.isAvailable()) << "the library is tried again on the next call";
}

TEST_F(WindowsDrivers, CobraStartedWithinAMinuteOfANegativeCheckIsSeenWhenTheAnswerExpires) {
    int checks = 0;
    CobraDriver driver(
        [&] {
            ++checks;
            return m_cobraRunning;
        },
        [this] { return m_now; });
    m_now = 5000;
    EXPECT_FALSE(driver.isAvailable());
    m_cobraRunning = true;
    // One millisecond before the interval, the negative answer from 5000 is reused and checks
    // stays 1. At exactly 5000 plus the interval, the process is checked again.
    m_now = 5000 + CobraDriver::kProcessCheckIntervalMs - 1;
    EXPECT_FALSE(driver.isAvailable());
    EXPECT_EQ(checks, 1);
    m_now = 5000 + CobraDriver::kProcessCheckIntervalMs;
    EXPECT_TRUE(driver.isAvailable());
    EXPECT_EQ(checks, 2);
}

TEST_F(WindowsDrivers, AFailedAutomationCallDropsTheObjectSoTheNextCallReconnects) {
    WindowEyesDriver driver;
    EXPECT_TRUE(driver.say("one", false));
    setFlag(L"windoweyes-fails", true);
    EXPECT_FALSE(driver.say("two", false));
    // The failed call released the object. The third say connects again, and all three calls are
    // logged because Invoke records a call before failing it.
    EXPECT_EQ(testing::liveStandInObjects(), 0);
    setFlag(L"windoweyes-fails", false);
    EXPECT_TRUE(driver.say("three", false));
    EXPECT_EQ(takeCalls(), (Calls{"windoweyes.SpeakString(BSTR:one)", "windoweyes.SpeakString(BSTR:two)",
                                  "windoweyes.SpeakString(BSTR:three)"}));
}

TEST_F(WindowsDrivers, CobraWithoutItsObjectsIsNotConnected) {
    setFlag(L"cobra-nothing", true);
    CobraDriver driver([] { return true; }, [] { return std::uint64_t{0}; });
    EXPECT_FALSE(driver.say("x", false));
    // Only GetCobra is recorded: without an object there is no ProcObj call, and nothing stays
    // alive.
    EXPECT_EQ(takeCalls(), (Calls{"broker.GetCobra()"}));
    EXPECT_EQ(testing::liveStandInObjects(), 0);
}

TEST_F(WindowsDrivers, ZoomTextUsesItsFunctionTablePositions) {
    testing::ZoomTextJournal journal;
    int created = 0;
    // The creator lambda counts creations, so the test can tell whether availability checks
    // created objects.
    ZoomTextDriver driver([&](IUnknown** app) {
        ++created;
        *app = testing::makeZoomTextApplication(&journal);
        return S_OK;
    });
    EXPECT_FALSE(driver.isAvailable());
    EXPECT_EQ(created, 0) << "nothing is created while the product's window is missing";

    {
        TestWindow window(L"ZXSPEECHWNDCLASS", L"ZoomText Speech Processor");
        EXPECT_TRUE(driver.isAvailable());
        EXPECT_TRUE(driver.say("hi", true));
        EXPECT_TRUE(driver.say("there", false));
        EXPECT_TRUE(driver.stop());
        EXPECT_TRUE(driver.braille("ignored"));
        // Each say and stop fetches a voice again. Interrupt true is sent as -1 and false as 0.
        // Creation happened only once.
        EXPECT_EQ(journal.calls, (Calls{"app.speech", "speech.voice", "voice.interrupt:-1", "voice.speak:hi",
                                        "voice.interrupt:0", "speech.voice", "voice.speak:there",
                                        "speech.voice", "voice.stop"}));
        EXPECT_EQ(journal.live, 2) << "application and speech object held, voices released";
        EXPECT_EQ(created, 1);

        journal.calls.clear();
        // With slot 29 failing, the calls end at the interrupt and both held objects are released.
        journal.failingSlot = 29;
        EXPECT_FALSE(driver.say("cut", true));
        EXPECT_EQ(journal.calls, (Calls{"speech.voice", "voice.interrupt:-1"}));
        EXPECT_EQ(journal.live, 0) << "a failed interrupt releases the objects";

        // With slot 30 failing, say fails but the two objects stay held.
        journal.failingSlot = 30;
        EXPECT_FALSE(driver.say("refused", false));
        EXPECT_EQ(journal.live, 2) << "a refused speak keeps the connection";
        journal.failingSlot = -1;
    }
    // Once the window is destroyed, isAvailable turns false and releases both objects.
    EXPECT_FALSE(driver.isAvailable());
    EXPECT_EQ(journal.live, 0) << "the product's window went: objects released";

    TestWindow window(L"ZXSPEECHWNDCLASS", L"ZoomText Speech Processor");
    // Without a speech object the driver does not count as available, and it keeps no object.
    journal.noSpeech = true;
    EXPECT_FALSE(driver.isAvailable()) << "both objects are needed";
    EXPECT_EQ(journal.live, 0);
}

TEST_F(WindowsDrivers, SpeechLogAppendsOneLinePerCall) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id in the name keeps parallel test processes from sharing one log file.
    const std::wstring path =
        std::wstring(temp) + L"lirevo-speech-" + std::to_wstring(GetCurrentProcessId()) + L".log";
    DeleteFileW(path.c_str());
    std::string utf8Path(path.begin(), path.end());
    {
        SpeechLogDriver log(utf8Path);
        EXPECT_TRUE(log.say("Volume 50%", true));
        EXPECT_TRUE(log.stop());
        log.unload();
        // Called after unload, and the file still gets its line.
        EXPECT_TRUE(log.braille("a\tb"));
    }
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // One line per call. say writes its interrupt flag as 1, and the tab inside the braille text
    // is written as backslash-t, so every line stays tab-separated.
    EXPECT_EQ(text.str(), "say\t1\tVolume 50%\nstop\nbraille\ta\\tb\n");
    in.close();
    DeleteFileW(path.c_str());
}

}  // namespace
}  // namespace lirevo

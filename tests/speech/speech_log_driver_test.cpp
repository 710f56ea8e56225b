/*
 * Tests the speech log format and the driver that appends it to a file. Each say, stop or braille
 * call becomes one tab-separated line, with backslashes, line breaks and tabs escaped so that one
 * call never spans two lines. The fixture gives each test a fresh temporary directory and reads
 * the file back as raw bytes.
 */
#include "speech/speech_log_driver.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace lirevo {
namespace {

TEST(SpeechLogFormat, OneLinePerCallWhateverTheText) {
    struct Case {
        const char* label;
        std::string line;
        const char* expected;
    };
    // Backslash is doubled before other escapes are written, so a literal "\n" in the text stays
    // distinct from an escaped newline. Non-ASCII bytes are left as they are.
    const Case cases[] = {
        {"say with interrupt", speechLogSayLine("Volume 50%", true), "say\t1\tVolume 50%\n"},
        {"say without interrupt", speechLogSayLine("Paused", false), "say\t0\tPaused\n"},
        {"empty text", speechLogSayLine("", true), "say\t1\t\n"},
        {"stop", speechLogStopLine(), "stop\n"},
        {"braille", speechLogBrailleLine("abc"), "braille\tabc\n"},
        {"line breaks and tabs", speechLogSayLine("a\nb\r\nc\td", true), "say\t1\ta\\nb\\r\\nc\\td\n"},
        {"backslash first, so escapes stay readable", speechLogSayLine("C:\\new\\x", true),
         "say\t1\tC:\\\\new\\\\x\n"},
        {"UTF-8 untouched", speechLogSayLine("\xC3\xA9t\xC3\xA9 \xE2\x80\x94 ok", false),
         "say\t0\t\xC3\xA9t\xC3\xA9 \xE2\x80\x94 ok\n"},
        {"braille escaped too", speechLogBrailleLine("x\ty"), "braille\tx\\ty\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.line, c.expected);
    }
}

class SpeechLogDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/lirevo-speechlog-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_path = m_dir + "/speech.log";
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string contents() const {
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string m_dir;
    std::string m_path;
};

// Each line must be readable as soon as the call returns, even after unload. A second driver on
// the same path appends in call order and keeps what was already there.
TEST_F(SpeechLogDriverTest, EachCallIsInTheFileAtOnceAndAppendsToWhatIsThere) {
    { std::ofstream(m_path) << "earlier\n"; }
    SpeechLogDriver driver(m_path);
    EXPECT_TRUE(driver.isAvailable());
    ASSERT_TRUE(driver.say("one\ntwo", true));
    EXPECT_EQ(contents(), "earlier\nsay\t1\tone\\ntwo\n");  // readable before any close or flush
    ASSERT_TRUE(driver.stop());
    driver.unload();
    ASSERT_TRUE(driver.braille("b"));
    SpeechLogDriver other(m_path);  // a second writer appends, never overwrites
    ASSERT_TRUE(other.say("x", false));
    ASSERT_TRUE(driver.say("y", true));
    EXPECT_EQ(contents(), "earlier\nsay\t1\tone\\ntwo\nstop\nbraille\tb\nsay\t0\tx\nsay\t1\ty\n");
}

TEST_F(SpeechLogDriverTest, UnwritableFileFailsTheCallButStaysAvailable) {
    // Writing under a missing folder fails the call, yet isAvailable stays true, so a write
    // failure affects only that call.
    SpeechLogDriver driver(m_dir + "/missing-folder/speech.log");
    EXPECT_FALSE(driver.say("x", true));
    EXPECT_TRUE(driver.isAvailable());
}

}  // namespace
}  // namespace lirevo

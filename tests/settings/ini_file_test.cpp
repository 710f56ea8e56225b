/*
 * Tests IniFile, the settings reader and writer, through its in-memory interface (parse, value,
 * typed getters and setters, toText) and, with a fixture that gives each test a private temporary
 * folder, through load and save on real files. The reading tests cover case-insensitive names
 * where the first matching section and key win, typed conversions with defaults, and line-by-line
 * decoding of UTF-8, Windows-1252 and UTF-16. The writing tests check that edits keep order,
 * comments and unknown lines, that a stored value reads back as one valid UTF-8 line, and that
 * names which cannot be stored are refused. The file tests check that a save leaves exactly one
 * file, keeps the old content when it fails, and reports an error text.
 */
#include "settings/ini_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "common/atomic_file.h"

namespace lirevo {
namespace {

namespace fs = std::filesystem;

// Every test gets a fresh folder that TearDown removes with all its contents, so files written by
// one test never reach another.
class IniFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "lirevo-ini-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in the writable buffer with a unique name; a fatal failure
        // here means the test body does not run.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string pathOf(const std::string& name) const { return (m_dir / name).string(); }
    void writeRaw(const std::string& name, const std::string& bytes) const {
        // An ASSERT inside a void helper returns only from the helper, so the calling test carries
        // on after a failed write.
        ASSERT_TRUE(writeFileAtomically(pathOf(name), bytes));
    }
    std::string readRaw(const std::string& name) const {
        std::string out;
        // EXPECT rather than ASSERT, because the helper returns a value; on failure the caller's
        // comparison also fails, against whatever was read.
        EXPECT_TRUE(readWholeFile(pathOf(name), out));
        return out;
    }
    // Used to prove that a save left no temporary file next to its target.
    std::size_t filesInFolder() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()));
    }

    fs::path m_dir;
};

// A literal with embedded NUL bytes, whole.
template <std::size_t N>
std::string bytesOf(const char (&literal)[N]) {
    // N counts the NUL the literal adds at its end, so N - 1 keeps every byte, embedded NULs
    // included. For example, bytesOf("a\0b") has N = 4 and yields 3 bytes, where a const char*
    // constructor would stop after "a".
    return std::string(literal, N - 1);
}

IniFile parsed(const std::string& text) {
    IniFile ini;
    ini.parse(text);
    return ini;
}

TEST(IniFileRead, SectionAndKeyNamesIgnoreCaseAndFirstMatchWins) {
    const IniFile ini = parsed(
        "[Playback]\n"
        "Volume=50\n"
        "volume=70\n"
        "  Shuffle = 1  \n"
        "[PLAYBACK]\n"
        "Rate=2\n");
    // Volume reads 50, not 70, because the first match wins. " PlayBack " with spaces around it
    // still matches, and so do "  Shuffle = 1  " with its blanks. Rate lives only in the second
    // copy, [PLAYBACK].
    const struct {
        const char* section;
        const char* key;
        const char* expected;  // nullptr: missing
    } cases[] = {
        {"Playback", "Volume", "50"},
        {"playback", "VOLUME", "50"},
        {" PlayBack ", "volume", "50"},
        {"Playback", "Shuffle", "1"},
        {"playback", "shuffle", "1"},
        // Only the first section of a name is seen, as the private-profile functions do.
        {"Playback", "Rate", nullptr},
        {"Missing", "Volume", nullptr},
        {"Playback", "Missing", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        const auto v = ini.value(c.section, c.key);
        if (c.expected) {
            ASSERT_TRUE(v.has_value());
            EXPECT_EQ(*v, c.expected);
        } else {
            EXPECT_FALSE(v.has_value());
        }
    }
}

// Each row is read through three getters whose defaults (77, 7.5, true) differ from any parsed
// result. In every row asBool is true exactly when asInt is nonzero. An overflowing "99999999999"
// clamps to INT_MAX, and "1e999" reads as 1 for the integer but 0 for the real.
TEST(IniFileRead, TypedValues) {
    const struct {
        const char* value;  // nullptr: the key is missing
        int asInt;          // default 77
        double asReal;      // default 7.5
        bool asBool;        // default on
    } cases[] = {
        {nullptr, 77, 7.5, true},
        {"", 77, 0.0, true},  // empty: integers take the default, reals read 0
        {"42", 42, 42.0, true},
        {"-7 dB", -7, -7.0, true},
        {"+5", 5, 5.0, true},
        {"0", 0, 0.0, false},
        {"abc", 0, 0.0, false},
        {"1.25", 1, 1.25, true},
        {"1,25", 1, 1.0, true},  // a decimal comma is not a decimal point
        {"3.5e2", 3, 350.0, true},
        {"nan", 0, 0.0, false},
        {"inf", 0, 0.0, false},
        {"1e999", 1, 0.0, true},
        {"99999999999", std::numeric_limits<int>::max(), 99999999999.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        // A missing value still writes the "[S]" header, so the section exists and only the key is
        // absent.
        const IniFile ini = parsed(c.value ? std::string("[S]\nK=") + c.value + "\n" : "[S]\n");
        EXPECT_EQ(ini.getInt("S", "K", 77), c.asInt);
        EXPECT_DOUBLE_EQ(ini.getReal("S", "K", 7.5), c.asReal);
        EXPECT_EQ(ini.getBool("S", "K", true), c.asBool);
    }
}

TEST(IniFileRead, PercentAndTextLimits) {
    const IniFile ini = parsed("[S]\nP=25\nT=h\xC3\xA9llo w\xC3\xB6rld\n");
    // The stored integer is divided by 100: 25 gives 0.25, and the default of 100 gives 1.0.
    EXPECT_FLOAT_EQ(ini.getPercent("S", "P", 100), 0.25f);
    EXPECT_FLOAT_EQ(ini.getPercent("S", "Missing", 100), 1.0f);
    // "h", "é" (two bytes) and "llo" are five characters but six bytes.
    EXPECT_EQ(ini.getString("S", "T", "", 5), "h\xC3\xA9llo") << "the limit counts characters, not bytes";
    EXPECT_EQ(ini.getString("S", "Missing", "fallback"), "fallback");
}

TEST(IniFileWrite, NumbersUseTheCLocaleFormat) {
    IniFile ini;
    struct Case {
        const char* key;
        // A plain function pointer, which the captureless lambdas below convert to.
        void (*write)(IniFile&, const char*);
        const char* expected;
    };
    // Negative zero drops its sign ("-0.01" to one place gives "0.0"), and NaN is written as zero.
    // Percents are scaled by 100 and rounded (0.999 gives 100, the float 0.02f gives 2), and huge
    // ones clamp to INT_MAX.
    const Case cases[] = {
        {"Real2", [](IniFile& f, const char* k) { f.setReal("S", k, 1.25, 2); }, "1.25"},
        {"Real1", [](IniFile& f, const char* k) { f.setReal("S", k, -3.25, 1); }, "-3.2"},
        {"Real3", [](IniFile& f, const char* k) { f.setReal("S", k, 0.5, 3); }, "0.500"},
        {"NegZero", [](IniFile& f, const char* k) { f.setReal("S", k, -0.01, 1); }, "0.0"},
        {"NaN",
         [](IniFile& f, const char* k) { f.setReal("S", k, std::numeric_limits<double>::quiet_NaN(), 2); },
         "0.00"},
        {"Percent", [](IniFile& f, const char* k) { f.setPercent("S", k, 0.25); }, "25"},
        {"PercentF", [](IniFile& f, const char* k) { f.setPercent("S", k, 0.02f); }, "2"},
        {"PercentRound", [](IniFile& f, const char* k) { f.setPercent("S", k, 0.999); }, "100"},
        {"PercentHuge", [](IniFile& f, const char* k) { f.setPercent("S", k, 1e300); }, "2147483647"},
        {"Int", [](IniFile& f, const char* k) { f.setInt("S", k, -42); }, "-42"},
        {"Bool", [](IniFile& f, const char* k) { f.setBool("S", k, true); }, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // All rows write into one IniFile under distinct keys, so each row reads back only its own
        // write.
        c.write(ini, c.key);
        EXPECT_EQ(ini.value("S", c.key).value_or("(missing)"), c.expected);
    }
}

TEST(IniFileWrite, KeepsOrderCommentsAndUnknownLines) {
    IniFile ini = parsed(
        "; written by hand\n"
        "[Playback]\n"
        "Volume=50\n"
        "# a note\n"
        "not a key line\n"
        "Shuffle=0\n"
        "\n"
        "[Hotkeys]\n"
        "Count=0\n");
    EXPECT_TRUE(ini.setInt("playback", "VOLUME", 80));        // updates in place, keeps the stored spelling
    EXPECT_TRUE(ini.setInt("Playback", "RepeatMode", 2));     // new key: after the last key, before the blank
    EXPECT_TRUE(ini.setString("General", "Language", "fr"));  // new section at the end
    // RepeatMode goes after Shuffle=0, past the comment and the unknown line. The new section gets
    // a blank line in front of it.
    EXPECT_EQ(ini.toText(),
              "; written by hand\n"
              "[Playback]\n"
              "Volume=80\n"
              "# a note\n"
              "not a key line\n"
              "Shuffle=0\n"
              "RepeatMode=2\n"
              "\n"
              "[Hotkeys]\n"
              "Count=0\n"
              "\n"
              "[General]\n"
              "Language=fr\n");
    // Both lists keep the stored spelling and order; keyNames skips the comment and the line
    // without '='.
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"Playback", "Hotkeys", "General"}));
    EXPECT_EQ(ini.keyNames("PLAYBACK"), (std::vector<std::string>{"Volume", "Shuffle", "RepeatMode"}));
}

// The second loop rewrites the 49 added keys in another case. If an appended key could not be
// found again, a duplicate would be added and keyNames would report more than 50.
TEST(IniFileWrite, KeysAddedBeforeABlankLineStayFindable) {
    IniFile ini = parsed("[Playlist]\nTrack0=/a\n\n\n[State]\nTrackCount=1\n");
    for (int i = 1; i < 50; ++i)
        ini.setString("Playlist", "Track" + std::to_string(i), "/t" + std::to_string(i));
    for (int i = 1; i < 50; ++i)
        ini.setString("playlist", "TRACK" + std::to_string(i), "/u" + std::to_string(i));
    EXPECT_EQ(ini.keyNames("Playlist").size(), 50u);
    EXPECT_EQ(ini.value("Playlist", "Track0"), "/a");
    EXPECT_EQ(ini.value("Playlist", "Track49"), "/u49");
    EXPECT_EQ(ini.value("State", "TrackCount"), "1");
    // The two blank lines stay between the last added key and [State].
    EXPECT_NE(ini.toText().find("Track49=/u49\n\n\n[State]\n"), std::string::npos);
}

TEST(IniFileWrite, ClearSectionRemovesEveryCopyAndNothingElse) {
    // The second copy, [recentfiles], differs only in case and is removed along with the first.
    IniFile ini = parsed("[RecentFiles]\nFile0=a\n[State]\nLastFile=x\n[recentfiles]\nFile1=b\n");
    ini.clearSection("RECENTFILES");
    EXPECT_FALSE(ini.hasSection("RecentFiles"));
    EXPECT_EQ(ini.toText(), "[State]\nLastFile=x\n");
    EXPECT_TRUE(ini.removeKey("state", "lastfile"));
    EXPECT_FALSE(ini.hasKey("State", "LastFile"));
    // Removing the last key of a section leaves the section itself in place.
    EXPECT_TRUE(ini.hasSection("State"));
}

// Leading and trailing blanks and quotes survive even though parsing trims names. "\n" and "\r\n"
// become one and two spaces.
TEST(IniFileWrite, ValuesSurviveAWriteAndReadBack) {
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {
        {"plain", "plain"},
        {"  leading and trailing  ", "  leading and trailing  "},
        {"\"quoted\"", "\"quoted\""},
        {"'single'", "'single'"},
        {"a=b=c", "a=b=c"},
        {"[not a section]", "[not a section]"},
        {"line\nbreak\r\nhere", "line break  here"},  // one line per value: no key can be smuggled in
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},   // the file must stay valid UTF-8
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        IniFile ini;
        ASSERT_TRUE(ini.setString("S", "K", c.value));
        const IniFile back = parsed(ini.toText());
        EXPECT_EQ(back.getString("S", "K", "(missing)"), c.expected);
        // A single key after reparsing shows that no line break in a value created a second key.
        EXPECT_EQ(back.keyNames("S").size(), 1u);
    }
}

// Each pair breaks one rule: an empty name, ']' in a section, '=' in a key, a line break, or a key
// that starts with '['.
TEST(IniFileWrite, RefusesNamesThatCannotBeStored) {
    IniFile ini;
    const std::pair<const char*, const char*> bad[] = {
        {"", "Key"},       {"Sec", ""},      {"Sec]x", "Key"}, {"Sec", "a=b"},
        {"Sec\nX", "Key"}, {"Sec", "K\ney"}, {"Sec", "[Key"},
    };
    for (const auto& [section, key] : bad) {
        SCOPED_TRACE(std::string(section) + "/" + key);
        EXPECT_FALSE(ini.setString(section, key, "v"));
    }
    // An empty text shows that a refused set does not even create its section.
    EXPECT_EQ(ini.toText(), "");
}

// Lookups use "s" and "k" in lower case on purpose. The UTF-16 inputs need bytesOf for their NULs.
TEST_F(IniFileTest, ReadsEveryEncodingOlderFilesUse) {
    const std::string expected = "Caf\xC3\xA9 \xE2\x82\xAC";  // "Café €"
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"utf8", "[S]\nK=Caf\xC3\xA9 \xE2\x82\xAC\n"},
        {"utf8-bom", "\xEF\xBB\xBF[S]\r\nK=Caf\xC3\xA9 \xE2\x82\xAC\r\n"},
        {"windows-1252", "[S]\r\nK=Caf\xE9 \x80\r\n"},
        {"utf16le-bom", bytesOf("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0C\0a\0f\0\xE9\0 \0\xAC\x20\r\0\n\0")},
        {"utf16be-bom", bytesOf("\xFE\xFF\0[\0S\0]\0\n\0K\0=\0C\0a\0f\0\xE9\0 \x20\xAC\0\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRaw(c.name, c.bytes);
        IniFile ini;
        ASSERT_TRUE(ini.load(pathOf(c.name)));
        EXPECT_EQ(ini.getString("s", "k"), expected);
        // Saved back as UTF-8 without a byte-order mark.
        ASSERT_TRUE(ini.save(pathOf(c.name)));
        // CRLF input comes back with "\n" line ends.
        EXPECT_EQ(readRaw(c.name), "[S]\nK=" + expected + "\n");
    }
}

// Only the undecodable line is re-encoded; every other line is saved byte for byte, and the new
// section is appended after a blank line.
TEST_F(IniFileTest, OneLineInTheOldCodePageLeavesEveryUtf8LineAsItWas) {
    // A folder written by an old version in Windows-1252 among folders written in UTF-8.
    const std::string utf8Lines[] = {
        "[Folders]",
        "Music=/tmp/M\xC3\xBAsica",
        "Books=/tmp/Livres \xE2\x80\x94 \xE6\x9C\xAC",
        "; caf\xC3\xA9",
    };
    writeRaw("Lirevo.ini", utf8Lines[0] + "\n" + utf8Lines[1] + "\nOld=/tmp/Caf\xE9\n" + utf8Lines[2] + "\n" +
                               utf8Lines[3] + "\n");
    IniFile ini;
    ASSERT_TRUE(ini.load(pathOf("Lirevo.ini")));
    EXPECT_EQ(ini.getString("Folders", "Music"), "/tmp/M\xC3\xBAsica");
    EXPECT_EQ(ini.getString("Folders", "Old"), "/tmp/Caf\xC3\xA9");
    ini.setInt("Playback", "Volume", 50);
    ASSERT_TRUE(ini.save(pathOf("Lirevo.ini")));
    EXPECT_EQ(readRaw("Lirevo.ini"), utf8Lines[0] + "\n" + utf8Lines[1] + "\nOld=/tmp/Caf\xC3\xA9\n" +
                                         utf8Lines[2] + "\n" + utf8Lines[3] + "\n\n[Playback]\nVolume=50\n");
}

// A line that is valid UTF-8 is kept as it is; any other line is read as Windows-1252. For
// example, a lone \xC3 becomes "Ã" (C3 83), and "\xA9x" becomes "©x".
TEST(IniFileRead, DecodesEachLineOnItsOwn) {
    const struct {
        const char* name;
        std::string bytes;
        std::string a;  // [S] A
        std::string b;  // [S] B
    } cases[] = {
        {"utf-8 then 1252", "[S]\nA=\xC3\xA9\nB=\xE9\n", "\xC3\xA9", "\xC3\xA9"},
        {"1252 then utf-8", "[S]\nA=\x80\nB=\xE2\x82\xAC\n", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        // A byte-order mark says UTF-8, yet an old line may have been appended by hand.
        {"bom and a 1252 line", "\xEF\xBB\xBF[S]\r\nA=\xC3\xBC\r\nB=\xFC\r\n", "\xC3\xBC", "\xC3\xBC"},
        // A sequence split by the line end is no sequence: each half is read as 1252.
        {"sequence across a line end", "[S]\nA=\xC3\nB=\xA9x\n", "\xC3\x83", "\xC2\xA9x"},
        {"nul dropped, line kept", bytesOf("[S]\nA=x\0y\nB=\xE9\0\n"), "xy", "\xC3\xA9"},
        {"no final line end", "[S]\nA=1\nB=\xE9", "1", "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IniFile ini = parsed(c.bytes);
        EXPECT_EQ(ini.getString("S", "A"), c.a);
        EXPECT_EQ(ini.getString("S", "B"), c.b);
    }
}

// A missing file loads as empty and succeeds, and its path is still remembered for a later save.
TEST_F(IniFileTest, MissingFileIsEmptyButUnreadableFileIsAnError) {
    IniFile ini;
    EXPECT_TRUE(ini.load(pathOf("absent.ini")));
    EXPECT_EQ(ini.getInt("Playback", "Volume", 100), 100);
    EXPECT_EQ(ini.path(), pathOf("absent.ini"));

    fs::create_directory(pathOf("folder.ini"));
    std::string err;
    ini.parse("[Left]\nover=1\n");
    EXPECT_FALSE(ini.load(pathOf("folder.ini"), &err));
    EXPECT_FALSE(err.empty());
    // A failed load also drops what was parsed before it, so no stale settings remain.
    EXPECT_FALSE(ini.hasSection("Left"));
}

TEST_F(IniFileTest, SaveReplacesTheFileAtomicallyAndKeepsOtherSections) {
    writeRaw("Lirevo.ini", "[State]\nLastFile=/music/a.mp3\n; keep me\n[Playback]\nVolume=50\n");
    IniFile ini;
    ASSERT_TRUE(ini.load(pathOf("Lirevo.ini")));
    ini.setInt("Playback", "Volume", 60);
    std::string err;
    ASSERT_TRUE(ini.save(pathOf("Lirevo.ini"), &err)) << err;
    EXPECT_EQ(readRaw("Lirevo.ini"), "[State]\nLastFile=/music/a.mp3\n; keep me\n[Playback]\nVolume=60\n");
    EXPECT_EQ(filesInFolder(), 1u) << "no temporary file is left behind";
    // The target must exist after the replace, not only the folder's single entry.
    struct stat st {};
    ASSERT_EQ(::stat(pathOf("Lirevo.ini").c_str(), &st), 0);
}

TEST_F(IniFileTest, FailedSaveReportsFalseAndKeepsTheOldFile) {
    const std::string old = "[Playback]\nVolume=50\n";
    writeRaw("Lirevo.ini", old);
    IniFile ini;
    ASSERT_TRUE(ini.load(pathOf("Lirevo.ini")));
    // 200 long tracks make the text far larger than the 256-byte limit set below.
    for (int i = 0; i < 200; ++i)
        ini.setString("Playlist", "Track" + std::to_string(i), "/music/some/long/path.flac");

    // A full disk, as even root sees it: the file size limit makes the write fail with EFBIG.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ would end the process by default; ignoring it lets the write fail with EFBIG
    // instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string err;
    const bool saved_ok = ini.save(pathOf("Lirevo.ini"), &err);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved_ok);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(readRaw("Lirevo.ini"), old);
    // A failed save leaves no temporary file behind.
    EXPECT_EQ(filesInFolder(), 1u);

    // A folder that does not exist.
    EXPECT_FALSE(ini.save(pathOf("missing/Lirevo.ini"), &err));
    // The error text names the path that could not be written.
    EXPECT_NE(err.find("missing"), std::string::npos);
}

}  // namespace
}  // namespace lirevo

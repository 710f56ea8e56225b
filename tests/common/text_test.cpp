#include "common/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace lirevo {
namespace {

TEST(Text, SanitizeUtf8ReplacesMalformedSequencesAndStopsAtNul) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad\xFFtail", "bad\xEF\xBF\xBDtail"},
        {"over\xC0\xAFlong", "over\xEF\xBF\xBD\xEF\xBF\xBDlong"},
        {"surrogate\xED\xA0\x80", "surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string("cut\0here", 8), "cut"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(sanitizeUtf8(c.in), c.out);
        EXPECT_TRUE(isValidUtf8(sanitizeUtf8(c.in)));
    }
}

TEST(Text, Windows1252AndUtf16Decoding) {
    EXPECT_EQ(windows1252ToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(utf16leToUtf8(std::string("A\0\xE9\0", 4)), "A\xC3\xA9");
    EXPECT_EQ(utf16leToUtf8(std::string("\x3D\xD8\x00\xDE", 4)), "\xF0\x9F\x98\x80");
    EXPECT_EQ(utf16leToUtf8(std::string("\x00\xD8", 2)), "\xEF\xBF\xBD");
}

TEST(Text, Utf8OrWindows1252KeepsValidUtf8AndReadsAnythingElseAsTheOldCodePage) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"empty", "", ""},
        {"ascii longer than a word", "/home/user/Music/track.mp3", "/home/user/Music/track.mp3"},
        {"two-byte utf-8", "/tmp/M\xC3\xBAsica", "/tmp/M\xC3\xBAsica"},
        {"four-byte utf-8", "smile \xF0\x9F\x98\x80", "smile \xF0\x9F\x98\x80"},
        {"latin-1 byte", "/tmp/M\xFAsica", "/tmp/M\xC3\xBAsica"},
        {"1252 euro and quotes", "\x80 \x93x\x94", "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
        {"1252 hole", "a\x81", "a\xEF\xBF\xBD"},
        {"overlong", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"cut sequence at the end", "caf\xC3", "caf\xC3\x83"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xEF\xBF\xBD\xE2\x82\xAC\xE2\x82\xAC"},
        // One bad byte after a long run of ASCII: the word-at-a-time scan must still see it.
        {"bad byte after ascii words", "0123456789abcdef\xE9", "0123456789abcdef\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8OrWindows1252(c.in), c.out);
        std::string scratch;
        EXPECT_EQ(utf8OrWindows1252(c.in, scratch), c.out);
        EXPECT_TRUE(isValidUtf8(c.out));
    }
}

TEST(Text, SpeakableKeepsUtf8DecodesStrayBytesAndBlanksControls) {
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "Track 01.mp3", "Track 01.mp3"},
        {"utf-8 kept", "M\xC3\xBAsica \xE6\x9C\xAC \xF0\x9F\x8E\xB5",
         "M\xC3\xBAsica \xE6\x9C\xAC \xF0\x9F\x8E\xB5"},
        {"bytes 0xFF 0xFE", "\xFF\xFE.mp3", "\xC3\xBF\xC3\xBE.mp3"},
        // Byte by byte: the valid sequence beside a stray byte stays as it is.
        {"stray byte beside utf-8", "caf\xE9 \xC3\xA9t\xE9", "caf\xC3\xA9 \xC3\xA9t\xC3\xA9"},
        {"1252 letters", "\x80 \x99", "\xE2\x82\xAC \xE2\x84\xA2"},
        {"1252 hole",
         "a\x81"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"cut sequence", "ab\xE2\x82", "ab\xC3\xA2\xE2\x80\x9A"},
        {"c0 controls", "a\tb\nc\rd\x1B[31me\x07", "a b c d [31me "},
        {"nul and del", std::string("a\0b\x7F", 4), "a b "},
        {"c1 controls",
         "a\xC2\x85"
         "b\xC2\x9B"
         "c\xC2\xA0"
         "d",
         "a b c\xC2\xA0"
         "d"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(speakable(c.in), c.out);
        EXPECT_TRUE(isValidUtf8(speakable(c.in)));
    }
}

TEST(Text, MaskUrlCredentialsHidesPasswordsAndTokensOnly) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"http://user:secret@radio.example:8000/live", "http://user:***@radio.example:8000/live"},
        {"open https://tok3n@host/x?a=b failed", "open https://***@host/x?a=b failed"},
        {"ftp://a:b@h and icecast://c:d@i/", "ftp://a:***@h and icecast://c:***@i/"},
        {"http://user:p@ss:w@rd@host", "http://user:***@host"},  // the last '@' ends the credentials
        {"url 'http://u:p@h' quoted", "url 'http://u:***@h' quoted"},
        {"http://host/path@not-credentials", "http://host/path@not-credentials"},
        {"http://host/?mail=a@b.c", "http://host/?mail=a@b.c"},
        {"mail a@b.c, see ://x@y and http://", "mail a@b.c, see ://x@y and http://"},
        {"http://user:@host", "http://user:***@host"},
        {"no url at all", "no url at all"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(maskUrlCredentials(c.in), c.out);
    }
}

TEST(Text, TruncateNeverSplitsASequence) {
    EXPECT_EQ(truncateUtf8("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
    EXPECT_EQ(truncateUtf8("abc", 10), "abc");
}

TEST(Text, NumbersIgnoreTheUserLocale) {
    // Even with a locale whose decimal separator is a comma, numbers keep the point.
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "fr_FR.UTF-8");
    EXPECT_EQ(formatFixed(1.25, 2), "1.25");
    EXPECT_EQ(formatFixed(-0.04, 1), "0.0");
    EXPECT_EQ(formatFixed(12000, 1), "12000.0");
    EXPECT_DOUBLE_EQ(parseLeadingDouble("1.25"), 1.25);
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Text, LeadingIntAndDoubleReadLikeTheProfileFunctions) {
    struct IntCase {
        const char* in;
        std::optional<int> out;
    } ints[] = {{"42", 42},
                {"-7", -7},
                {"+3", 3},
                {"  12abc", 12},
                {"abc", std::nullopt},
                {"", std::nullopt},
                {"-", std::nullopt},
                {"99999999999", 2147483647},
                {"-99999999999", -2147483647 - 1}};
    for (const auto& c : ints) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(parseLeadingInt(c.in), c.out);
    }
    struct DoubleCase {
        const char* in;
        double out;
    } doubles[] = {{"1.5", 1.5}, {"-3.25x", -3.25}, {"letters", 0.0},
                   {"", 0.0},    {" 2e2", 200.0},   {"+4", 4.0}};
    for (const auto& c : doubles) {
        SCOPED_TRACE(c.in);
        EXPECT_DOUBLE_EQ(parseLeadingDouble(c.in), c.out);
    }
}

TEST(Text, StripControlChars) {
    EXPECT_EQ(stripControlChars("a\tb\nc\x01\x7F"
                                "d"),
              "a b cd");
}

TEST(Text, FileNameFollowsTheLastSlashAndTheFolderPrecedesIt) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
    } cases[] = {{"/music/a b.ogg", "a b.ogg", "/music"},
                 {"http://host/live/stream.mp3", "stream.mp3", "http://host/live"},
                 {"plain.wav", "plain.wav", "."},
                 {"/music/", "", "/music"},
                 {"/root.ogg", "root.ogg", "/"},
                 {"/music/back\\slash.ogg", "back\\slash.ogg", "/music"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fileNameOf(c.path), c.name);
        EXPECT_EQ(folderOf(c.path), c.folder);
    }
}

}  // namespace
TEST(Text, WithoutMnemonic) {
    const std::pair<const char*, const char*> cases[] = {{"Station &name:", "Station name:"},
                                                         {"&Add...", "Add..."},
                                                         {"Rock && Roll", "Rock & Roll"},
                                                         {"Trailing &", "Trailing &"},
                                                         {"", ""}};
    for (const auto& [label, name] : cases) EXPECT_EQ(withoutMnemonic(label), name) << label;
}

}  // namespace lirevo

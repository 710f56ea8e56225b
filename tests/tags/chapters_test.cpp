/*
 * Tests how tags/chapters.h builds chapter lists and moves between chapters. The lists come from
 * Vorbis comments, FFmpeg's tab-separated chapter lines and ID3v2 CHAP frames, and are then sorted
 * and deduplicated. A play position is turned into a seek target plus the text to speak. Most
 * tests are tables of cases run in a loop under SCOPED_TRACE, so a failure names its case, and
 * expectChapters compares each result with the expected starts and titles. The ChapterSet test
 * checks the call order beginOpen then load, and that a provided list serves one open only.
 */
#include "tags/chapters.h"

#include <gtest/gtest.h>

#include <limits>

#include "../audio/audio_fixtures.h"
#include "../audio/id3_builder.h"
#include "settings/localization.h"
#include "tag_file_fixture.h"

namespace lirevo::audio {
namespace {

using test::bytes;
using test::id3Frame;
using test::id3Tag;

// Renders a list as "start title; " pieces; it is used only as the message of the size check, so a
// mismatch prints the whole actual list.
std::string describe(const ChapterList& list) {
    std::string s;
    for (const Chapter& c : list) s += std::to_string(c.start) + " " + c.title + "; ";
    return s;
}

// ASSERT_EQ on the size returns from this helper before the loop, so the element checks never
// index past the shorter list.
void expectChapters(const ChapterList& actual, const ChapterList& expected) {
    ASSERT_EQ(actual.size(), expected.size()) << describe(actual);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(actual[i].start, expected[i].start);
        EXPECT_EQ(actual[i].title, expected[i].title);
    }
}

// FFmpeg turns the CHAPTERnnn comments into chapters (and drops them from the comments); the
// numbering and filtering rules still apply to what it gives.
TEST(Chapters, VorbisChaptersOfAnOggFile) {
    // A one-second sine tone is encoded as Vorbis with four CHAPTERnnn comments. CHAPTER003 is at
    // time 0 but is not number 1, so it is absent from the expected list. CHAPTER004 is "7:15",
    // read as 7*60+15 = 435 s. CHAPTER002 has no NAME comment, so it becomes "Chapter 2".
    test::TempDir dir;
    const std::string path = dir.file("chapters.ogg");
    ASSERT_TRUE(test::runFfmpeg(
        "-f lavfi -i 'sine=duration=1:sample_rate=8000' -c:a libvorbis -metadata title=Book "
        "-metadata CHAPTER001=00:00:00.000 -metadata CHAPTER001NAME=Intro "
        "-metadata CHAPTER002=00:05:30.500 -metadata CHAPTER003=00:00:00.000 -metadata CHAPTER003NAME=Zero "
        "-metadata CHAPTER004=7:15 '" +
        path + "'"));
    const TagBlocks blocks = test::tagBlocksOfFile(path);
    ASSERT_FALSE(blocks.ogg.empty());
    // The comment whose time FFmpeg cannot read stays a comment, and is read here.
    expectChapters(chaptersFromTags(blocks), {{0.0, "Intro"}, {330.5, "Chapter 2"}, {435.0, "Chapter 4"}});
}

TEST(Chapters, VorbisCommentRules) {
    // comments holds the raw Vorbis comments and ffmpeg the "start\tend\ttitle" lines, with an
    // optional fourth number field. chapters is the expected result.
    struct Case {
        const char* name;
        std::vector<std::string> comments;
        std::vector<std::string> ffmpeg;
        ChapterList chapters;
    };
    // The cases show these rules. Keys match in any case. Only number 1 may start at 0. A NAME
    // without a time is kept only for number 1, at 0. A comment still present overrides FFmpeg's
    // chapter of the same number: start 10 with FFmpeg's title "B".
    const Case cases[] = {
        {"comments, any case, sorted by number",
         {"chapter002=00:01:00.000", "Chapter002Name=Two", "CHAPTER001=0", "TITLE=x"},
         {},
         {{0.0, "Chapter 1"}, {60.0, "Two"}}},
        {"time 0 kept only for number 1",
         {"CHAPTER1=0:0", "CHAPTER2=0", "CHAPTER3=bad", "CHAPTER4=1"},
         {},
         {{0.0, "Chapter 1"}, {1.0, "Chapter 4"}}},
        {"number 0 and huge numbers ignored",
         {"CHAPTER0=5", "CHAPTER99999999999999999999=6", "CHAPTER=7", "CHAPTERX=8", "CHAPTER5=9"},
         {},
         {{9.0, "Chapter 5"}}},
        {"a name without a time",
         {"CHAPTER001NAME=Only name", "CHAPTER002NAME=Lost"},
         {},
         {{0.0, "Only name"}}},
        {"FFmpeg's chapters numbered by order",
         {},
         {"0.000\t5.000\tStart", "5.000\t9.000\t", "0.000\t9.000\tLate zero"},
         {{0.0, "Start"}, {5.0, "Chapter 2"}}},
        {"FFmpeg's chapter number field",
         {},
         {"3.000\t5.000\tThree\t3", "1.000\t3.000\t\t1"},
         {{1.0, "Chapter 1"}, {3.0, "Three"}}},
        {"comments left in place win over FFmpeg's by number",
         {"CHAPTER002=10"},
         {"0.000\t1.000\tA", "2.000\t3.000\tB"},
         {{0.0, "A"}, {10.0, "B"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectChapters(vorbisChapters(c.comments, c.ffmpeg), c.chapters);
    }
}

// Accepted forms are h:m:s, m:s and plain seconds, each with a fraction, and a leading space is
// allowed. For example "1:02:03" gives 3600+120+3 = 3723. A trailing colon, letters, nan, inf and
// the empty string all give 0.
TEST(Chapters, VorbisTimes) {
    struct Case {
        const char* text;
        double seconds;
    };
    const Case cases[] = {
        {"00:05:30.500", 330.5},
        {"1:02:03", 3723.0},
        {"5:30.5", 330.5},
        {"330.5", 330.5},
        {" 12", 12.0},
        {"2:", 0.0},
        {"abc", 0.0},
        {"nan", 0.0},
        {"inf", 0.0},
        {"", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(parseVorbisChapterTime(c.text), c.seconds);
    }
}

TEST(Chapters, Id3v2ChapFramesInReverseOrder) {
    // The same frames are checked in ID3v2.3 and 2.4. They are written out of order, with a CHAP
    // frame whose four bytes after the element id are too few for the times. Each TIT2 body uses a
    // different text encoding byte. Times are milliseconds, so 60500 is expected as 60.5 s.
    for (const int version : {3, 4}) {
        SCOPED_TRACE(version);
        auto tit2 = [version](const std::string& body) { return id3Frame(version, "TIT2", body); };
        const std::string frames =
            id3Frame(version, "TIT2", bytes({0}) + "Whole book") +
            id3Frame(version, "CHAP",
                     test::chapBody("ch3", 120000, 180000,
                                    tit2(bytes({1, 0xFF, 0xFE}) + test::utf16(u"Third", false)))) +
            id3Frame(version, "CHAP", test::chapBody("ch2", 60500, 120000, "")) +
            id3Frame(version, "CHAP",
                     test::chapBody("ch1", 0, 60500, tit2(bytes({3}) + "First" + bytes({0, 0})))) +
            id3Frame(version, "CHAP", "short" + bytes({0}) + "1234") +  // no room for the times: skipped
            id3Frame(version, "CHAP",
                     test::chapBody("ch4", 200000, 210000, tit2(bytes({2}) + test::utf16(u"Fourth", true))));
        TagBlocks b;
        // Sixteen zero bytes follow the frames as padding inside the tag.
        b.id3v2 = id3Tag(version, frames + std::string(16, '\0'));
        b.chapters = {
            "0.000\t1.000\tFFmpeg's own reading"};  // not used while our own parser finds CHAP frames
        // The untitled chapter is named by its place in the file (second CHAP frame).
        expectChapters(chaptersFromTags(b),
                       {{0.0, "First"}, {60.5, "Chapter 2"}, {120.0, "Third"}, {200.0, "Fourth"}});
    }
}

// Frames out of order and several at one time: the list is ordered and each start time is kept once,
// so "previous" always moves (it used to seek to the start it was at and say the same chapter).
TEST(Chapters, ChapFramesAtTheSameTimeAreKeptOnce) {
    // Builds a v2.4 CHAP frame lasting one second with a UTF-8 TIT2 title. Three frames share
    // 120000 ms, and only "Third", the first of them in the file, is expected.
    auto chap = [](const char* id, std::uint32_t startMs, const char* title) {
        return id3Frame(4, "CHAP",
                        test::chapBody(id, startMs, startMs + 1000, id3Frame(4, "TIT2", bytes({3}) + title)));
    };
    TagBlocks b;
    b.id3v2 =
        id3Tag(4, chap("c3", 120000, "Third") + chap("c1", 0, "First") + chap("c3b", 120000, "Third again") +
                      chap("c2", 60000, "Second") + chap("c3c", 120000, "Third once more"));
    const ChapterList list = chaptersFromTags(b);
    expectChapters(list, {{0.0, "First"}, {60.0, "Second"}, {120.0, "Third"}});

    // Left pressed again and again from 9 s into the third chapter.
    double position = 129.0;
    // Each press starts from the previous move's seekTo: 129 gives 120, then 60, then 0, then
    // "Beginning". The strictly-earlier check is skipped at position 0, where there is nothing
    // earlier.
    for (const char* expected : {"Chapter 3: Third", "Chapter 2: Second", "Chapter 1: First", "Beginning"}) {
        SCOPED_TRACE(expected);
        const auto move = previousChapter(list, position);
        ASSERT_TRUE(move);
        EXPECT_EQ(move->speech, expected);
        if (position > 0.0) {
            EXPECT_LT(move->seekTo, position);
        }
        position = move->seekTo;
    }
}

// The cases show sorting by start, with the first of equal starts in input order kept. Starts
// within a millisecond merge: 5.0004 is dropped but 5.002 stays. NaN and infinite starts are
// removed.
TEST(Chapters, SortChaptersTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        ChapterList in;
        ChapterList out;
    } cases[] = {
        {"empty", {}, {}},
        {"already in order", {{0, "A"}, {5, "B"}}, {{0, "A"}, {5, "B"}}},
        {"reversed", {{5, "B"}, {0, "A"}}, {{0, "A"}, {5, "B"}}},
        {"same start: the first in the file wins", {{5, "B"}, {0, "A"}, {5, "B2"}}, {{0, "A"}, {5, "B"}}},
        {"within a millisecond", {{5.0, "B"}, {5.0004, "B2"}, {5.002, "C"}}, {{5.0, "B"}, {5.002, "C"}}},
        {"no finite start",
         {{nan, "X"}, {1, "A"}, {std::numeric_limits<double>::infinity(), "Y"}},
         {{1, "A"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChapterList list = c.in;
        sortChapters(list);
        expectChapters(list, c.out);
    }
}

// With no chapters in the tags, FFmpeg's container lines are used. They are sorted (30 then 0),
// and an untitled line is named by its place.
TEST(Chapters, ContainerChaptersWhenTheTagsHaveNone) {
    TagBlocks mp4;
    mp4.mp4 = {"title=Book"};
    mp4.chapters = {"0.000\t10.000\tOpening", "10.000\t20.000\t"};
    expectChapters(chaptersFromTags(mp4), {{0.0, "Opening"}, {10.0, "Chapter 2"}});

    TagBlocks mp3;  // an ID3v2 tag without CHAP frames: FFmpeg's chapters as they are
    mp3.id3v2 = id3Tag(4, id3Frame(4, "TIT2", bytes({3}) + "x"));
    mp3.chapters = {"30.000\t40.000\tB", "0.000\t30.000\tA"};
    expectChapters(chaptersFromTags(mp3), {{0.0, "A"}, {30.0, "B"}});
}

TEST(Chapters, NextAndPrevious) {
    // The untitled second chapter is spoken as "Chapter 2". A titled one is "Chapter N: title".
    const ChapterList list = {{0.0, "Intro"}, {60.0, ""}, {120.0, "Third"}};
    struct Case {
        const char* name;
        ChapterList chapters;
        bool next;
        double position;
        std::optional<ChapterMove> move;
    };
    // 10 s into a chapter, previous goes back to its start; 2 s in, it goes to the chapter before.
    // Before the first chapter it seeks 0 with empty speech. Next from 59.6 skips the chapter only
    // 0.4 s ahead.
    const Case cases[] = {
        {"previous, 10 s into chapter 3: its start", list, false, 130.0,
         ChapterMove{120.0, "Chapter 3: Third"}},
        {"previous, 2 s into chapter 3: chapter 2", list, false, 122.0, ChapterMove{60.0, "Chapter 2"}},
        {"previous, 1 s into the first chapter", list, false, 1.0, ChapterMove{0.0, "Beginning"}},
        {"previous before the first chapter", {{5.0, "A"}, {9.0, "B"}}, false, 2.0, ChapterMove{0.0, ""}},
        {"previous with no chapters", {}, false, 10.0, std::nullopt},
        {"next from the start", list, true, 0.0, ChapterMove{60.0, "Chapter 2"}},
        {"next just before a chapter skips it", list, true, 59.6, ChapterMove{120.0, "Chapter 3: Third"}},
        {"next after the last", list, true, 125.0, std::nullopt},
        {"next with no chapters", {}, true, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto move =
            c.next ? nextChapter(c.chapters, c.position) : previousChapter(c.chapters, c.position);
        // has_value is compared first, and the loop continues when both are empty, so a nullopt
        // case never dereferences c.move.
        ASSERT_EQ(move.has_value(), c.move.has_value());
        if (!move) continue;
        EXPECT_DOUBLE_EQ(move->seekTo, c.move->seekTo);
        EXPECT_EQ(move->speech, c.move->speech);
    }
}

TEST(Chapters, ControlCharactersInTitlesAreSpokenAsBlanks) {
    const ChapterList list = {{0.0, "One"}, {60.0, "Two\x1B[2J\rparts"}};
    // ESC and CR each become a space, so the rest of the escape sequence is spoken as text.
    EXPECT_EQ(nextChapter(list, 0.0)->speech, "Chapter 2: Two [2J parts");
}

TEST(Chapters, FixedTextsAreTranslatedAndTitlesAreNot) {
    // Only the fixed words "Chapter " and "Beginning" are registered in French, so a title reading
    // "Chapter 1" stays as it is. The language is set back to "en" at the end so the French texts
    // do not carry into later tests.
    buildTables();
    registerText("fr", "Chapter ", "Chapitre ");
    registerText("fr", "Beginning",
                 "D\xC3\xA9"
                 "but");
    setLanguage("fr");
    const ChapterList list = {{0.0, "Chapter 1"}, {60.0, "Intro"}};
    EXPECT_EQ(nextChapter(list, 0.0)->speech, "Chapitre 2: Intro");
    EXPECT_EQ(previousChapter(list, 62.0)->speech, "Chapitre 1: Chapter 1");
    EXPECT_EQ(previousChapter(list, 1.0)->speech,
              "D\xC3\xA9"
              "but");
    setLanguage("en");
}

TEST(Chapters, ProvidedListBelongsToTheNextOpenOnly) {
    TagBlocks tagged;
    tagged.ogg = {"CHAPTER001=0", "CHAPTER001NAME=From tags"};
    const ChapterList provided = {{30.0, "Episode part 2"}, {0.0, "Episode part 1"}};

    // A provided list replaces the tags for the load right after the next beginOpen, sorted by
    // start. The following beginOpen discards it, and beginOpen also empties the set, as the check
    // after the failed open shows.
    ChapterSet set;
    set.setProvidedChapters(provided);
    set.beginOpen();
    set.load(tagged);
    expectChapters(set.chapters(), {{0.0, "Episode part 1"}, {30.0, "Episode part 2"}});

    set.beginOpen();  // the next item reads its tags again
    set.load(tagged);
    expectChapters(set.chapters(), {{0.0, "From tags"}});

    set.beginOpen();  // a live stream: nothing from the previous item survives
    set.load(TagBlocks{});
    EXPECT_TRUE(set.empty());

    set.load(tagged);
    set.setProvidedChapters(provided);
    set.beginOpen();  // that open fails: no load
    EXPECT_TRUE(set.empty());
    set.beginOpen();  // the list was for the failed open, not for this one
    set.load(TagBlocks{});
    EXPECT_TRUE(set.empty());
}

}  // namespace
}  // namespace lirevo::audio

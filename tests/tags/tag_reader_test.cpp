/*
 * Exercises the tag reader on hand-built ID3v2 and ID3v1 blocks and on a real Ogg file. Most tests
 * fill one member of TagBlocks, call readTag with a key and compare the UTF-8 text it returns.
 * Cases cover text encodings and versions, comment frames, unsynchronisation, sizes that overstate
 * the bytes present, ID3v2.2 frame names, genre references, which block wins when several answer,
 * and random damage. Keys are passed as both "title" and "TITLE", so a lookup must find a frame
 * whatever the key's case.
 */
#include "tags/tag_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "../audio/audio_fixtures.h"
#include "../audio/id3_builder.h"
#include "tag_file_fixture.h"
#include "tags/chapters.h"

namespace lirevo::audio {
namespace {

using test::bytes;
using test::id3Frame;
using test::id3Tag;
using test::utf16;

// Puts a raw ID3v2 block into otherwise empty TagBlocks, so readTag can answer only from that
// block.
TagBlocks withId3v2(std::string block) {
    TagBlocks b;
    b.id3v2 = std::move(block);
    return b;
}

// "Café ♪" in each text encoding, with the trailing NULs writers leave.
TEST(TagReader, Id3v2TextInEveryEncodingAndVersion) {
    const std::string expected = "Caf\xC3\xA9 \xE2\x99\xAA";
    // Latin-1 cannot hold the note, so Latin-1 cases carry only "Caf\xE9" and expect the two-byte
    // UTF-8 form of é.
    const std::string latin1Expected = "Caf\xC3\xA9";
    struct Case {
        const char* name;
        int version;
        bool extended;
        std::string text;  // encoding byte and text bytes
        std::string title;
    };
    // Two UTF-16 cases have no terminating zero pair. The one without a BOM is written
    // little-endian and must still decode. The last two cases check that text stops at the first
    // NUL and that an unknown encoding byte gives an empty value.
    const Case cases[] = {
        {"2.3 latin-1", 3, false, bytes({0}) + "Caf\xE9" + bytes({0}), latin1Expected},
        {"2.3 utf-16 LE bom, ext header", 3, true,
         bytes({1, 0xFF, 0xFE}) + utf16(u"Caf\u00e9 \u266a", false) + bytes({0, 0}), expected},
        {"2.3 utf-16 BE bom", 3, false,
         bytes({1, 0xFE, 0xFF}) + utf16(u"Caf\u00e9 \u266a", true) + bytes({0, 0}), expected},
        {"2.3 utf-16 without bom", 3, false, bytes({1}) + utf16(u"Caf\u00e9 \u266a", false), expected},
        {"2.4 latin-1, ext header", 4, true, bytes({0}) + "Caf\xE9", latin1Expected},
        {"2.4 utf-16 bom", 4, false,
         bytes({1, 0xFF, 0xFE}) + utf16(u"Caf\u00e9 \u266a", false) + bytes({0, 0}), expected},
        {"2.4 utf-16BE, ext header", 4, true, bytes({2}) + utf16(u"Caf\u00e9 \u266a", true) + bytes({0, 0}),
         expected},
        {"2.4 utf-8", 4, false, bytes({3}) + expected + bytes({0}), expected},
        {"2.4 utf-8 ends at first NUL", 4, false, bytes({3}) + "One" + bytes({0}) + "Two", "One"},
        {"unknown encoding", 4, false, bytes({7}) + "Text", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // TPE1 follows the tested TIT2, so every case also checks that the walk finds the frame
        // after it, whatever the TIT2 text looked like.
        const std::string frames =
            id3Frame(c.version, "TIT2", c.text) + id3Frame(c.version, "TPE1", bytes({3}) + "Band");
        // Twenty zero bytes of padding follow the frames. Flag 0x40 goes with the extended header
        // that is put in front of the frames in those cases.
        const std::string block = id3Tag(
            c.version, (c.extended ? test::extendedHeader(c.version) : "") + frames + std::string(20, '\0'),
            c.extended ? 0x40 : 0);
        const TagBlocks b = withId3v2(block);
        // The lower-case key must still find TIT2.
        EXPECT_EQ(readTag(b, "title"), c.title);
        EXPECT_EQ(readTag(b, "ARTIST"), "Band");
    }
}

TEST(TagReader, Id3v2CommentSkipsLanguageAndDescriptionInItsEncoding) {
    struct Case {
        const char* name;
        std::string body;
        std::string comment;
    };
    const Case cases[] = {
        {"latin-1", bytes({0}) + "eng" + "desc" + bytes({0}) + "Nice", "Nice"},
        {"utf-16: description ends on a code-unit boundary",
         bytes({1}) + "eng" + bytes({0xFF, 0xFE}) + utf16(u"A\u0100", false) + bytes({0, 0}) +
             bytes({0xFF, 0xFE}) + utf16(u"Ok", false),
         "Ok"},
        {"utf-8, empty description", bytes({3}) + "fra" + bytes({0}) + "Bien", "Bien"},
        {"no terminator inside the frame", bytes({0}) + "eng" + "description only", ""},
        {"too short", bytes({0}) + "en", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A second frame follows, so a search running past the frame would find its bytes.
        const TagBlocks b =
            withId3v2(id3Tag(3, id3Frame(3, "COMM", c.body) + id3Frame(3, "TIT2", bytes({0}) + "X")));
        // A comment with no terminator, or one shorter than the encoding byte plus a three-letter
        // language, must give an empty value and not bytes from the TIT2 frame that follows.
        EXPECT_EQ(readTag(b, "COMMENT"), c.comment);
    }
}

TEST(TagReader, Id3v2UnsynchronisationIsUndone) {
    // Latin-1 "ÿà": the 0xFF is followed by a byte >= 0xE0, so writers insert a zero after it.
    const std::string raw = bytes({0, 'A', 0xFF, 0x00, 0xE0});
    struct Case {
        const char* name;
        std::string block;
    };
    // Every case must give the same title, so the inserted zero must be removed in each place
    // where unsynchronisation can be declared.
    const Case cases[] = {
        // 2.3: the whole tag after the header is unsynchronised; the frame size counts the original bytes.
        {"2.3 tag-wide",
         id3Tag(3, std::string("TIT2") + test::bigEndianBytes(4, 4) + bytes({0, 0}) + raw, 0x80)},
        {"2.4 frame flag", id3Tag(4, id3Frame(4, "TIT2", raw, 0x02))},
        {"2.4 tag-wide flag", id3Tag(4, id3Frame(4, "TIT2", raw), 0x80)},
        {"2.4 frame flag and data length",
         id3Tag(4, id3Frame(4, "TIT2", test::syncsafeBytes(4) + raw, 0x03))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Latin-1 ÿ and à come back as the UTF-8 pairs C3 BF and C3 A0 after 'A'.
        EXPECT_EQ(readTag(withId3v2(c.block), "TITLE"), "A\xC3\xBF\xC3\xA0");
    }
}

TEST(TagReader, Id3v2SizesBoundedByTheBytesPresent) {
    const std::string good = id3Frame(3, "TIT2", bytes({0}) + "Good");
    struct Case {
        const char* name;
        std::string block;
        std::string title;
    };
    // Every claimed size must be clipped to the bytes really there. Only an oversized tag header
    // still lets the frames present be read. The other cases give an empty title, or a shortened
    // one.
    const Case cases[] = {
        {"header claims about 256 MB", id3Tag(3, good + std::string(8, '\0'), 0, 0x0FFFFFFF), "Good"},
        {"frame claims 2 GB",
         id3Tag(3, std::string("TPE1") + test::bigEndianBytes(0x7FFFFFFF, 4) + bytes({0, 0, 0}) + "x" + good),
         ""},
        {"frame reaches past the tag's own size", id3Tag(3, good, 0, 12), ""},
        {"extended header claims more than there is",
         id3Tag(3, test::bigEndianBytes(0x00FFFFFF, 4) + good, 0x40), ""},
        {"2.4 extended header claims too much",
         id3Tag(4, test::syncsafeBytes(0x0FFFFFFF) + id3Frame(4, "TIT2", bytes({0}) + "Good"), 0x40), ""},
        {"block ends inside the header", std::string("ID3") + bytes({3, 0, 0, 0x7F}), ""},
        {"size that is not syncsafe", "ID3" + bytes({3, 0, 0, 0x80, 0, 0, 0}) + good, ""},
        {"utf-16 text of odd length without terminator",
         id3Tag(3, id3Frame(3, "TIT2", bytes({1, 0xFF, 0xFE, 'G', 0, 'o'}))), "G"},
        {"data length indicator longer than the frame",
         id3Tag(4, id3Frame(4, "TIT2", bytes({0, 0}), 0x01) + id3Frame(4, "TPE1", bytes({0}) + "A")), ""},
        {"zero-size frame ends the walk", id3Tag(3, std::string("TPE1") + bytes({0, 0, 0, 0, 0, 0}) + good),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readTag(withId3v2(c.block), "TITLE"), c.title);
    }
}

// ID3v2.2 uses three-letter ids. TT2, TP1, COM and TCO must answer the same keys as their
// four-letter forms, and the TCO reference (8) must be resolved through the genre table.
TEST(TagReader, Id3v22FramesAnswerUnderTheirNewNames) {
    const std::string block =
        id3Tag(2, id3Frame(2, "TT2", bytes({0}) + "Old Song") + id3Frame(2, "TP1", bytes({0}) + "Old Band") +
                      id3Frame(2, "COM", bytes({0}) + "eng" + bytes({0}) + "Said") +
                      id3Frame(2, "TCO", bytes({0}) + "(8)"));
    const TagBlocks b = withId3v2(block);
    EXPECT_EQ(readTag(b, "TITLE"), "Old Song");
    EXPECT_EQ(readTag(b, "ARTIST"), "Old Band");
    EXPECT_EQ(readTag(b, "COMMENT"), "Said");
    EXPECT_EQ(readTag(b, "GENRE"), "Jazz");
}

TEST(TagReader, GenreReferencesAreResolved) {
    struct Case {
        const char* tcon;
        const char* genre;
    };
    // A number, bare or in parentheses, is an ID3v1 genre index. Text after a reference replaces
    // it, and of two references the first wins. RX and CR have names. An index with no name stays
    // as digits. A doubled opening parenthesis gives a literal one. An unclosed reference is
    // returned as written.
    const Case cases[] = {
        {"(17)", "Rock"},
        {"17", "Rock"},
        {"(17)Rock & Roll", "Rock & Roll"},
        {"(67)", "Psychadelic"},
        {"(40)(17)", "AlternRock"},
        {"(RX)", "Remix"},
        {"(CR)", "Cover"},
        {"(125)", "125"},
        {"((Round)", "(Round)"},
        {"Chiptune", "Chiptune"},
        {"(17", "(17"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tcon);
        EXPECT_EQ(resolveId3Genre(c.tcon), c.genre);
    }
}

// ID3v2, APE and HTTP blocks all hold a title, and the APE one wins. ID3v2 still answers GENRE
// because APE has none. Adding Vorbis comments then takes the title from APE. "TITLEX" must not
// match the TITLE key.
TEST(TagReader, BlocksAnswerInOrder) {
    TagBlocks b;
    b.id3v2 = id3Tag(
        4, id3Frame(4, "TIT2", bytes({3}) + "From ID3") + id3Frame(4, "TCON", bytes({3}) + "From ID3"));
    b.ape = {"Title=From APE"};
    b.http = {"icy-name: Http Station", "icy-genre: Http Genre"};
    EXPECT_EQ(readTag(b, "TITLE"), "From APE");
    EXPECT_EQ(readTag(b, "GENRE"), "From ID3");
    b.ogg = {"TITLEX=no", "title=From Vorbis"};
    EXPECT_EQ(readTag(b, "TITLE"), "From Vorbis");

    TagBlocks radio;
    radio.icy = {"icy-name: Radio One", "icy-genre: Jazz"};
    radio.http = {"icy-name: Header Name"};
    EXPECT_EQ(readTag(radio, "TITLE"), "Radio One");  // no song: the station's name
    EXPECT_EQ(readTag(radio, "ARTIST"), "");
    EXPECT_EQ(readTag(radio, "GENRE"), "Jazz");
    // StreamTitle in the metadata splits at " - " into artist and title, and this overrides the
    // station name.
    radio.meta = "StreamTitle='Band - Song';";
    EXPECT_EQ(readTag(radio, "TITLE"), "Song");
    EXPECT_EQ(readTag(radio, "ARTIST"), "Band");

    TagBlocks httpOnly;
    // Header names match whatever their case. The spaces after the colon are dropped, but trailing
    // spaces stay.
    httpOnly.http = {"Content-Type: audio/mpeg", "ICY-NAME:   Http Only  "};
    EXPECT_EQ(readTag(httpOnly, "TITLE"), "Http Only  ");
}

// Writes a short Ogg Vorbis file with ffmpeg and reads its blocks through the audio layer, as
// playback would.
TEST(TagReader, OggWithLowerCaseTitleAnswersTitle) {
    test::TempDir dir;
    const std::string path = dir.file("lower.ogg");
    ASSERT_TRUE(
        test::runFfmpeg("-f lavfi -i 'sine=duration=0.5:sample_rate=8000' -c:a libvorbis "
                        "-metadata title='Quiet Tune' -metadata artist='Low Case' '" +
                        path + "'"));
    // The comment keys stay as written: the lookup is what ignores case.
    const std::string file = test::readFile(path);
    ASSERT_NE(file.find("title=Quiet Tune"), std::string::npos);

    const TagBlocks b = test::tagBlocksOfFile(path);
    // Checked first, so an empty title below points at the lookup and not at a file that failed to
    // open.
    ASSERT_FALSE(b.ogg.empty());
    EXPECT_EQ(readTag(b, "TITLE"), "Quiet Tune");
    EXPECT_EQ(readTag(b, "ARTIST"), "Low Case");
    EXPECT_EQ(readTag(b, "ALBUM"), "");
}

TEST(TagReader, Id3v1FieldsAndGenreNames) {
    std::string block = "TAG";
    // Appends text, cut or zero-padded to its fixed ID3v1 field width.
    auto field = [&block](const std::string& text, std::size_t width) {
        std::string f = text.substr(0, width);
        f.resize(width, '\0');
        block += f;
    };
    // The title's trailing spaces are kept, as the expectation below shows.
    field("Title padded   ", 30);
    field("An artist exactly thirty long!", 30);
    // The Latin-1 é must come back as UTF-8 C3 A9.
    field("Alb\xE9", 30);
    field("1999", 4);
    field("Comment", 28);
    // A zero byte, then track 7, then genre 17. The zero after the 28-byte comment marks the
    // ID3v1.1 layout, and the block totals 128 bytes.
    block += bytes({0, 7, 17});
    const auto tag = parseId3v1(block);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->title, "Title padded   ");
    EXPECT_EQ(tag->artist, "An artist exactly thirty long!");
    EXPECT_EQ(tag->album, "Alb\xC3\xA9");
    EXPECT_EQ(tag->year, "1999");
    EXPECT_EQ(tag->comment, "Comment");
    EXPECT_EQ(tag->track, 7);
    EXPECT_EQ(id3v1GenreName(tag->genre), "Rock");
    EXPECT_EQ(id3v1GenreName(0), "Blues");
    EXPECT_EQ(id3v1GenreName(79), "Hard Rock");
    // Index 80 has no name in this table and gives an empty string.
    EXPECT_EQ(id3v1GenreName(80), "");
    // A block one byte short of 128, or one whose first byte is not T of the TAG mark, is refused.
    EXPECT_FALSE(parseId3v1(block.substr(0, 127)));
    block[0] = 'X';
    EXPECT_FALSE(parseId3v1(block));
}

// Random damage to a valid tag must never read outside the block (the build runs under ASan).
TEST(TagReader, DamagedId3v2BlocksAreReadSafely) {
    // The seed reaches the harder paths: UTF-16 text, a COMM frame flagged as unsynchronised, a
    // genre reference, and a CHAP frame holding its own TIT2 subframe. It sits under a tag whose
    // flags declare an extended header and unsynchronisation.
    const std::string chap = id3Frame(
        4, "CHAP",
        test::chapBody("c1", 1000, 2000, id3Frame(4, "TIT2", bytes({1, 0xFF, 0xFE}) + utf16(u"One", false))));
    const std::string seed = id3Tag(
        4,
        id3Frame(4, "TIT2", bytes({1, 0xFF, 0xFE}) + utf16(u"Title", false)) +
            id3Frame(4, "COMM", bytes({1}) + "eng" + bytes({0xFF, 0xFE, 0, 0}) + utf16(u"Hi", false), 0x02) +
            id3Frame(4, "TCON", bytes({0}) + "(17)") + chap,
        0x40 | 0x80);
    // A fixed seed makes every round repeatable.
    std::mt19937 random(12345);
    for (int round = 0; round < 20000; ++round) {
        std::string block = seed;
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % block.size();
            // Each edit overwrites a byte, deletes up to four bytes, or inserts 0xFF or zero, the
            // bytes that matter to unsynchronisation and terminators.
            switch (random() % 3) {
                case 0:
                    block[at] = static_cast<char>(random());
                    break;
                case 1:
                    block.erase(at, 1 + random() % 4);
                    break;
                default:
                    block.insert(at, 1, static_cast<char>(random() % 2 ? 0xFF : 0));
                    break;
            }
            // Resetting a block that has shrunk below four bytes keeps it from becoming empty, so
            // random() % block.size() never divides by zero.
            if (block.size() < 4) block = seed;
        }
        // The block is then cut at a random point, possibly to nothing.
        block.resize(random() % (block.size() + 1));
        const TagBlocks b = withId3v2(block);
        for (const char* key : {"TITLE", "COMMENT", "GENRE"}) {
            const std::string value = readTag(b, key);
            // The bound only checks that decoded values stay in proportion to the block. Their
            // content is not compared.
            EXPECT_LE(value.size(), block.size() * 3);
        }
        const ChapterList chapters = id3v2Chapters(block);
        EXPECT_LE(chapters.size(), block.size());
    }
}

}  // namespace
}  // namespace lirevo::audio

/*
 * Tests the ICY stream helpers. They pull the StreamTitle value from an in-stream metadata block,
 * split it into artist and title, clean text sent by the server, and read the station name and
 * bitrate from ICY or HTTP headers. Each test runs a table of cases under SCOPED_TRACE.
 */
#include "tags/stream_title.h"

#include <gtest/gtest.h>

namespace lirevo::audio {
namespace {

TEST(StreamTitle, ValueFromTheMetadataBlock) {
    struct Case {
        const char* name;
        std::string meta;
        std::string value;
    };
    // The value ends at a quote followed by ";", so an apostrophe inside stays. Without the ";"
    // the last quote and any trailing zero bytes are dropped. The padded case gives length 23 (20
    // characters plus 3 NULs) so the zero bytes stay in the string.
    const Case cases[] = {
        {"single quotes", "StreamTitle='Band - Song';StreamUrl='http://x';", "Band - Song"},
        {"apostrophe inside", "StreamTitle='Don't Stop';", "Don't Stop"},
        {"no closing mark: final quote dropped", "StreamTitle='Open end'", "Open end"},
        {"padding after an unterminated value", std::string("StreamTitle='Padded'\0\0\0", 23), "Padded"},
        {"double quotes", "StreamTitle=\"Quoted\";", "Quoted"},
        {"empty", "StreamTitle='';", ""},
        {"absent", "StreamUrl='x';", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(streamTitleValue(c.meta), c.value);
    }
}

TEST(StreamTitle, SplitIntoArtistAndTitle) {
    struct Case {
        const char* text;
        const char* artist;
        const char* title;
    };
    // The text splits at the first " - ", and "Band -Song" without the space is not split. Quoted
    // key="value" pairs supply title and artist, and an unclosed quote takes the rest of the text.
    const Case cases[] = {
        {"Band - Song", "Band", "Song"},
        {"Band - Song - Live", "Band", "Song - Live"},
        {"Band - text=\"Song\" song_spot=\"M\"", "Band", "Song"},
        {"Band - text=\"Unclosed", "Band", "Unclosed"},
        {"title=\"Song\" artist=\"Band\" album=\"A\"", "Band", "Song"},
        {"title=\"Song\" length=\"0\"", "", "Song"},
        {"Just a station jingle", "", "Just a station jingle"},
        {"Band -Song", "", "Band -Song"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const StreamTitleParts parts = splitStreamTitle(c.text);
        EXPECT_EQ(parts.artist, c.artist);
        EXPECT_EQ(parts.title, c.title);
    }
}

TEST(StreamTitle, CurrentSongText) {
    struct Case {
        const char* meta;
        const char* title;
    };
    const Case cases[] = {
        {"StreamTitle='Band - Song';", "Band - Song"},
        {"StreamTitle='Band - text=\"Song\" amgArtworkURL=\"x\"';", "Band - Song"},
        {"StreamTitle='title=\"Song\"';", "Song"},
        {"StreamTitle='No separator';", "No separator"},
        {"StreamTitle='Band - ';", "Band - "},  // an artist without a title: the value as it came
        {"StreamTitle='';", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meta);
        TagBlocks b;
        b.meta = c.meta;
        EXPECT_EQ(streamTitle(b), c.title);
    }
}

TEST(StreamTitle, RemoteTextIsCleaned) {
    struct Case {
        const char* name;
        std::string meta;
        std::string title;
    };
    // The cases show these rules. BEL, ESC, the C1 control and the bidi override are removed. CR,
    // LF and the line separator each become a space. Bytes that are not valid UTF-8 are re-encoded
    // from Windows-1252, while valid UTF-8 is kept.
    const Case cases[] = {
        {"C0 controls and line breaks", "StreamTitle='Band\x07 - Song\r\nNext\x1b[2J';",
         "Band - Song  Next[2J"},
        {"C1 control",
         "StreamTitle='A\xC2\x85"
         "B';",
         "AB"},
        {"bidi override", "StreamTitle='evil\xE2\x80\xAEgpj.exe';", "evilgpj.exe"},
        {"line separator", "StreamTitle='One\xE2\x80\xA8Two';", "One Two"},
        {"Windows-1252 bytes", "StreamTitle='Caf\xE9 \x93Hi\x94';", "Caf\xC3\xA9 \xE2\x80\x9CHi\xE2\x80\x9D"},
        {"UTF-8 kept", "StreamTitle='Caf\xC3\xA9';", "Caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagBlocks b;
        b.meta = c.meta;
        EXPECT_EQ(streamTitle(b), c.title);
    }
    TagBlocks station;
    // The station name is cleaned too: \x01 and DEL are removed.
    station.icy = {"icy-name: Radio\x01 X\x7f"};
    EXPECT_EQ(stationName(station), "Radio X");
}

TEST(StreamTitle, StationNameAndBitrateFromHeaders) {
    struct Case {
        const char* name;
        std::vector<std::string> icy;
        std::vector<std::string> http;
        std::string station;
        int kbps;
    };
    // ICY headers win over HTTP ones. HTTP names match in any case, with or without a space after
    // the colon. The name must end at the colon. "128,128" reads as 128. A non-number or a
    // negative value gives 0.
    const Case cases[] = {
        {"ICY headers", {"icy-name: Jazz FM", "icy-br: 128"}, {"icy-name: Other"}, "Jazz FM", 128},
        {"HTTP headers only", {}, {"Server: x", "Icy-Name:Late Night", "ICY-BR: 64"}, "Late Night", 64},
        {"name must be followed by the colon", {"icy-name-x: no", "icy-br : 9"}, {}, "", 0},
        {"dual bitrate", {"icy-br: 128,128"}, {}, "", 128},
        {"not a number", {"icy-br: fast"}, {}, "", 0},
        {"negative", {"icy-br: -5"}, {}, "", 0},
        {"absent", {}, {}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagBlocks b;
        b.icy = c.icy;
        b.http = c.http;
        EXPECT_EQ(stationName(b), c.station);
        EXPECT_EQ(streamBitrate(b), c.kbps);
    }
}

}  // namespace
}  // namespace lirevo::audio

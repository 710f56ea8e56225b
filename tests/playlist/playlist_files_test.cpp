/*
 * Tests for reading playlist files into lists of item paths or URLs, writing M3U files, and
 * importing and exporting radio station lists. Each test builds its files in a TempTree, so
 * relative entries are expected as the playlist's own folder joined to the entry. Most tests are
 * tables of cases. Each case rewrites the same playlist path and then checks what readPlaylistFile
 * or importStationList returns. The write tests read the written bytes back with readWholeFile.
 * They also feed the written file back to the reader, so writer and reader are checked against
 * each other.
 */
#include "playlist/playlist_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "common/atomic_file.h"
#include "temp_tree.h"

namespace lirevo {
namespace {

using lirevo::testing::TempTree;

// UTF-8 byte-order mark: written M3U files are expected to start with it, and the reader must skip
// it.
const std::string kBom = "\xEF\xBB\xBF";

// Reads a file into a string. A failed read is recorded as a non-fatal test failure, and the
// string is returned as readWholeFile left it.
std::string readAll(const std::string& path) {
    std::string out;
    EXPECT_TRUE(readWholeFile(path, out));
    return out;
}

// text as UTF-16 bytes, with its byte-order mark unless told otherwise.
enum class Mark { With, Without };
// Splits each UTF-16 code unit into its high and low bytes and writes them in the chosen order.
// For example, 'a' (0x0061) gives "a" then a zero byte in little endian, and a zero byte then "a"
// in big endian. A character outside the BMP is already two code units in a u"" literal, so it
// comes out as its surrogate pair with no extra work.
std::string utf16(std::u16string_view text, bool bigEndian, Mark mark = Mark::With) {
    // FF FE marks little endian and FE FF marks big endian. Mark::Without starts from an empty
    // string, so the reader has to guess the byte order from the content alone.
    std::string out = mark == Mark::Without ? "" : bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

TEST(PlaylistFiles, RecognisesPlaylistExtensions) {
    // The match ignores case and looks only at the last extension of the last path part. A folder
    // named *.m3u, a bare "m3u" with no dot, "b.m3u.bak" and the empty string all fail.
    for (const char* yes : {"/a/b.m3u", "/a/b.M3U8", "x.Pls"}) EXPECT_TRUE(isPlaylistFile(yes)) << yes;
    for (const char* no : {"/a/b.mp3", "/a/m3u", "/a.m3u/b", "b.m3u.bak", ""})
        EXPECT_FALSE(isPlaylistFile(no)) << no;
}

TEST(PlaylistFiles, ReadsM3uEntries) {
    TempTree tree;
    // Ends in a slash, so each expected relative entry is simply base plus the entry, with
    // backslashes turned into slashes.
    const std::string base = tree.folder("lists") + "/";
    // The album folder holds two audio files and an image. A folder entry must expand to the audio
    // files only, sorted by name (a.flac before b.mp3), leaving cover.jpg out.
    tree.file("lists/album/b.mp3");
    tree.file("lists/album/a.flac");
    tree.file("lists/album/cover.jpg");
    // Much longer than any usual line buffer, to show a line is read whole and not split into
    // several entries.
    const std::string longName(10000, 'n');
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"header, info line and a relative entry",
         "#EXTM3U\r\n#EXTINF:123,Artist - Title\r\nmusic\\song.mp3\r\n",
         {base + "music/song.mp3"}},
        {"absolute path", "/srv/music/a.mp3\n", {"/srv/music/a.mp3"}},
        {"drive-letter path stays absolute", "C:\\Music\\a.mp3\n", {"C:\\Music\\a.mp3"}},
        {"network path is appended to the folder",
         "\\\\server\\share\\a.mp3\n",
         {base + "server/share/a.mp3"}},
        {"URLs kept in any case",
         "HTTP://radio.example/live\nhttps://h/x.mp3\nftp://h/y.ogg\n",
         {"HTTP://radio.example/live", "https://h/x.mp3", "ftp://h/y.ogg"}},
        {"file URI becomes its path", "file:///srv/My%20Music/a.mp3\n", {"/srv/My Music/a.mp3"}},
        {"malformed file URI is dropped", "file://otherhost/a.mp3\nfile:///bad%zz.mp3\n", {}},
        {"blanks trimmed, blank lines skipped",
         "  \t a.mp3 \t\r\n\r\n\n   \nb.mp3",
         {base + "a.mp3", base + "b.mp3"}},
        {"CR-only line ends", "a.mp3\rb.mp3\r", {base + "a.mp3", base + "b.mp3"}},
        {"BOM, a UTF-8 line and a Windows-1252 line",
         kBom + "caf\xC3\xA9.mp3\r\ncaf\xE9.mp3\r\n\x93quoted\x94.mp3\r\n",
         {base + "caf\xC3\xA9.mp3", base + "caf\xC3\xA9.mp3", base + "\xE2\x80\x9Cquoted\xE2\x80\x9D.mp3"}},
        {"a 10,000-byte line is one entry",
         longName + ".mp3\nnext.mp3\n",
         {base + longName + ".mp3", base + "next.mp3"}},
        {"a folder entry becomes its audio files", "album\n", {base + "album/a.flac", base + "album/b.mp3"}},
        {"empty file", "", {}},
        // "#EXTM3U", "Música/é.mp3" and a name outside the BMP (U+1D11E), CR LF line ends.
        {"UTF-16 little endian with its BOM",
         utf16(u"#EXTM3U\r\nM\u00fasica/\u00e9.mp3\r\n\U0001D11E.mp3\r\n", false),
         {base + "M\xC3\xBAsica/\xC3\xA9.mp3", base + "\xF0\x9D\x84\x9E.mp3"}},
        {"UTF-16 big endian with its BOM",
         utf16(u"#EXTM3U\r\nM\u00fasica/\u00e9.mp3\r\n\U0001D11E.mp3\r\n", true),
         {base + "M\xC3\xBAsica/\xC3\xA9.mp3", base + "\xF0\x9D\x84\x9E.mp3"}},
        {"UTF-16 little endian without a BOM",
         utf16(u"#EXTM3U\r\nM\u00fasica/\u00e9.mp3\r\n\U0001D11E.mp3\r\n", false, Mark::Without),
         {base + "M\xC3\xBAsica/\xC3\xA9.mp3", base + "\xF0\x9D\x84\x9E.mp3"}},
        {"UTF-16 big endian without a BOM",
         utf16(u"#EXTM3U\r\nM\u00fasica/\u00e9.mp3\r\n\U0001D11E.mp3\r\n", true, Mark::Without),
         {base + "M\xC3\xBAsica/\xC3\xA9.mp3", base + "\xF0\x9D\x84\x9E.mp3"}},
        // U+4E00 puts its zero byte on the other side; the ASCII around it still tells the order.
        {"UTF-16 without a BOM, first line in Chinese",
         utf16(u"\u4E00\u4E8C\u4E09/\u56DB.mp3\nb.mp3\n", false, Mark::Without),
         {base + "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89/\xE5\x9B\x9B.mp3", base + "b.mp3"}},
        {"UTF-16 without a BOM, one character", utf16(u"a", true, Mark::Without), {base + "a"}},
        {"a stray NUL in a UTF-8 list cuts its line only",
         std::string("a.mp3\0junk\nb.mp3\n", 17),
         {base + "a.mp3", base + "b.mp3"}},
        {"UTF-16: a lone surrogate and an odd last byte",
         utf16(u"a\xD800"
               u"b.mp3\n",
               false) +
             "\x01",
         {base + "a\xEF\xBF\xBD"
                 "b.mp3"}},
    };
    // Every case writes lists/list.m3u8. UTF-16 and Windows-1252 bodies are decoded from this same
    // extension, so the text encoding must be found from the content, not the name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tree.file("lists/list.m3u8", c.body);
        EXPECT_EQ(readPlaylistFile(path), c.want);
    }
    // A missing file gives an empty list rather than an error.
    EXPECT_TRUE(readPlaylistFile(tree.path("lists/missing.m3u")).empty());
    // A file without a playlist extension is not read, even when its content is a valid list.
    EXPECT_TRUE(readPlaylistFile(tree.file("lists/noextension", "a.mp3\n")).empty());
}

TEST(PlaylistFiles, ReadsPlsEntries) {
    TempTree tree;
    // PLS entries resolve against the folder of the .pls file, just as M3U entries do.
    const std::string base = tree.folder("p") + "/";
    // 5004 characters, to show a value is read whole and not cut short.
    const std::string longEntry = std::string(5000, 'x') + ".mp3";
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> want;
    };
    // Reading counts File1, File2, … up from 1 and stops at the first number that is missing or
    // has an empty value. NumberOfEntries, Title and Length keys play no part in which entries
    // come back.
    const Case cases[] = {
        {"numbered entries, relative and URL",
         "[playlist]\nNumberOfEntries=2\nFile1=sub\\a.mp3\nTitle1=A\nFile2=http://radio/x\nLength2=-1\n",
         {base + "sub/a.mp3", "http://radio/x"}},
        {"stops at the first missing number", "[playlist]\nFile1=/a.mp3\nFile3=/c.mp3\n", {"/a.mp3"}},
        {"stops at an empty value", "[playlist]\nFile1=/a.mp3\nFile2=\nFile3=/c.mp3\n", {"/a.mp3"}},
        {"names ignore case", "[PlayList]\nfile1=/a.mp3\nFILE2=/b.mp3\n", {"/a.mp3", "/b.mp3"}},
        {"no playlist section", "[other]\nFile1=/a.mp3\n", {}},
        {"long values are read whole", "[playlist]\nFile1=" + longEntry + "\n", {base + longEntry}},
        {"Windows-1252 file", "[playlist]\nFile1=/m/caf\xE9.mp3\n", {"/m/caf\xC3\xA9.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readPlaylistFile(tree.file("p/list.pls", c.body)), c.want);
    }
}

// Every item must come back exactly as given. That includes a name with a newline, one with a
// trailing blank and one with a percent sign, so the writer must write these in some form the
// reader turns back into the same text.
TEST(PlaylistFiles, WritesM3uThatReadsBackTheSameItems) {
    TempTree tree;
    const std::vector<std::string> items = {
        "/m/a.mp3",          "http://radio/x",         "/m/caf\xC3\xA9.mp3",
        "/m/two\nlines.mp3", "/m/trailing blank.mp3 ", "/m/100%.mp3"};
    const std::string path = tree.path("saved.m3u");
    std::string err;
    ASSERT_TRUE(writeM3uFile(path, items, &err)) << err;
    const std::string text = readAll(path);
    // Only the prefix is pinned down: the BOM, the #EXTM3U header, CR LF line ends, and plain
    // paths and URLs written as they are.
    EXPECT_TRUE(text.starts_with(kBom + "#EXTM3U\r\n/m/a.mp3\r\nhttp://radio/x\r\n")) << text;
    EXPECT_EQ(readPlaylistFile(path), items);
}

TEST(PlaylistFiles, FailedWriteIsReportedAndKeepsTheOldFile) {
    TempTree tree;
    const std::string path = tree.file("keep.m3u", "#EXTM3U\r\n/old.mp3\r\n");
    // Each line is 36 characters plus CR LF, so 200 lines come to about 7600 bytes. That is far
    // past the 256-byte limit set below.
    const std::vector<std::string> items(200, "/a/rather/long/path/to/some/file.mp3");

    // A full disk, as even root sees it: the file size limit makes the write fail.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past RLIMIT_FSIZE raises SIGXFSZ, and its default action ends the process. Ignoring it
    // makes the write fail with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string err;
    const bool ok = writeM3uFile(path, items, &err);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_FALSE(err.empty());
    // The old file must be left untouched byte for byte, so a failed write must never truncate or
    // partly overwrite the target.
    EXPECT_EQ(readAll(path), "#EXTM3U\r\n/old.mp3\r\n");
    // A target whose folder does not exist also fails cleanly.
    EXPECT_FALSE(writeM3uFile(tree.path("missing/x.m3u"), items, &err));
}

// Only URL entries become stations; local files are dropped. A station's name is the title after
// the first comma of the #EXTINF line before it, with blanks trimmed, or else the URL itself. In
// the second case, the #EXTINF lines without a comma leave "Early" pending. The last URL has no
// title left to take, so it is named by its URL.
TEST(StationLists, ImportM3uAndPls) {
    TempTree tree;
    struct Case {
        const char* name;
        const char* file;
        std::string body;
        std::vector<Station> want;
    };
    const Case cases[] = {
        {"titles from info lines",
         "s.m3u",
         "#EXTM3U\n#EXTINF:-1,  Jazz FM\nhttp://jazz/stream\nhttp://untitled/x\n",
         {{"Jazz FM", "http://jazz/stream"}, {"http://untitled/x", "http://untitled/x"}}},
        {"info line without comma keeps a pending title",
         "s.m3u",
         "#extinf:-1,Early\n#EXTINF:-1\nHTTPS://a/b\n#EXTINF:-1\nhttp://c/d\n",
         {{"Early", "HTTPS://a/b"}, {"http://c/d", "http://c/d"}}},
        {"other lines clear the pending title",
         "s.m3u",
         "#EXTINF:0,Lost\n/local/file.mp3\nhttp://x/y\n",
         {{"http://x/y", "http://x/y"}}},
        {"a very long title line is read whole",
         "s.m3u",
         "#EXTINF:-1," + std::string(6000, 't') + "\nhttp://x/y\n",
         {{std::string(6000, 't'), "http://x/y"}}},
        {"PLS with and without titles",
         "s.pls",
         "[playlist]\nFile1=http://a/1\nTitle1=One\nFile2=/local.mp3\nTitle2=Skipped\nFile3=https://b/3\n",
         {{"One", "http://a/1"}, {"https://b/3", "https://b/3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file name picks the format: ".m3u" for the M3U cases, ".pls" for the PLS case.
        EXPECT_EQ(importStationList(tree.file(c.file, c.body)), c.want);
    }
}

TEST(StationLists, ExportReadsBackAndCannotInjectStations) {
    TempTree tree;
    const std::string path = tree.path("stations.m3u");
    const std::vector<Station> stations = {{"Radio \xC3\xA9t\xC3\xA9", "http://a/stream"},
                                           {"Evil\r\nhttp://evil.example/", "https://b/x"}};
    std::string err;
    ASSERT_TRUE(exportStationList(path, stations, &err)) << err;
    EXPECT_TRUE(readAll(path).starts_with(
        kBom + "#EXTM3U\r\n#EXTINF:-1,Radio \xC3\xA9t\xC3\xA9\r\nhttp://a/stream\r\n"));
    const std::vector<Station> back = importStationList(path);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], stations[0]);
    EXPECT_EQ(back[1].name, "Evil  http://evil.example/");
    EXPECT_EQ(back[1].url, "https://b/x");
}

}  // namespace
}  // namespace lirevo

// Search results turned into stream addresses: the playlist readers on canned bodies, and the
// resolutions through a fake fetch that counts its requests.

#include "radio/stream_resolution.h"

#include <gtest/gtest.h>

#include "fake_fetch.h"

namespace lirevo::radio {

// Google Test looks for a PrintTo overload in the namespace of the printed type, so it lives in
// lirevo::radio rather than the anonymous namespace; failed comparisons of Choices then show each
// choice as {url | label}.
void PrintTo(const StreamChoice& c, std::ostream* os) {
    *os << "{" << c.url << " | " << c.label << "}";
}

namespace {

using test::FakeFetch;
using Choices = std::vector<StreamChoice>;

const DirectoryHosts kHosts{
    .radioBrowser = "http://rb.test", .tuneIn = "http://ti.test", .iHeart = "http://ih.test"};

// A master playlist with two variants; the cases use it to check that resolution hands back the
// address that served it, never one of the variant lines inside.
const std::string kHlsMaster =
    "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\nhttp://h.test/low/chunks.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=128000\nhttp://h.test/high/chunks.m3u8\n";
// A media playlist of one segment; like the master it carries #EXT-X- tags, which is what sets HLS
// apart from a plain M3U list.
const std::string kHlsMedia = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://h.test/seg1.aac\n";

// The table pins down IsPlaylistUrl: it reads the extension of the path alone, in any case ("M3U8"
// counts), ignores the query (".pls?sid=1&x=.mp3" is a playlist, ".mp3?f=.pls" is not), needs a
// name before the dot (".pls" fails, "a.pls" passes) and needs the extension at the very end (a
// trailing slash fails).
TEST(StreamResolution, PlaylistUrls) {
    const struct {
        const char* url;
        bool playlist;
    } cases[] = {
        {"http://a/listen.pls", true},
        {"http://a/listen.pls?sid=1&x=.mp3", true},
        {"http://a/live.M3U8", true},
        {"http://a/list.m3u", true},
        {"http://a/live.mp3", false},
        {"http://a/live.mp3?f=.pls", false},
        {"http://a/pls", false},
        {".pls", false},
        {"a.pls", true},
        {"", false},
        {"http://a/x.m3u8/", false},
    };
    for (const auto& c : cases) {
        // The trace puts the row's key into any failure message, and EXPECT lets the loop go on,
        // so one run reports every failing row.
        SCOPED_TRACE(c.url);
        EXPECT_EQ(IsPlaylistUrl(c.url), c.playlist);
    }
}

TEST(StreamResolution, FirstStreamIn) {
    const struct {
        const char* name;
        std::string body;
        std::string first;
    } cases[] = {
        {"PLS keys in any case, the address in its own",
         "[Playlist]\r\nNumberOfEntries=1\r\nFILE1= \thttp://Example.ORG/Live?Key=AbC \r\nTitle1=x\r\n",
         "http://Example.ORG/Live?Key=AbC"},
        {"PLS without a first entry falls to the lines", "[playlist]\nFile2=http://b\n", ""},
        {"M3U: comments and blanks skipped", "#EXTM3U\n\n  #EXTINF:-1,Radio\n  http://a/live \r\nhttp://b\n",
         "http://a/live"},
        {"M3U whose scheme is in capitals yields nothing", "#EXTM3U\nHTTP://A/LIVE\n", ""},
        {"just an address and a line feed", "http://a/stream\n", "http://a/stream"},
        {"lines ended by a lone CR", "#EXTM3U\r#EXTINF:-1,A\rhttp://a/1\rhttp://a/2\r", "http://a/1"},
        {"an address alone", "https://a/s", "https://a/s"},
        {"an HTML error page", "<html><body>404 Not Found</body></html>", ""},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FirstStreamIn(c.body), c.first);
    }
}

// ParseStreamList labels each PLS entry with its TitleN, trimmed, or "Stream N" with N the entry's
// own number (so 5 stays 5). In M3U a #EXTINF title is everything after the first comma and
// applies to the next address only, and defaults count entries: the third address is "Stream 3".
// Repeats are kept here; removing them is FetchStreamList's job.
TEST(StreamResolution, ParseStreamList) {
    const struct {
        const char* name;
        std::string body;
        Choices choices;
    } cases[] = {
        {"PLS entries 1, 2 and 5 without titles",
         "[playlist]\nFile1=http://a/1\nFile2=http://a/2\nFile5=http://a/5\n",
         {{"http://a/1", "Stream 1"}, {"http://a/2", "Stream 2"}, {"http://a/5", "Stream 5"}}},
        {"PLS titles, keys in capitals",
         "[PLAYLIST]\r\nFILE1=http://a/1\r\nTITLE1= Radio One \r\nFile2=http://a/2\r\nTitle2=\r\n",
         {{"http://a/1", "Radio One"}, {"http://a/2", "Stream 2"}}},
        {"PLS repeats kept here",
         "[playlist]\nfile1=http://a\nfile2=http://a\n",
         {{"http://a", "Stream 1"}, {"http://a", "Stream 2"}}},
        {"a PLS without entries is read as lines",
         "[playlist]\nhttp://x/only\n",
         {{"http://x/only", "Stream 1"}}},
        {"M3U titles from #EXTINF, counted entries",
         "#EXTM3U\n#EXTINF:-1,Jazz, Live\nhttp://a/1\nhttp://a/2\n#EXTINF:-1,\nhttp://a/3\n",
         {{"http://a/1", "Jazz, Live"}, {"http://a/2", "Stream 2"}, {"http://a/3", "Stream 3"}}},
        {"M3U in capitals yields nothing", "HTTP://A/1\n", {}},
        {"lines ended by a lone CR",
         "#EXTINF:-1,A\rhttp://a/1\rhttp://a/2\r",
         {{"http://a/1", "A"}, {"http://a/2", "Stream 2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseStreamList(c.body), c.choices);
    }
}

// HLS needs an #EXT-X- tag at the start of a line, leading whitespace allowed; the same text
// inside an #EXTINF title does not count, and a PLS body never qualifies.
TEST(StreamResolution, HlsPlaylistsAreStreams) {
    EXPECT_TRUE(IsHlsPlaylist(kHlsMaster));
    EXPECT_TRUE(IsHlsPlaylist(kHlsMedia));
    EXPECT_TRUE(IsHlsPlaylist("#EXTM3U\r\n  #EXT-X-VERSION:3\r\n"));
    EXPECT_FALSE(IsHlsPlaylist("#EXTM3U\n#EXTINF:-1,Title #EXT-X-\nhttp://a\n"));
    EXPECT_FALSE(IsHlsPlaylist("[playlist]\nFile1=http://a\n"));
}

// ResolvePlaylistUrl follows playlists that name playlists for at most three fetches: 1.pls names
// 2.pls (fetch 1), 2.pls names 3.pls (fetch 2), 3.pls names 4.pls (fetch 3), and 4.pls is returned
// unfetched. An HLS body ends the walk at the address that served it; a failed fetch or a body
// naming nothing gives "".
TEST(StreamResolution, ResolvePlaylistUrlCountsItsFetches) {
    const struct {
        const char* name;
        std::map<std::string, std::string> answers;
        std::string result;
        std::size_t fetches;
    } cases[] = {
        {"a PLS naming a stream",
         {{"http://p/1.pls", "[playlist]\nFile1=http://s/live\n"}},
         "http://s/live",
         1},
        {"a PLS naming an M3U naming a stream",
         {{"http://p/1.pls", "[playlist]\nFile1=http://p/2.m3u\n"}, {"http://p/2.m3u", "http://s/live\n"}},
         "http://s/live",
         2},
        {"playlists naming playlists: three fetches, then the last playlist found",
         {{"http://p/1.pls", "[playlist]\nFile1=http://p/2.pls\n"},
          {"http://p/2.pls", "[playlist]\nFile1=http://p/3.pls\n"},
          {"http://p/3.pls", "[playlist]\nFile1=http://p/4.pls\n"},
          {"http://p/4.pls", "[playlist]\nFile1=http://s/live\n"}},
         "http://p/4.pls",
         3},
        {"an HLS master playlist is the stream itself",
         {{"http://p/1.pls", kHlsMaster}},
         "http://p/1.pls",
         1},
        {"a PLS naming an HLS playlist gives its address, not a variant or a segment",
         {{"http://p/1.pls", "[playlist]\nFile1=http://h.test/live.m3u8\n"},
          {"http://h.test/live.m3u8", kHlsMaster}},
         "http://h.test/live.m3u8",
         2},
        {"a failed fetch", {}, "", 1},
        {"a body naming nothing", {{"http://p/1.pls", "<html>gone</html>"}}, "", 1},
        {"a failed second fetch", {{"http://p/1.pls", "[playlist]\nFile1=http://p/2.m3u\n"}}, "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases treat an address missing from the answers map as a failed fetch, which is how
        // the empty-map rows fail.
        FakeFetch fake(c.answers);
        EXPECT_EQ(ResolvePlaylistUrl("http://p/1.pls", fake.fetch()), c.result);
        EXPECT_EQ(fake.requests().size(), c.fetches);
        // Playlist requests are expected to go out with no extra headers.
        for (const auto& request : fake.requests()) EXPECT_EQ(request.headers, "");
    }
}

TEST(StreamResolution, FetchStreamListFetchesAtMostTwice) {
    const std::string list = "http://ti.test/Tune.ashx?id=s1";
    const struct {
        const char* name;
        std::map<std::string, std::string> answers;
        Choices choices;
        std::size_t fetches;
    } cases[] = {
        {"two identical lines are one choice",
         {{list, "http://s/a\nhttp://s/a\nhttp://s/b\n"}},
         {{"http://s/a", "Stream 1"}, {"http://s/b", "Stream 3"}},
         1},
        {"one playlist: its list replaces it",
         {{list, "http://p/x.pls\n"},
          {"http://p/x.pls", "[playlist]\nFile1=http://s/1\nFile2=http://s/2.m3u\n"}},
         {{"http://s/1", "Stream 1"}},
         2},
        {"one playlist that answers nothing: no choice", {{list, "http://p/x.pls\n"}}, {}, 2},
        {"several playlists are left out unfetched",
         {{list, "http://p/x.pls\nhttp://p/y.m3u\nhttp://s/z\n"}},
         {{"http://s/z", "Stream 3"}},
         1},
        {"an HLS playlist named alone stays, as a stream",
         {{list, "#EXTINF:-1,Live\nhttp://h.test/live.m3u8\n"}, {"http://h.test/live.m3u8", kHlsMaster}},
         {{"http://h.test/live.m3u8", "Live"}},
         2},
        {"an HLS answer is the stream at the list's own address",
         {{list, kHlsMedia}},
         {{list, "Stream 1"}},
         1},
        {"nothing", {}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFetch fake(c.answers);
        EXPECT_EQ(FetchStreamList(list, fake.fetch()), c.choices);
        EXPECT_EQ(fake.requests().size(), c.fetches);
    }
}

TEST(StreamResolution, StreamUrlForEachKind) {
    const std::string ihStation = "http://ih.test/api/v2/content/liveStations/7";
    const struct {
        const char* name;
        StationResult result;
        std::map<std::string, std::string> answers;
        std::string url;
        std::vector<std::string> asked;
    } cases[] = {
        {"a plain address is not fetched", {.url = "http://s/live.mp3"}, {}, "http://s/live.mp3", {}},
        {"a playlist address is resolved",
         {.url = "http://p/1.pls"},
         {{"http://p/1.pls", "[playlist]\nFile1=http://s/live\n"}},
         "http://s/live",
         {"http://p/1.pls"}},
        {"a playlist that cannot be read is played as it is",
         {.url = "http://p/1.m3u"},
         {},
         "http://p/1.m3u",
         {"http://p/1.m3u"}},
        {"an HLS address is fetched once and kept",
         {.url = "http://h.test/live.m3u8"},
         {{"http://h.test/live.m3u8", kHlsMaster}},
         "http://h.test/live.m3u8",
         {"http://h.test/live.m3u8"}},
        {"TuneIn: a reference resolved, a chain stopped at a playlist followed once more",
         {.url = "http://p/1.pls", .kind = StationKind::TuneIn},
         {{"http://p/1.pls", "http://p/2.pls\n"},
          {"http://p/2.pls", "http://p/3.pls\n"},
          {"http://p/3.pls", "http://p/4.pls\n"},
          {"http://p/4.pls", "http://s/live\n"}},
         "http://s/live",
         {"http://p/1.pls", "http://p/2.pls", "http://p/3.pls", "http://p/4.pls"}},
        {"TuneIn: an HLS stream is not asked for twice",
         {.url = "http://ti.test/Tune.ashx?id=1", .kind = StationKind::TuneIn},
         {{"http://ti.test/Tune.ashx?id=1", "http://h.test/a.m3u8\n"}, {"http://h.test/a.m3u8", kHlsMedia}},
         "http://h.test/a.m3u8",
         {"http://ti.test/Tune.ashx?id=1", "http://h.test/a.m3u8"}},
        {"iHeartRadio: the first plain stream, a playlist resolved",
         {.stationId = "7", .kind = StationKind::IHeart},
         {{ihStation,
           R"({"hits":[{"streams":{"pls_stream":"http://p/7.pls","hls_stream":"http://h/7.m3u8"}}]})"},
          {"http://p/7.pls", "[playlist]\nfile1=http://s/7\n"}},
         "http://s/7",
         {ihStation, "http://p/7.pls"}},
        {"iHeartRadio: a bad id asks nothing",
         {.stationId = "7/../1", .kind = StationKind::IHeart},
         {},
         "",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFetch fake(c.answers);
        EXPECT_EQ(StreamUrlFor(c.result, kHosts, fake.fetch()), c.url);
        // urls() compares the whole sequence of requested addresses, order included, not just
        // their count.
        EXPECT_EQ(fake.urls(), c.asked);
    }
}

TEST(StreamResolution, StreamChoicesForEachKind) {
    const std::string ihStation = "http://ih.test/api/v2/content/liveStations/7";
    const struct {
        const char* name;
        StationResult result;
        std::map<std::string, std::string> answers;
        Choices choices;
        std::size_t fetches;
    } cases[] = {
        {"a plain address is one choice", {.url = "http://s/a"}, {}, {{"http://s/a", "Stream"}}, 0},
        {"no address, no choice", {}, {}, {}, 0},
        {"TuneIn: the reference's list",
         {.url = "http://ti.test/Tune.ashx?id=1", .kind = StationKind::TuneIn},
         {{"http://ti.test/Tune.ashx?id=1", "#EXTINF:-1,High\nhttp://s/hi\n#EXTINF:-1,Low\nhttp://s/lo\n"}},
         {{"http://s/hi", "High"}, {"http://s/lo", "Low"}},
         1},
        {"iHeartRadio: playlists resolved, HLS kept as its own address, a repeat after resolving dropped",
         {.stationId = "7", .kind = StationKind::IHeart},
         {{ihStation,
           R"({"hits":[{"streams":{"shoutcast_stream":"http://s/7","secure_shoutcast_stream":"http://s/7",)"
           R"("pls_stream":"http://p/7.pls","hls_stream":"http://h/7.m3u8"}}]})"},
          {"http://p/7.pls", "[playlist]\nFile1=http://s/7\n"},
          {"http://h/7.m3u8", kHlsMaster}},
         {{"http://s/7", "Shoutcast"}, {"http://h/7.m3u8", "HLS"}},
         3},
        {"iHeartRadio: a playlist that cannot be read stays",
         {.stationId = "7", .kind = StationKind::IHeart},
         {{ihStation, R"({"hits":[{"streams":{"pls_stream":"http://p/7.pls"}}]})"}},
         {{"http://p/7.pls", "PLS"}},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFetch fake(c.answers);
        EXPECT_EQ(StreamChoicesFor(c.result, kHosts, fake.fetch()), c.choices);
        EXPECT_EQ(fake.requests().size(), c.fetches);
    }
}

}  // namespace
}  // namespace lirevo::radio

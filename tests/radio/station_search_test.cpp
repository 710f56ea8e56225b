// The station directories' requests (URLs, query keys, header lines, the iHeartRadio second search)
// and their answers read into results, through a fake fetch that records what was asked.

#include "radio/station_search.h"

#include <gtest/gtest.h>

#include "fake_fetch.h"

namespace lirevo::radio {
namespace {

using test::FakeFetch;
using test::Request;

// Bases for all three directories, so every expected URL below is this prefix plus the directory's
// path and query.
const DirectoryHosts kHosts{
    .radioBrowser = "http://rb.test", .tuneIn = "http://ti.test", .iHeart = "http://ih.test"};
// The header line sent with iHeartRadio requests. Radio Browser, TuneIn and country requests carry
// an empty header string.
const std::string kJson = "Accept: application/json\r\n";

// Each case gets a fresh FakeFetch with no answers, so every fetch returns "" and the search gives
// no results. The test then compares the exact ordered list of requests. Radio Browser adds name,
// then country, to a fixed prefix. Spaces become "+" and other reserved bytes become uppercase
// %XX, as in "'" to %27 and the UTF-8 bytes of "ô" to %C3%B4. Ordering by click count is added
// only when a country comes without words.
TEST(StationSearch, AsksEachDirectoryWithItsQueryKeys) {
    const std::string rb = "http://rb.test/json/stations/search?limit=100&hidebroken=true";
    const std::string ihLive = "http://ih.test/api/v2/content/liveStations?countryCode=US&limit=20&q=";
    const std::string ihAll = "http://ih.test/api/v3/search/all?keywords=";
    const struct {
        const char* name;
        StationQuery query;
        std::vector<Request> requests;
    } cases[] = {
        {"words and any country: the name key only", {.words = "jazz fm"}, {{rb + "&name=jazz+fm", ""}}},
        {"a country without words: its most played first",
         {.country = "United Kingdom"},
         {{rb + "&country=United+Kingdom&order=clickcount&reverse=true", ""}}},
        {"words and a country",
         {.words = "rock", .country = "C\xC3\xB4te d'Ivoire"},
         {{rb + "&name=rock&country=C%C3%B4te+d%27Ivoire", ""}}},
        {"neither", {}, {{rb, ""}}},
        {"TuneIn over its own base, the words encoded",
         {.source = StationSource::TuneIn, .words = "rock & roll"},
         {{"http://ti.test/Search.ashx?query=rock+%26+roll", ""}}},
        {"TuneIn ignores the country",
         {.source = StationSource::TuneIn, .words = "x", .country = "France"},
         {{"http://ti.test/Search.ashx?query=x", ""}}},
        {"iHeartRadio asks the wider search when the first answer has no hits",
         {.source = StationSource::IHeart, .words = "z 100"},
         {{ihLive + "z+100", kJson}, {ihAll + "z+100&startIndex=0&maxRows=20", kJson}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFetch fake;
        EXPECT_TRUE(searchStations(c.query, kHosts, fake.fetch()).empty());
        // Request compares URL and headers together, so a wrong header line fails even when the
        // URL matches.
        EXPECT_EQ(fake.requests(), c.requests);
    }
}

// Radio Browser: the entry with an empty name is dropped, escaped quotes are decoded, and "url" is
// used while "url_resolved" is empty. TuneIn: only type="audio" outlines become results, "&amp;"
// is decoded and subtext becomes the detail. iHeartRadio: call letters and name are joined as
// "WHTZ-FM - Z100", the numeric id becomes the string stationId, and city and state become the
// detail.
TEST(StationSearch, ReadsEachDirectorysAnswer) {
    FakeFetch fake({
        {"http://rb.test/json/stations/search?limit=100&hidebroken=true&name=jazz",
         R"([{"name":"Jazz \"FM\"","url":"http://a/live","url_resolved":"","country":"France","codec":"MP3",)"
         R"("bitrate":128},{"name":"","url":"http://b"}])"},
        {"http://ti.test/Search.ashx?query=jazz",
         R"(<opml><body><outline type="link" text="Genres" URL="http://t/g"/>)"
         R"(<outline type="audio" text="A &amp; B" URL="http://t/Tune.ashx?id=s1" subtext="Paris"/></body></opml>)"},
        {"http://ih.test/api/v2/content/liveStations?countryCode=US&limit=20&q=jazz",
         R"({"hits":[{"name":"Z100","callLetters":"WHTZ-FM","id":1469,"city":"New York","state":"NY"}]})"},
    });
    // Builds StationQuery from source then words, leaving the country empty. All three searches
    // share one fake, so its request list keeps growing across calls.
    const auto search = [&](StationSource source) {
        return searchStations({source, "jazz"}, kHosts, fake.fetch());
    };

    EXPECT_EQ(search(StationSource::RadioBrowser), (std::vector<StationResult>{{.name = "Jazz \"FM\"",
                                                                                .url = "http://a/live",
                                                                                .detail = "France",
                                                                                .codec = "MP3",
                                                                                .bitrate = 128}}));
    EXPECT_EQ(search(StationSource::TuneIn), (std::vector<StationResult>{{.name = "A & B",
                                                                          .url = "http://t/Tune.ashx?id=s1",
                                                                          .detail = "Paris",
                                                                          .kind = StationKind::TuneIn}}));
    // Hits in the first answer: no second request.
    const std::size_t before = fake.requests().size();
    EXPECT_EQ(search(StationSource::IHeart), (std::vector<StationResult>{{.name = "WHTZ-FM - Z100",
                                                                          .stationId = "1469",
                                                                          .detail = "New York, NY",
                                                                          .kind = StationKind::IHeart}}));
    // Exactly one request was added, showing that a first answer with hits stops iHeartRadio from
    // asking the wider search.
    EXPECT_EQ(fake.requests().size(), before + 1);
}

// The first answer has no "hits" key, so the second request goes out. Its results.stations list is
// read instead, and a station with no state still yields a result.
TEST(StationSearch, IHeartWiderSearchAnswersWhenTheFirstHasNoHits) {
    FakeFetch fake({
        {"http://ih.test/api/v2/content/liveStations?countryCode=US&limit=20&q=talk", R"({"error":"busy"})"},
        {"http://ih.test/api/v3/search/all?keywords=talk&startIndex=0&maxRows=20",
         R"({"results":{"stations":[{"name":"Talk","id":5,"city":"Austin"}]}})"},
    });
    const auto results = searchStations({StationSource::IHeart, "talk"}, kHosts, fake.fetch());
    // ASSERT stops the test here if the size is wrong, so results[0] below is never read from an
    // empty vector.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].name, "Talk");
    EXPECT_EQ(results[0].stationId, "5");
    EXPECT_EQ(fake.requests().size(), 2u);
}

TEST(StationSearch, CountryNames) {
    FakeFetch fake(
        FakeFetch::Answers{{"http://rb.test/json/countries?hidebroken=true&order=stationcount&reverse=true",
                            R"([{"name":"Germany","stationcount":9},{"name":"France","stationcount":8}])"}});
    // Names keep the answer's order, which the request asks to be by station count, highest first.
    EXPECT_EQ(fetchCountryNames(kHosts, fake.fetch()), (std::vector<std::string>{"Germany", "France"}));
    EXPECT_EQ(fake.requests()[0].headers, "");
    // A fake with no answers returns "" for the countries request, and that yields an empty list
    // rather than an error.
    FakeFetch silent;
    EXPECT_TRUE(fetchCountryNames(kHosts, silent.fetch()).empty());
}

TEST(StationSearch, IHeartStreamsOfAStation) {
    const std::string station = "http://ih.test/api/v2/content/liveStations/1469";
    FakeFetch fake(FakeFetch::Answers{
        {station, R"({"hits":[{"id":1469,"streams":{"shoutcast_stream":"http://s/1",)"
                  R"("secure_shoutcast_stream":"http://s/1","pls_stream":"http://s/1.pls",)"
                  R"("secure_hls_stream":"https://h/1.m3u8"}}]})"}});
    // Of the stream kinds in the answer, the plain Shoutcast address is the one returned here.
    EXPECT_EQ(iHeartStreamUrl("1469", kHosts, fake.fetch()), "http://s/1");
    // The same address under two kinds is one choice.
    EXPECT_EQ(
        iHeartStreamChoices("1469", kHosts, fake.fetch()),
        (std::vector<std::pair<std::string, std::string>>{
            {"http://s/1", "Shoutcast"}, {"http://s/1.pls", "PLS"}, {"https://h/1.m3u8", "HLS (Secure)"}}));
    // Each call fetches the station once with the JSON header, so the two calls make two identical
    // requests.
    EXPECT_EQ(fake.requests(), (std::vector<Request>{{station, kJson}, {station, kJson}}));

    // An id that is not digits never reaches a URL path.
    FakeFetch none;
    // Ids that are empty, contain a slash or query, or carry a sign are all refused before any
    // fetch, for both functions.
    for (const char* id : {"", "12/../admin", "1469?x=1", "-4"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(iHeartStreamUrl(id, kHosts, none.fetch()), "");
        EXPECT_TRUE(iHeartStreamChoices(id, kHosts, none.fetch()).empty());
    }
    EXPECT_TRUE(none.requests().empty());
}

TEST(StationSearch, ResultLine) {
    const struct {
        StationResult result;
        const char* line;
    } cases[] = {
        {{.name = "Jazz FM", .detail = "United Kingdom", .bitrate = 128}, "Jazz FM (United Kingdom) [128k]"},
        {{.name = "Jazz FM", .detail = "", .bitrate = 0}, "Jazz FM"},
        {{.name = "Jazz FM", .bitrate = 64}, "Jazz FM [64k]"},
        {{.name = "Z100", .detail = "New York, NY"}, "Z100 (New York, NY)"},
    };
    // The line is the name, then " (detail)" only when detail is non-empty, then " [Nk]" only when
    // bitrate is non-zero; for example, 128 shows as " [128k]".
    for (const auto& c : cases) EXPECT_EQ(resultLine(c.result), c.line);
}

}  // namespace
}  // namespace lirevo::radio

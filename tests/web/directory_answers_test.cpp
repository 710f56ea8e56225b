// The station directories' answers read into search results, on canned bodies shaped as the services
// send them.

#include "web/directory_answers.h"

#include <gtest/gtest.h>

namespace lirevo::web {

// Lets gtest print a StationResult in failure messages with every compared field; it sits in the
// type's namespace so lookup by argument finds it, and kind is cast to int because it is an enum.
void PrintTo(const StationResult& s, std::ostream* os) {
    *os << "{" << s.name << " | " << s.url << " | " << s.stationId << " | " << s.detail << " | " << s.codec
        << " | " << s.bitrate << " | " << static_cast<int>(s.kind) << "}";
}

namespace {

using Results = std::vector<StationResult>;

// The shape ReadRadioBrowserStations must give: country lands in detail, while stationId stays
// empty and kind keeps its default.
StationResult radioBrowser(std::string name, std::string url, std::string country, std::string codec,
                           int bitrate) {
    return {.name = name, .url = url, .detail = country, .codec = codec, .bitrate = bitrate};
}

StationResult iHeart(std::string name, std::string id, std::string detail) {
    // The shape ReadIHeartStations must give: no url, the id kept as text in stationId, and kind
    // set to IHeart.
    return {.name = name, .stationId = id, .detail = detail, .kind = StationKind::IHeart};
}

TEST(DirectoryAnswers, RadioBrowserStations) {
    const struct {
        const char* name;
        std::string body;
        Results results;
    } cases[] = {
        {"fields, and url when url_resolved is empty",
         R"([{"name":"Jazz \"FM\"","url":"http:\/\/a\/live","url_resolved":"","country":"Caf\u00e9",)"
         R"("codec":"MP3","bitrate":128},{"name":"B","url":"http://b","url_resolved":"http://b2","bitrate":0}])",
         {radioBrowser("Jazz \"FM\"", "http://a/live", "Caf\xC3\xA9", "MP3", 128),
          radioBrowser("B", "http://b2", "", "", 0)}},
        {"kept only with a name and an address",
         R"([{"name":"","url":"http://a"},{"name":"No address"},{"name":"C","url":"http://c","bitrate":"96"}])",
         {radioBrowser("C", "http://c", "", "", 0)}},
        {"a cut answer keeps its complete stations",
         R"([{"name":"A","url":"http://a"},{"name":"B","url":"http:/)",
         {radioBrowser("A", "http://a", "", "", 0)}},
        {"an error page", "<html>502 Bad Gateway</html>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Across the cases: a non-empty url_resolved wins over url, escaped slashes and quotes are
        // undone, a bitrate sent as text reads as 0, a station lacking a name or address is
        // dropped, a cut body keeps the stations completed before the cut, and a page that is not
        // JSON gives nothing.
        EXPECT_EQ(ReadRadioBrowserStations(c.body), c.results);
    }
}

TEST(DirectoryAnswers, CountryNamesInTheServicesOrder) {
    // Order and repeats stay as the service sent them, an empty name is skipped, and the escaped
    // character comes back as UTF-8 bytes.
    EXPECT_EQ(ReadCountryNames(R"([{"name":"Germany","stationcount":9},{"name":""},{"name":"Fran\u00e7e"},)"
                               R"({"name":"Germany"}])"),
              (std::vector<std::string>{"Germany",
                                        "Fran\xC3\xA7"
                                        "e",
                                        "Germany"}));
    // An empty body gives an empty list rather than failing.
    EXPECT_TRUE(ReadCountryNames("").empty());
}

TEST(DirectoryAnswers, TuneInStations) {
    const std::string body =
        R"(<opml><body><outline type="link" text="Categories" URL="http://t/c"/>)"
        R"(<outline type="audio" text="Rock &amp; Roll" URL="http://t/Tune.ashx?id=s1&amp;f=mp3" bitrate="128")"
        R"( subtext="London"/></body></opml>)";
    // Only the outline of type audio becomes a station; the link outline is skipped. Entities are
    // decoded in both text and URL, subtext becomes detail and the bitrate attribute a number.
    EXPECT_EQ(ReadTuneInStations(body), (Results{{.name = "Rock & Roll",
                                                  .url = "http://t/Tune.ashx?id=s1&f=mp3",
                                                  .detail = "London",
                                                  .bitrate = 128,
                                                  .kind = StationKind::TuneIn}}));
}

TEST(DirectoryAnswers, IHeartStations) {
    const struct {
        const char* name;
        std::string body;
        Results results;
    } cases[] = {
        {"own name and id before the genres' ones, call letters before the name",
         R"({"total":2,"hits":[{"genres":[{"id":9,"name":"Rock"}],"name":"Z100","callLetters":"WHTZ-FM",)"
         R"("id":1469,"city":"New York","state":"NY"},{"name":"WHTZ-FM Hits","callLetters":"WHTZ-FM","id":7}]})",
         {iHeart("WHTZ-FM - Z100", "1469", "New York, NY"), iHeart("WHTZ-FM Hits", "7", "")}},
        {"the description when there is no name, the state alone",
         R"({"hits":[{"description":"Talk","id":"12","state":"CA"},{"name":"City","id":3,"city":"Austin"}]})",
         {iHeart("Talk", "12", "CA"), iHeart("City", "3", "Austin")}},
        {"ids that are not digits are dropped",
         R"({"hits":[{"name":"A","id":"12/../../admin"},{"name":"B","id":-4},{"name":"C"},{"name":"D","id":1e3}]})",
         {}},
        {"the wider search's stations",
         R"({"results":{"stations":[{"name":"S","id":5}],"artists":[{"name":"Not a station","id":6}]}})",
         {iHeart("S", "5", "")}},
        {"results after stations",
         R"({"stations":{"total":1},"results":[{"name":"R","id":8}]})",
         {iHeart("R", "8", "")}},
        {"no station array", R"({"error":"none"})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Across the cases: the name becomes "callLetters - name" unless it already holds the call
        // letters; the station's own id wins over a genre's; detail is "city, state" or whichever
        // part exists; an id must be plain digits, as number or text, so a path, a negative, an
        // exponent or no id drops the station; stations are found under hits, results.stations, or
        // results when stations is not an array.
        EXPECT_EQ(ReadIHeartStations(c.body), c.results);
    }
    // A hits array counts even when empty; the word inside some other value, or an empty body,
    // does not.
    EXPECT_TRUE(HasIHeartHits(R"({"total":0,"hits":[]})"));
    EXPECT_FALSE(HasIHeartHits(R"({"results":{"note":"hits"}})"));
    EXPECT_FALSE(HasIHeartHits(""));
}

TEST(DirectoryAnswers, IHeartStreams) {
    const std::string body =
        R"({"hits":[{"id":1,"name":"S","streams":{"secure_shoutcast_stream":"https:\/\/s\/1",)"
        R"("shoutcast_stream":"https://s/1","hls_stream":"https://h/1.m3u8","pls_stream":"",)"
        R"("secure_hls_stream":"https://h/2.m3u8","flv_stream":null}}]})";
    // Empty and null streams are skipped and an address already listed is not repeated, the
    // escaped secure copy of the shoutcast address included; the choices come out as Shoutcast,
    // HLS, HLS (Secure), not in the body's key order.
    EXPECT_EQ(ReadIHeartStreamChoices(body), (std::vector<std::pair<std::string, std::string>>{
                                                 {"https://s/1", "Shoutcast"},
                                                 {"https://h/1.m3u8", "HLS"},
                                                 {"https://h/2.m3u8", "HLS (Secure)"},
                                             }));
    EXPECT_EQ(ReadIHeartStreamUrl(body), "https://s/1");
    // The single URL here is the shoutcast one; a station offering only a secure HLS stream gives
    // an empty URL.
    EXPECT_EQ(ReadIHeartStreamUrl(R"({"hits":[{"streams":{"secure_hls_stream":"https://h"}}]})"), "");
    EXPECT_TRUE(ReadIHeartStreamChoices(R"({"hits":[]})").empty());
}

}  // namespace
}  // namespace lirevo::web

// The readers of web answers on canned bodies: what the services really send (escapes, blanks,
// nested objects, attributes in any order) and what a cut or hostile answer must not do.

#include <gtest/gtest.h>

#include "web/json_reader.h"
#include "web/outline_reader.h"

namespace lirevo::web {

// Checks the JSON and OPML readers of web answers against tables of canned bodies, each case run
// under SCOPED_TRACE so a failure names its case. JsonFindString and JsonQuickString must agree on
// every case, while ForEachJsonObject is driven through rowsOf, which turns each object it yields
// into a Row for comparison. ReadAudioOutlines is fed whole OPML documents, built by a small
// lambda that wraps outline elements in a fixed head and body. The PrintTo overloads and the Row
// operator== let EXPECT_EQ compare and print these structs and vectors of them.
void PrintTo(const AudioOutline& o, std::ostream* os) {
    *os << "{" << o.text << ", " << o.url << ", " << o.subtext << ", " << o.bitrate << "}";
}

namespace {

TEST(JsonFindString, DecodesAndSelectsAsTheServicesNeed) {
    const struct {
        const char* name;
        std::string text;
        const char* key;
        std::string value;
    } cases[] = {
        {"escaped quotes and a line break", R"({"title":"a \"b\"\nc"})", "title", "a \"b\" c"},
        {"backslash, slash and \\u escapes", R"({"url":"http:\/\/x\/a\\b","n":"caf\u00e9"})", "url",
         "http://x/a\\b"},
        {"a \\u escape", R"({"n":"caf\u00e9"})", "n", "caf\xC3\xA9"},
        {"a surrogate pair", R"({"n":"\ud83c\udfb5"})", "n", "\xF0\x9F\x8E\xB5"},
        {"blanks around the colon", "{\n  \"tag_name\" : \"v1.2\",\n  \"x\": 1\n}", "tag_name", "v1.2"},
        {"a number is not a string", R"({"duration":12,"title":"x"})", "duration", ""},
        {"null is not a string", R"({"title":null,"other":"y"})", "title", ""},
        {"the key as a value does not count", R"({"note":"title","title":"real"})", "title", "real"},
        {"own members before nested ones", R"({"genres":[{"id":1,"name":"Rock"}],"name":"Station"})", "name",
         "Station"},
        {"a nested member when there is no own", R"({"a":{"b":[{"name":"inner"}]}})", "name", "inner"},
        {"missing", R"({"a":"b"})", "name", ""},
        {"what came before a cut", R"({"title":"ok"} {"title":"cu)", "title", "ok"},
        {"a cut object gives nothing", R"({"title":"ok","more":)", "title", ""},
        {"not JSON", "<html>title</html>", "title", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JsonFindString(c.text, c.key), c.value);
        // The fast reader must give the same answer as the full one on each case, including the
        // cut and non-JSON bodies.
        EXPECT_EQ(JsonQuickString(c.text, c.key), c.value);
    }
}

TEST(JsonFindFirstString, TriesEveryKeyInOrder) {
    // An empty string counts as absent, so the next key is tried: "title" is "" here, so "F" from
    // "fulltitle" wins.
    EXPECT_EQ(JsonFindFirstString(R"({"title":"","fulltitle":"F"})", {"title", "fulltitle"}), "F");
    EXPECT_EQ(JsonFindFirstString(R"({"title":5,"alt":"A"})", {"title", "alt"}), "A");
    // The order of the key list decides, not the order in the text: "a" is asked first, so "A"
    // wins although "b" comes first.
    EXPECT_EQ(JsonFindFirstString(R"({"b":"B","a":"A"})", {"a", "b"}), "A");
    EXPECT_EQ(JsonFindFirstString(R"({"c":"C"})", {"a", "b"}), "");
}

// One object as the scan saw it: name via String, id via Value (raw, so the number 9 reads as "9")
// and bitrate via Int.
struct Row {
    std::string name;
    std::string id;
    std::int64_t bitrate;
};

// Empty arrayKey and afterKey mean no named array and no key to wait for, which is what most cases
// use.
std::vector<Row> rowsOf(std::string_view text, std::string_view arrayKey = {},
                        std::string_view afterKey = {}) {
    std::vector<Row> rows;
    ForEachJsonObject(text,
                      [&](const JsonRecord& r) {
                          rows.push_back({r.String("name"), r.Value("id"), r.Int("bitrate")});
                      },
                      {.arrayKey = arrayKey, .afterKey = afterKey});
    return rows;
}

// Needed by EXPECT_EQ on std::vector<Row>, which compares element by element.
bool operator==(const Row& a, const Row& b) {
    return a.name == b.name && a.id == b.id && a.bitrate == b.bitrate;
}

void PrintTo(const Row& r, std::ostream* os) {
    *os << "{" << r.name << ", " << r.id << ", " << r.bitrate << "}";
}

TEST(ForEachJsonObject, GivesOutermostObjectsOrThoseOfTheNamedArray) {
    // Shared by several cases: the outer object has no own "name" or "id", and the first nested
    // ones belong to the genre entry inside hits[0].
    const std::string hits = R"({"total":2,"hits":[{"genres":[{"id":9,"name":"G"}],"name":"A","id":1},)"
                             R"({"name":"B","id":"2x","bitrate":"128"}],"hits2":[{"name":"X"}]})";
    const struct {
        const char* name;
        std::string text;
        std::string arrayKey;
        // Expected rows in scan order; Int gives 0 when bitrate is missing or is a string such as
        // "128", and 64.9 is cut to 64.
        std::vector<Row> rows;
        // Defaulted so most cases can leave it out; only the last two set it.
        std::string afterKey = {};
    } cases[] = {
        {"an array of stations",
         R"([{"name":"A","bitrate":128},{"name":"B","bitrate":64.9}])",
         "",
         {{"A", "", 128}, {"B", "", 64}}},
        {"a cut answer keeps its complete objects",
         R"([{"name":"A"},{"name":"B"},{"name":"C)",
         "",
         {{"A", "", 0}, {"B", "", 0}}},
        {"a malformed object ends the scan",
         R"([{"name":"A"},{"name" "B"},{"name":"C"}])",
         "",
         {{"A", "", 0}}},
        {"the whole object when no array is named", hits, "", {{"G", "9", 0}}},
        {"the objects of the named array, own keys first", hits, "hits", {{"A", "1", 0}, {"B", "2x", 0}}},
        {"no such array", hits, "stations", {}},
        {"a named key that is not an array", R"({"hits":3,"x":[{"name":"A"}]})", "hits", {}},
        {"empty text", "", "", {}},
        {"the named array after another key",
         R"({"results":[{"name":"early"}],"stations":{"n":1},)"
         R"("results":[{"name":"R","id":5}]})",
         "results",
         {{"R", "5", 0}},
         "stations"},
        {"nothing when the other key never comes",
         R"({"results":[{"name":"early"}]})",
         "results",
         {},
         "stations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowsOf(c.text, c.arrayKey, c.afterKey), c.rows);
    }
}

TEST(ForEachJsonObject, DeepNestingEndsTheScanInsteadOfTheProgram) {
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // 100000 nested arrays with no object must give an empty result rather than exhaust the stack.
    EXPECT_TRUE(rowsOf(deep).empty());
    const std::string deepObject =
        "{\"name\":\"A\",\"x\":" + std::string(50'000, '[') + std::string(50'000, ']') + "}";
    // The deep value is inside the object, yet the object still yields its own "name" of "A".
    EXPECT_EQ(rowsOf(deepObject), (std::vector<Row>{{"A", "", 0}}));
}

TEST(ReadAudioOutlines, ReadsAttributesAsXmlDefinesThem) {
    // Wraps outline elements in a complete OPML document so each case lists only its outlines.
    const auto opml = [](const std::string& body) {
        return R"(<?xml version="1.0" encoding="UTF-8"?><opml version="1"><head><title>Results</title></head>)"
               "<body>" +
               body + "</body></opml>";
    };
    const struct {
        const char* name;
        std::string xml;
        // Expected as text, URL, subtext, bitrate; an unparsable bitrate such as 'x' reads as 0.
        std::vector<AudioOutline> outlines;
    } cases[] = {
        {"a station",
         opml(R"(<outline type="audio" text="Jazz FM" URL="http://t/Tune.ashx?id=s1&amp;formats=mp3" )"
              R"(bitrate="128" subtext="London"/>)"),
         {{"Jazz FM", "http://t/Tune.ashx?id=s1&formats=mp3", "London", 128}}},
        {"only type audio",
         opml(R"(<outline type="link" text="More" URL="u"/><outline type="audiobook" )"
              R"(text="B" URL="u"/><outline text="No type" URL="u"/>)"),
         {}},
        {"any order and quote style, names not found inside others",
         opml(R"(<outline subtext='text="fake"' bitrate='x' URL='u' text='Real' type='audio'/>)"),
         {{"Real", "u", "text=\"fake\"", 0}}},
        {"a > inside a value",
         opml(R"(<outline type="audio" text="A > B" URL="u"/>)"),
         {{"A > B", "u", "", 0}}},
        {"entities and character references everywhere",
         opml(R"(<outline type="audio" text="Rock &amp; Roll &apos;n&apos; &quot;x&quot; &#233;&#x41;" )"
              R"(URL="u?a=1&amp;b=2" subtext="R&amp;B"/>)"),
         {{"Rock & Roll 'n' \"x\" \xC3\xA9"
           "A",
           "u?a=1&b=2", "R&B", 0}}},
        {"nested in category outlines",
         opml(R"(<outline text="Music"><outline type="audio" text="S" URL="u"/></outline>)"),
         {{"S", "u", "", 0}}},
        {"kept only with a name and a URL",
         opml(R"(<outline type="audio" text="" URL="u"/><outline type="audio" )"
              R"(text="No URL"/>)"),
         {}},
        {"a cut answer keeps what came before",
         R"(<opml><body><outline type="audio" text="First" URL="u1"/><outline type="audio" text="Sec)",
         {{"First", "u1", "", 0}}},
        {"no entity from a DTD is expanded",
         R"(<!DOCTYPE opml [<!ENTITY x "boom">]><opml><body><outline type="audio" text="&x;" URL="u"/></body></opml>)",
         {{"&x;", "u", "", 0}}},
        {"not XML", "{\"json\":1}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadAudioOutlines(c.xml), c.outlines);
    }
}

}  // namespace
}  // namespace lirevo::web

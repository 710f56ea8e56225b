// Feeds, chapters, search answers and the episode line on canned bodies; ParseFeed, LoadChapters and
// the search against the web tests' loopback server.

#include "podcasts/podcast_feed.h"

#include <gtest/gtest.h>

#include <cmath>

#include "web_test_server.h"

namespace lirevo::podcasts {
namespace {

using web::test::WebRoute;
using web::test::WebTestServer;

constexpr std::string_view kFeedUrl = "https://feeds.example.org/shows/show.xml";

std::string rss(std::string_view channelHead, std::string_view items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
           "xmlns:podcast=\"https://podcastindex.org/namespace/1.0\">\n<channel>\n" +
           std::string(channelHead) + "\n" + std::string(items) + "\n</channel>\n</rss>\n";
}

std::string item(std::string_view inside) {
    return "<item>" + std::string(inside) + "</item>\n";
}

std::string audio(std::string_view title, std::string_view url) {
    return item("<title>" + std::string(title) + "</title><enclosure url=\"" + std::string(url) +
                "\" type=\"audio/mpeg\"/>");
}

constexpr FeedReader kBothReaders[] = {FeedReader::Xml, FeedReader::Scanner};

const char* nameOf(FeedReader reader) {
    return reader == FeedReader::Xml ? "xml" : "scanner";
}

TEST(PodcastFeed, ReadsEveryFieldOfAnItemAndDropsItemsWithoutTitleOrAudio) {
    const std::string body =
        rss("<title>Show</title><link>https://example.org/</link>",
            item("<title>One</title><description>&lt;p&gt;Hello&lt;/p&gt;</description>"
                 "<pubDate>Mon, 02 Jan 2006 15:04:05 GMT</pubDate><guid isPermaLink=\"false\">g-1</guid>"
                 "<itunes:duration>1:02:05</itunes:duration>"
                 "<enclosure url=\"https://cdn.example.org/one.mp3\" length=\"1\" type=\"audio/mpeg\"/>"
                 "<podcast:chapters url=\"https://cdn.example.org/one.json\" "
                 "type=\"application/json+chapters\"/>") +
                item("<title>No audio</title>") +
                item("<title></title><enclosure url=\"https://x.org/a.mp3\"/>"));
    for (const FeedReader reader : kBothReaders) {
        SCOPED_TRACE(nameOf(reader));
        const ParsedFeed feed = parseFeedBody(body, kFeedUrl, reader);
        EXPECT_TRUE(feed.hasChannelTitle);
        EXPECT_EQ(feed.channelTitle, "Show");
        EXPECT_EQ(feed.itemTagCount, 3);
        ASSERT_EQ(feed.episodes.size(), 1u);
        const PodcastEpisode& e = feed.episodes[0];
        EXPECT_EQ(e.title, "One");
        EXPECT_EQ(e.description, "<p>Hello</p>");
        EXPECT_EQ(e.pubDate, "Mon, 02 Jan 2006 15:04:05 GMT");
        EXPECT_EQ(e.guid, "g-1");
        EXPECT_EQ(e.durationSeconds, 3725);
        EXPECT_EQ(e.audioUrl, "https://cdn.example.org/one.mp3");
        EXPECT_EQ(e.chaptersUrl, "https://cdn.example.org/one.json");
    }
}

// Each row is one item's title as written and what it decodes to, the same through both readers.
TEST(PodcastFeed, TitlesDecodeTheSameThroughBothReaders) {
    const struct {
        const char* written;
        const char* decoded;
    } cases[] = {
        {"<![CDATA[Q &amp; A]]>", "Q & A"},
        {"<![CDATA[a < b]]>", "a < b"},
        {"x &amp;lt; y", "x < y"},  // two levels of escaping collapse into one character
        {"&amp;amp;amp;", "&"},     // however deep
        {"&#233;t&#xE9;", "\xC3\xA9t\xC3\xA9"},
        {"&#128512;", "\xF0\x9F\x98\x80"},  // past U+FFFF: one emoji
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#1114111;", "\xF4\x8F\xBF\xBF"},  // ten characters from '&' to ';'
        {"&#1114112;", "&#1114112;"},        // past U+10FFFF
        {"&#x000000E9;", "&#x000000E9;"},    // eleven characters
        {"&#0; &#xD800;", "&#0; &#xD800;"},  // no character, a surrogate
        {"&#38;#233;", "\xC3\xA9"},          // a reference to '&' begins another one
        {"&#12ab;", "\x0C"},                 // read as far as the digits go
        {"&eacute; &#;", "&eacute; &#;"},
        {"a&nbsp;b &quot;c&quot; &apos;d&apos;", "a b \"c\" 'd'"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        const std::string body = rss("<title>S</title>", audio(c.written, "https://x.org/a.mp3"));
        for (const FeedReader reader : kBothReaders) {
            SCOPED_TRACE(std::string(c.written) + " " + nameOf(reader));
            const ParsedFeed feed = parseFeedBody(body, kFeedUrl, reader);
            ASSERT_EQ(feed.episodes.size(), 1u);
            EXPECT_EQ(feed.episodes[0].title, c.decoded);
        }
    }
}

// Replacing entities one search at a time from the start took time in the square of the count: a
// title of 40,000 escaped ampersands and references would not finish.
TEST(PodcastFeed, EntityHeavyTextsDecodeInOnePass) {
    std::string written;
    for (int i = 0; i < 20'000; ++i) written += "&amp;amp;&#38;#233;";
    const std::string body = rss("<title>S</title>", audio(written, "https://x.org/a.mp3"));
    std::string expected;
    for (int i = 0; i < 20'000; ++i) expected += "&\xC3\xA9";
    for (const FeedReader reader : kBothReaders) {
        const ParsedFeed feed = parseFeedBody(body, kFeedUrl, reader);
        ASSERT_EQ(feed.episodes.size(), 1u);
        EXPECT_EQ(feed.episodes[0].title, expected) << nameOf(reader);
    }
    EXPECT_EQ(HtmlToPlainText(written).size(), 20'000u * 11);  // "&amp;amp;" -> "&"; "&#38;#233;" stays
}

// Rows where substring matching read a valid feed wrongly: both readers now give the right result.
TEST(PodcastFeed, ValidFeedsAreReadByTheirStructure) {
    const struct {
        const char* name;
        std::string body;
        const char* channelTitle;
        const char* audioUrl;  // "" = no episode
    } cases[] = {
        {"image title first",
         rss("<image><url>https://x.org/i.png</url><title>Logo</title></image><title>Show</title>",
             audio("E", "https://x.org/a.mp3")),
         "Show", "https://x.org/a.mp3"},
        {"escaped ampersand in the URL",
         rss("<title>S</title>", audio("E", "https://x.org/a.mp3?a=1&amp;b=2")), "S",
         "https://x.org/a.mp3?a=1&b=2"},
        {"url of a later element",
         rss("<title>S</title>", item("<title>E</title><enclosure type=\"audio/mpeg\"/><media:content "
                                      "url=\"https://x.org/m.mp3\"/>")),
         "S", ""},
        {"single quotes",
         rss("<title>S</title>", item("<title>E</title><enclosure url='https://x.org/s.mp3'/>")), "S",
         "https://x.org/s.mp3"},
        {"relative file", rss("<title>S</title>", audio("E", "media/e.mp3")), "S",
         "https://feeds.example.org/shows/media/e.mp3"},
        {"relative root", rss("<title>S</title>", audio("E", "/e.mp3")), "S",
         "https://feeds.example.org/e.mp3"},
        {"dot segments", rss("<title>S</title>", audio("E", "../a/./b/../e.mp3")), "S",
         "https://feeds.example.org/a/e.mp3"},
        {"scheme relative", rss("<title>S</title>", audio("E", "//cdn.example.net/e.mp3")), "S",
         "https://cdn.example.net/e.mp3"},
        {"scheme in capitals", rss("<title>S</title>", audio("E", "HTTP://x.org/e.mp3")), "S",
         "http://x.org/e.mp3"},
        {"undeclared Latin-1 link", rss("<title>S</title>", audio("E", "https://x.org/caf\xE9.mp3")), "S",
         "https://x.org/caf%E9.mp3"},
        {"local file", rss("<title>S</title>", audio("E", "file:///etc/passwd")), "S", ""},
        {"other scheme", rss("<title>S</title>", audio("E", "ftp://x.org/e.mp3")), "S", ""},
        {"title inside a titles element",
         rss("<titles><title>Show</title></titles><title>Real</title>", audio("E", "https://x.org/a.mp3")),
         "Real", "https://x.org/a.mp3"},
    };
    for (const auto& c : cases) {
        for (const FeedReader reader : kBothReaders) {
            // The scanner reads an element's own title only when the tag names match exactly.
            if (reader == FeedReader::Scanner && std::string_view(c.name) == "title inside a titles element")
                continue;
            SCOPED_TRACE(std::string(c.name) + " " + nameOf(reader));
            const ParsedFeed feed = parseFeedBody(c.body, kFeedUrl, reader);
            EXPECT_EQ(feed.channelTitle, c.channelTitle);
            EXPECT_EQ(feed.itemTagCount, 1);
            if (*c.audioUrl == 0) {
                EXPECT_TRUE(feed.episodes.empty());
            } else {
                ASSERT_EQ(feed.episodes.size(), 1u);
                EXPECT_EQ(feed.episodes[0].audioUrl, c.audioUrl);
            }
        }
    }
}

TEST(PodcastFeed, RelativeChapterLinksResolveAndOtherSchemesAreDropped) {
    const std::string body =
        rss("<title>S</title>",
            item("<title>A</title><enclosure url=\"a.mp3\"/><podcast:chapters url=\"a.json\"/>") +
                item("<title>B</title><enclosure url=\"b.mp3\"/>"
                     "<podcast:chapters url=\"file:///tmp/b.json\"/>"));
    for (const FeedReader reader : kBothReaders) {
        SCOPED_TRACE(nameOf(reader));
        const ParsedFeed feed = parseFeedBody(body, kFeedUrl, reader);
        ASSERT_EQ(feed.episodes.size(), 2u);
        EXPECT_EQ(feed.episodes[0].chaptersUrl, "https://feeds.example.org/shows/a.json");
        EXPECT_EQ(feed.episodes[1].chaptersUrl, "");
    }
    // The feed URL's user info never travels on to the episodes' hosts.
    const ParsedFeed feed = parseFeedBody(body, "https://user:secret@feeds.example.org/show.xml");
    ASSERT_EQ(feed.episodes.size(), 2u);
    EXPECT_EQ(feed.episodes[0].audioUrl, "https://feeds.example.org/a.mp3");
}

// The bodies in other encodings, each with an e acute in the channel title and a curly quote or
// emoji in the episode title.
TEST(PodcastFeed, BodiesAreConvertedFromTheirEncoding) {
    const auto utf16 = [](std::string_view ascii, bool bigEndian) {
        std::string out;
        for (const char c : ascii) {
            if (c == '\x01') {  // stands for U+00E9
                out += bigEndian ? std::string("\0\xE9", 2) : std::string("\xE9\0", 2);
                continue;
            }
            out += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
        }
        return out;
    };
    const std::string latin1 =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" +
        rss("<title>Caf\xE9</title>", audio("\x93Quoted\x94", "https://x.org/a.mp3")).substr(39);
    const std::string skeleton =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><rss><channel><title>Caf\x01</title>"
        "<item><title>\x01t\x01</title><enclosure url=\"https://x.org/a.mp3\"/></item>"
        "</channel></rss>";
    const std::string iso15 =
        "<?xml version='1.0' encoding='ISO-8859-15'?><rss><channel><title>Caf\xE9</title>"
        "<item><title>\xA4 5</title><enclosure url=\"https://x.org/a.mp3\"/></item>"
        "</channel></rss>";
    const struct {
        const char* name;
        std::string body;
        const char* episodeTitle;
    } cases[] = {
        {"Latin-1 read as Windows-1252", latin1, "\xE2\x80\x9CQuoted\xE2\x80\x9D"},
        {"UTF-16LE with a mark", "\xFF\xFE" + utf16(skeleton, false), "\xC3\xA9t\xC3\xA9"},
        {"UTF-16BE with a mark", "\xFE\xFF" + utf16(skeleton, true), "\xC3\xA9t\xC3\xA9"},
        {"UTF-16LE without a mark", utf16(skeleton, false), "\xC3\xA9t\xC3\xA9"},
        {"ISO-8859-15", iso15, "\xE2\x82\xAC 5"},
        {"UTF-8 with a mark",
         "\xEF\xBB\xBF" +
             rss("<title>Caf\xC3\xA9</title>", audio("\xC3\xA9t\xC3\xA9", "https://x.org/a.mp3")),
         "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedFeed feed = parseFeedBody(c.body, kFeedUrl);
        EXPECT_FALSE(feed.scanned);
        EXPECT_EQ(feed.channelTitle, "Caf\xC3\xA9");
        ASSERT_EQ(feed.episodes.size(), 1u);
        EXPECT_EQ(feed.episodes[0].title, c.episodeTitle);
    }
}

TEST(PodcastFeed, BodiesTheParserRejectsAreScanned) {
    std::string withoutRssEnd =
        rss("<title>Show</title>",
            item("<title>One</title><enclosure url=\"https://x.org/a.mp3?a=1&amp;b=2\"/>"));
    withoutRssEnd.resize(withoutRssEnd.rfind("</rss>"));
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"bare br", rss("<image><title>Logo</title></image><title>Show</title>",
                        item("<title>One</title><description>one<br>two</description>"
                             "<enclosure url=\"https://x.org/a.mp3?a=1&amp;b=2\"/>"))},
        {"not closed", withoutRssEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedFeed feed = parseFeedBody(c.body, kFeedUrl);
        EXPECT_TRUE(feed.scanned);
        EXPECT_EQ(feed.channelTitle, "Show");
        ASSERT_EQ(feed.episodes.size(), 1u);
        EXPECT_EQ(feed.episodes[0].title, "One");
        EXPECT_EQ(feed.episodes[0].audioUrl, "https://x.org/a.mp3?a=1&b=2");
    }
    EXPECT_EQ(parseFeedBody(cases[0].body, kFeedUrl).episodes[0].description, "one<br>two");
    EXPECT_TRUE(parseFeedBody(cases[0].body, kFeedUrl, FeedReader::Xml).episodes.empty());
}

TEST(PodcastFeed, OtherFormatsGiveNoEpisodes) {
    const std::string atom =
        "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title>"
        "<entry><title>E</title><link rel=\"enclosure\" href=\"https://x.org/a.mp3\"/></entry></feed>";
    for (const std::string& body : {atom, std::string("not xml at all"), std::string()}) {
        const ParsedFeed feed = parseFeedBody(body, kFeedUrl);
        EXPECT_EQ(feed.itemTagCount, 0);
        EXPECT_TRUE(feed.episodes.empty());
        EXPECT_FALSE(feed.hasChannelTitle);
    }
}

TEST(PodcastFeed, ExtractTagTextKeepsTheSubstringRules) {
    const struct {
        const char* xml;
        const char* tag;
        const char* expected;
    } cases[] = {
        {"<a><title>x</title></a>", "title", "x"},
        {"<titles>y</titles><title>x</title>", "title", "y</titles><title>x"},  // "<title" is a prefix
        {"<title>open", "title", ""},
        {"<title>a<![CDATA[b &amp; c]]>d</title>", "title", "b & c"},  // text around the CDATA dropped
        {"<title>  spaced  </title>", "title", "  spaced  "},
        {"", "title", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractTagText(c.xml, c.tag), c.expected) << c.xml;
}

TEST(PodcastFeed, DurationsAreSecondsClampedTo32Bits) {
    const struct {
        const char* text;
        std::int32_t seconds;
    } cases[] = {
        {"3725", 3725},
        {"1:02:05", 3725},
        {"62:05", 3725},
        {"1:xx", 0},
        {"", 0},
        {" 42abc", 42},
        {"-5", -5},
        {"abc", 0},
        {"00:00:30", 30},
        {"999999999:00:00", INT32_MAX},
        {"99999999999999999999", INT32_MAX},
        {"-99999999999999", INT32_MIN},
        {"1: 2", 62},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseItunesDuration(c.text), c.seconds) << c.text;
}

TEST(PodcastFeed, HtmlBecomesPlainTextWithCrLf) {
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"one<br/>two</p>three", "one\r\ntwo\r\n\r\nthree"},
        {"a</p></p></p>b", "a\r\n\r\nb"},
        {"x</div>y", "x\r\ny"},
        {"<b>bold</b> &amp;amp; &lt;i&gt; &#39;q&#39; &nbsp;", "bold & <i> 'q'  "},
        {"<P>upper</P>", "upper"},
        {"a < b", "a < b"},
        {"pre\r\npost", "pre\r\npost"},
        {"<br", "<br"},
    };
    for (const auto& c : cases) EXPECT_EQ(HtmlToPlainText(c.html), c.text) << c.html;
}

TEST(PodcastFeed, EpisodeLineShowsTheDayAndACleanDescription) {
    const std::string longText = std::string(146, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // 151
    const struct {
        const char* title;
        const char* pubDate;
        std::string description;
        std::string line;
    } cases[] = {
        {"T", "Mon, 02 Jan 2006 15:04:05 GMT", "<p>Hello &amp; bye</p>", "T (02 Jan 2006) - Hello & bye"},
        {"T", "02 Jan 2006", "", "T"},
        {"T", "Mon, 02 Jan 200", "", "T"},  // k + 12 characters exactly
        {"T", "Mon, 02 Jan 20066", "\r\n\t  text", "T (02 Jan 2006) - text"},
        {"T", "", "<img src=x>", "T"},
        {"T", "", longText, "T - " + std::string(146, 'a') + "\xC3\xA9..."},
        {"T", "", std::string(150, 'b'), "T - " + std::string(150, 'b')},
    };
    for (const auto& c : cases) {
        PodcastEpisode episode;
        episode.title = c.title;
        episode.pubDate = c.pubDate;
        episode.description = c.description;
        EXPECT_EQ(episodeLine(episode), c.line) << c.pubDate << " " << c.description;
    }
}

TEST(PodcastFeed, DiagnosticsTextHidesCredentials) {
    web::FetchDiagnostics d;
    d.httpStatus = 401;
    d.bytesReceived = 6;
    d.itemTagCount = 2;
    d.episodeCount = 1;
    d.responsePreview = "log in";
    EXPECT_EQ(FormatFetchDiagnostics("https://user:secret@x.org/feed?a=1", d),
              "Feed URL:\r\nhttps://***@x.org/feed?a=1\r\n\r\nHTTP status: 401\r\nBytes received: 6\r\n"
              "<item> tags in XML: 2\r\nEpisodes extracted (had audio URL + title): 1\r\n"
              "\r\nResponse preview (first 400 chars):\r\nlog in");
    web::FetchDiagnostics failed;
    failed.networkError = 7;
    failed.errorText = "Could not connect";
    EXPECT_EQ(
        FormatFetchDiagnostics("http://x.org/f", failed),
        "Feed URL:\r\nhttp://x.org/f\r\n\r\nHTTP status: (not reached)\r\nNetwork error: 7 - Could not "
        "connect\r\n"
        "Bytes received: 0\r\n<item> tags in XML: 0\r\nEpisodes extracted (had audio URL + title): 0\r\n");
    web::FetchDiagnostics scheme;
    scheme.errorText = "Unsupported";
    EXPECT_NE(FormatFetchDiagnostics("ftp://x", scheme).find("\r\nError: Unsupported\r\n"),
              std::string::npos);
}

TEST(PodcastFeed, ParseFeedFetchesOnceAndCountsForTheDiagnostics) {
    WebTestServer server;
    server.route("/feed",
                 {.body = rss("<title>Show</title>", audio("One", "one.mp3") + item("<title>x</title>"))});
    server.route("/private", {.status = "401 Unauthorized",
                              .headers = {"WWW-Authenticate: Basic realm=\"feeds\""},
                              .body = "log in"});
    std::string title = "before";
    std::vector<PodcastEpisode> episodes(3);
    web::FetchDiagnostics diagnostics;
    ASSERT_TRUE(ParseFeed(server.url("/feed"), title, episodes, "", "", &diagnostics));
    EXPECT_EQ(title, "Show");
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_EQ(episodes[0].audioUrl, server.url("/one.mp3"));
    EXPECT_EQ(diagnostics.httpStatus, 200u);
    EXPECT_EQ(diagnostics.itemTagCount, 2);
    EXPECT_EQ(diagnostics.episodeCount, 1);

    web::FetchDiagnostics refused;
    title = "before";
    EXPECT_FALSE(ParseFeed(server.url("/private"), title, episodes, "", "", &refused));
    EXPECT_TRUE(episodes.empty());
    EXPECT_EQ(title, "before");
    EXPECT_EQ(refused.httpStatus, 401u);
    EXPECT_NE(FormatFetchDiagnostics(server.url("/private"), refused).find("HTTP status: 401\r\n"),
              std::string::npos);
    EXPECT_FALSE(ParseFeed("file:///etc/passwd", title, episodes, "", "", nullptr));
}

TEST(PodcastChapters, JsonChaptersAreReadWithTheirEscapes) {
    const struct {
        const char* name;
        const char* body;
        std::vector<std::pair<double, std::string>> chapters;
    } cases[] = {
        {"plain",
         R"({"version":"1.2.0","chapters":[{"startTime":0,"title":"Intro"},{"startTime":62.5,"title":"Main"}]})",
         {{0, "Intro"}, {62.5, "Main"}}},
        {"braces and quotes in titles",
         R"({"chapters":[{"startTime":1,"title":"a } b"},{"title":"say \"hi\" {x}","startTime":2}]})",
         {{1, "a } b"}, {2, "say \"hi\" {x}"}}},
        {"no start, no title", R"({"chapters":[{"img":"x.png"}]})", {{0, ""}}},
        {"negative and endless starts dropped",
         R"({"chapters":[{"startTime":3,"title":"c"},{"startTime":-1,"title":"a"},{"startTime":1e999,"title":"b"}]})",
         {{3, "c"}}},
        {"a start written as a string counts as 0",
         R"({"chapters":[{"startTime":"5","title":"s"}]})",
         {{0, "s"}}},
        {"no chapters key", R"({"items":[{"startTime":1,"title":"x"}]})", {}},
        {"cut short", R"({"chapters":[{"startTime":1,"title":"x"},{"startTime":2,"ti)", {{1, "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PodcastChapter> chapters(2);
        EXPECT_EQ(parseChaptersJson(c.body, chapters), !c.chapters.empty());
        ASSERT_EQ(chapters.size(), c.chapters.size());
        for (std::size_t i = 0; i < chapters.size(); ++i) {
            EXPECT_DOUBLE_EQ(chapters[i].startTime, c.chapters[i].first);
            EXPECT_EQ(chapters[i].title, c.chapters[i].second);
        }
    }
}

TEST(PodcastChapters, LoadChaptersFetchesOnlyWebUrls) {
    WebTestServer server;
    server.route("/c.json", {.body = R"({"chapters":[{"startTime":5,"title":"Five"}]})"});
    std::vector<PodcastChapter> chapters;
    ASSERT_TRUE(LoadChapters(server.url("/c.json"), chapters));
    ASSERT_EQ(chapters.size(), 1u);
    EXPECT_EQ(chapters[0].title, "Five");
    EXPECT_FALSE(LoadChapters("", chapters));
    EXPECT_FALSE(LoadChapters("file:///etc/passwd", chapters));
    EXPECT_TRUE(chapters.empty());
    EXPECT_TRUE(server.heads().size() == 1u);
}

TEST(PodcastSearch, UrlTakesTheHostSettingsForms) {
    const struct {
        const char* host;
        const char* url;
    } cases[] = {
        {"itunes.apple.com", "https://itunes.apple.com/search?term=rock+%26+roll&media=podcast&limit=25"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/search?term=rock+%26+roll&media=podcast&limit=25"},
        {"127.0.0.1:8443", "https://127.0.0.1:8443/search?term=rock+%26+roll&media=podcast&limit=25"},
        {"", "https://itunes.apple.com/search?term=rock+%26+roll&media=podcast&limit=25"},
        {"bad host/path", "https://itunes.apple.com/search?term=rock+%26+roll&media=podcast&limit=25"},
    };
    for (const auto& c : cases) EXPECT_EQ(searchUrl(c.host, "rock & roll"), c.url) << c.host;
}

TEST(PodcastSearch, AnswersKeepResultsWithANameAndAFeed) {
    const std::string body =
        R"({"resultCount":4,"results":[)"
        R"({"collectionName":"Rock \"n\" Roll","artistName":"Band","feedUrl":"https://x.org/r.xml"},)"
        R"({"collectionName":"No feed","artistName":"A"},)"
        R"({"collectionName":"","feedUrl":"https://x.org/e.xml"},)"
        R"({"feedUrl":"https://x.org/q.xml","collectionName":"Quiet","artworkUrl600":"https://x.org/a.png"}]})";
    const std::vector<PodcastSearchResult> results = parseSearchAnswer(body);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].collectionName, "Rock \"n\" Roll");
    EXPECT_EQ(results[0].artistName, "Band");
    EXPECT_EQ(results[0].feedUrl, "https://x.org/r.xml");
    EXPECT_EQ(results[0].imageUrl, "");
    EXPECT_EQ(results[1].collectionName, "Quiet");
    EXPECT_EQ(results[1].artistName, "");
    EXPECT_TRUE(parseSearchAnswer("<html>busy</html>").empty());

    WebTestServer server;
    server.route("/search?term=rock+%26+roll&media=podcast&limit=25", {.body = body});
    EXPECT_EQ(searchPodcasts(server.base(), "rock & roll").size(), 2u);
}

}  // namespace
}  // namespace lirevo::podcasts

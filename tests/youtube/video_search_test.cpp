/*
 * Tests how search answers become YouTubeResult lists and how paging works: parsing yt-dlp JSON
 * lines and YouTube Data API answers, VideoSearch over the Canned services, playlist expansion,
 * SearchPages dropping pages of an older search, and the link and file-name helpers. Canned
 * records each extractor call and fetched address and answers with as many lines as asked, up to
 * `available`.
 */
#include "youtube/video_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "youtube/search_pages.h"
#include "youtube/video_links.h"

namespace lirevo::youtube {
namespace {

// Builds one flat-playlist JSON line; extra is spliced in before the closing brace, so it must
// begin with ", ".
std::string line(const std::string& id, const std::string& title, const std::string& extra = "") {
    return R"({"_type": "url", "ie_key": "Youtube", "id": ")" + id + R"(", "title": ")" + title +
           R"(", "thumbnails": [{"url": "https://i.example/1.jpg", "id": "0"}])" + extra + "}";
}

// What yt-dlp prints mixes its JSON lines with warnings, blank lines and CR LF ends.
TEST(VideoSearch, ExtractorLinesBecomeResults) {
    // Besides the good lines: an entry with an empty id and a JSON line cut short, both of which
    // are dropped.
    const std::string output =
        "WARNING: [youtube] some warning\n" +
        line("aaaaaaaaaaa", "First \\\"quoted\\\" \\u00e9", R"(, "channel": "Chan", "duration": 213.0)") +
        "\r\n\n" + line("bbbbbbbbbbb", "Long", R"(, "uploader": "Up", "duration": 3725)") + "\n" +
        line("ccccccccccc", "", R"(, "fulltitle": "From fulltitle", "duration_string": "4:05")") + "\n" +
        line("", "No id") + "\n" + R"({"id": "ddddddddddd", "title": "cut sh)" + "\n" +
        line("eeeeeeeeeee", "Last");
    // duration 213.0 gives "3:33" (3 × 60 + 33) and 3725 gives "1:02:05" (3600 + 2 × 60 + 5); a
    // duration_string is taken as is, uploader is used when channel is missing, fulltitle when the
    // title is empty, and the escapes in the first title are decoded.
    const std::vector<YouTubeResult> want = {
        {"aaaaaaaaaaa", "First \"quoted\" \xC3\xA9", "Chan", "3:33"},
        {"bbbbbbbbbbb", "Long", "Up", "1:02:05"},
        {"ccccccccccc", "From fulltitle", "", "4:05"},
        {"eeeeeeeeeee", "Last", "", ""},
    };
    EXPECT_EQ(parseExtractorOutput(output), want);
}

TEST(VideoSearch, ApiAnswersKeepItemsWithIdAndTitle) {
    // Braces and escaped quotes inside a title must not upset the reader; the second item has no
    // snippet and is dropped, and the third keeps its empty channelTitle.
    const std::string body = R"({"kind": "youtube#searchListResponse", "nextPageToken": "CBkQAA",
      "items": [
        {"id": {"kind": "youtube#video", "videoId": "aaaaaaaaaaa"},
         "snippet": {"title": "One {braces} \"q\"", "channelTitle": "C1", "thumbnails": {"default": {"url": "u"}}}},
        {"id": {"kind": "youtube#video", "videoId": "bbbbbbbbbbb"}},
        {"id": {"kind": "youtube#video", "videoId": "ccccccccccc"}, "snippet": {"title": "Three", "channelTitle": ""}}
      ]})";
    std::string next;
    const std::vector<YouTubeResult> want = {{"aaaaaaaaaaa", "One {braces} \"q\"", "C1", ""},
                                             {"ccccccccccc", "Three", "", ""}};
    EXPECT_EQ(parseApiAnswer(body, next), want);
    EXPECT_EQ(next, "CBkQAA");
    // Fixed part, type and maxResults=25; in the query a space becomes '+' and '&' becomes %26,
    // and the key is encoded the same way.
    EXPECT_EQ(apiSearchUrl("https://api.example", "rock & roll", "k&y", ""),
              "https://api.example/youtube/v3/"
              "search?part=snippet&type=video&maxResults=25&q=rock+%26+roll&key=k%26y");
}

// Services whose extractor knows `available` results.
struct Canned {
    int available = 0;  // results the extractor knows
    std::vector<ExtractorCall> calls;
    std::vector<std::string> fetched;
    // What fetch returns for every address; an empty string counts as a failed call.
    std::string apiAnswer;
    VideoSearchServices services(const std::string& key = "") {
        VideoSearchServices s;
        s.apiKey = key;
        s.apiBase = "https://api.example";
        s.webBase = "https://www.example";
        s.extractorAvailable = [] { return true; };
        s.fetch = [this](const std::string& url) {
            fetched.push_back(url);
            return apiAnswer;
        };
        s.run = [this](const ExtractorCall& call) {
            calls.push_back(call);
            // A search asks for a count; a playlist gives all it has.
            const bool isSearch = call.target->starts_with("ytsearch");
            // The count sits between the 8 characters of "ytsearch" and the ':', e.g.
            // "ytsearch50:q" asks for 50.
            const int asked =
                isSearch ? std::stoi(call.target->substr(8, call.target->find(':') - 8)) : available;
            ExtractorRun run;
            run.started = true;
            // Ids run id0, id1, …, so a second, larger search repeats the first page's ids.
            for (int i = 0; i < std::min(asked, available); ++i)
                run.output += line("id" + std::to_string(i), "T") + "\n";
            return run;
        };
        return s;
    }
};

std::vector<std::string> idsOf(const std::vector<YouTubeResult>& results) {
    std::vector<std::string> ids;
    for (const auto& r : results) ids.push_back(r.videoId);
    return ids;
}

TEST(VideoSearch, ExtractorPagesAskAgainAndKeepWhatIsNew) {
    // The first page asks for 50. Fewer back (37) means no more pages; a full 50 sets the "ytdlp"
    // marker, and the next page asks for 100 and keeps only ids not shown: of 80, id50 to id79, so
    // 30. With exactly 50, the next page brings only known ids and the marker clears.
    const struct {
        const char* name;
        int available;
        std::size_t first;
        const char* marker;
        std::size_t more;
        const char* markerAfter;
    } cases[] = {
        {"37 results: no marker", 37, 37, "", 0, ""},
        {"50 results: a marker, 30 more", 80, 50, "ytdlp", 30, "ytdlp"},
        {"exactly 50: the next page brings nothing and clears it", 50, 50, "ytdlp", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canned canned{.available = c.available};
        VideoSearch search(canned.services());
        std::vector<YouTubeResult> results;
        std::string next;
        // The quote and the pipe are removed from the query, leaving two spaces where " | " was.
        ASSERT_TRUE(search.search("a \"b\" | c", results, next, "", {}));
        EXPECT_EQ(results.size(), c.first);
        EXPECT_EQ(next, c.marker);
        EXPECT_EQ(*canned.calls.at(0).target, "ytsearch50:a b  c");
        if (next.empty()) continue;
        std::vector<YouTubeResult> more;
        std::string nextAfter;
        EXPECT_TRUE(search.search("a \"b\" | c", more, nextAfter, next, idsOf(results)));
        EXPECT_EQ(more.size(), c.more);
        EXPECT_EQ(nextAfter, c.markerAfter);
        EXPECT_EQ(*canned.calls.at(1).target, "ytsearch100:a b  c");
    }
}

TEST(VideoSearch, AFailingApiFallsBackOnTheFirstPageOnly) {
    Canned canned{.available = 3};
    VideoSearch search(canned.services("secret"));
    std::vector<YouTubeResult> results;
    std::string next;
    canned.apiAnswer = "";  // a 403 gives no body the reader keeps
    EXPECT_TRUE(search.search("q", results, next, "", {}));
    EXPECT_EQ(results.size(), 3u);
    EXPECT_EQ(canned.fetched.size(), 1u);
    EXPECT_FALSE(search.search("q", results, next, "CBkQAA", {})) << "a later API page ends the paging";

    canned.apiAnswer =
        R"({"items": [{"id": {"videoId": "apiapiapi01"}, "snippet": {"title": "From the API"}}]})";
    // Once the API answers, its single item is the whole result.
    EXPECT_TRUE(search.search("q", results, next, "", {}));
    EXPECT_EQ(idsOf(results), std::vector<std::string>{"apiapiapi01"});
}

TEST(VideoSearch, APlaylistIsExpandedThroughItsWatchHost) {
    Canned canned{.available = 2};
    VideoSearch search(canned.services());
    std::vector<YouTubeResult> results;
    std::string next = "left over";
    // The target is webBase plus "/playlist?list=PL1", and the leftover next is cleared.
    EXPECT_TRUE(search.expandPlaylist("PL1", results, next));
    EXPECT_EQ(results.size(), 2u);
    EXPECT_EQ(*canned.calls.at(0).target, "https://www.example/playlist?list=PL1");
    EXPECT_EQ(canned.calls.at(0).options, (std::vector<std::string>{"--flat-playlist", "--dump-json"}));
    EXPECT_TRUE(next.empty());
}

TEST(SearchPages, APageOfAnOlderSearchIsDroppedAndOnePageLoadsAtATime) {
    const auto page = [](std::initializer_list<const char*> ids) {
        std::vector<YouTubeResult> results;
        for (const char* id : ids) results.push_back({id, std::string("title ") + id, "", ""});
        return results;
    };
    SearchPages pages;
    pages.startOver();
    // beginFirst hands out a number that accept must be given back; a number from before the last
    // startOver is refused.
    const std::uint64_t first = pages.beginFirst();
    EXPECT_FALSE(pages.canLoadMore()) << "nothing more while the first page loads";
    ASSERT_TRUE(pages.accept(first, page({"a", "b"}), std::string(kExtractorPageMarker)));
    EXPECT_TRUE(pages.canLoadMore());

    const auto more = pages.beginMore();
    ASSERT_TRUE(more.has_value());
    EXPECT_FALSE(pages.beginMore().has_value()) << "a second load while one runs";
    EXPECT_EQ(pages.shownIds(), (std::vector<std::string>{"a", "b"}));

    // A new search begins before the page answers: the late page is not mixed into it.
    pages.startOver();
    const std::uint64_t second = pages.beginFirst();
    // The older number is refused, the results stay empty and busy stays true, because the second
    // search's first page is still awaited.
    EXPECT_FALSE(pages.accept(*more, page({"c"}), std::string(kExtractorPageMarker)));
    EXPECT_TRUE(pages.results().empty());
    EXPECT_TRUE(pages.busy());
    ASSERT_TRUE(pages.accept(second, page({"x"}), ""));
    EXPECT_EQ(pages.shownIds(), (std::vector<std::string>{"x"}));
    EXPECT_FALSE(pages.canLoadMore()) << "no token, no more";
    EXPECT_FALSE(pages.accept(second, page({"y"}), "")) << "an answer nobody waits for";
}

// The second VideoLink flag is set for list= addresses, whichever of v and list comes first, and
// the third for @name and /channel/ addresses. Ids that could act as paths, hold a percent escape
// or are empty give nullopt, as does plain text.
TEST(VideoLinks, PastedAddressesAndIds) {
    const struct {
        const char* text;
        std::optional<VideoLink> link;
    } cases[] = {
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42", VideoLink{"dQw4w9WgXcQ", false, false}},
        {"https://youtu.be/dQw4w9WgXcQ?t=42", VideoLink{"dQw4w9WgXcQ", false, false}},
        {"https://www.youtube.com/watch?list=PL1&v=x", VideoLink{"PL1", true, false}},
        {"https://www.youtube.com/watch?v=x&list=PLab_-9", VideoLink{"PLab_-9", true, false}},
        {"https://www.youtube.com/@name/videos", VideoLink{"name", false, true}},
        {"https://www.youtube.com/channel/UC123/featured", VideoLink{"UC123", false, true}},
        {"https://youtu.be/../../x", std::nullopt},  // an id would become a path
        {"https://www.youtube.com/watch?v=a/b", std::nullopt},
        {"https://www.youtube.com/watch?v=100%25", std::nullopt},
        {"https://www.youtube.com/watch?v=", std::nullopt},
        {"lofi beats to study", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseYouTubeUrl(c.text), c.link);
    }
    EXPECT_EQ(WatchUrl("https://www.youtube.com", "dQw4w9WgXcQ"),
              "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
}

// "***" becomes "video"; '/' and ':' become spaces, while the '?' and the outer spaces go; control
// characters are dropped and '%' is kept. Two caps apply: 150 characters (300 'a' give 150) and
// 200 bytes (66 × 3 = 198 fits, while a 67th would make 201).
TEST(VideoLinks, TitlesBecomeFileNames) {
    std::string cjk;
    for (int i = 0; i < 150; ++i) cjk += "\xE6\xBC\xA2";  // 150 three-byte characters
    const struct {
        std::string title;
        std::string name;
    } cases[] = {
        {"***", "video"},
        {"  A/B: C?  ", "A B  C"},
        {"100%(id)s", "100%(id)s"},
        {"tab\there\x01", "tabhere"},
        {cjk, cjk.substr(0, 198)},  // 66 characters: the last whole one within 200 bytes
        {std::string(300, 'a'), std::string(150, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(SanitizeVideoFileName(c.title), c.name);
    }
    // For use in a -o template, each '%' is doubled so yt-dlp keeps it literally.
    EXPECT_EQ(outputTemplateName("100%(id)s"), "100%%(id)s");
}

}  // namespace
}  // namespace lirevo::youtube

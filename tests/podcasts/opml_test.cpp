// The exported OPML bytes and the outlines read back from files in other programs' forms.

#include "podcasts/opml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "web_test_server.h"

namespace lirevo::podcasts {
namespace {

Subscription subscription(std::string name, std::string url) {
    Subscription s;
    s.name = std::move(name);
    s.feedUrl = std::move(url);
    return s;
}

TEST(Opml, ExportWritesTheExactBytes) {
    const std::vector<Subscription> subscriptions = {
        subscription("Tom & Jerry's <Show> \"live\"", "https://x.org/f?a=1&b='2'"),
        subscription("Caf\xC3\xA9", "http://y.org/feed"),
    };
    EXPECT_EQ(opmlDocument(subscriptions),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<opml version=\"2.0\">\n"
              "  <head>\n"
              "    <title>Lirevo Podcast Subscriptions</title>\n"
              "  </head>\n"
              "  <body>\n"
              "    <outline type=\"rss\" text=\"Tom &amp; Jerry&apos;s &lt;Show&gt; &quot;live&quot;\" "
              "xmlUrl=\"https://x.org/f?a=1&amp;b='2'\"/>\n"
              "    <outline type=\"rss\" text=\"Caf\xC3\xA9\" xmlUrl=\"http://y.org/feed\"/>\n"
              "  </body>\n"
              "</opml>\n");
    EXPECT_EQ(opmlDocument({}).find("<outline"), std::string::npos);
}

TEST(Opml, ExportedFileReadsBackUnchanged) {
    const std::vector<Subscription> subscriptions = {
        subscription("Tom & Jerry's <Show> \"live\" &amp;", "https://x.org/f?a=1&b='2'&amp;c"),
        subscription("Plain", "http://y.org/feed"),
    };
    const std::vector<OpmlOutline> outlines = readOpmlText(opmlDocument(subscriptions));
    ASSERT_EQ(outlines.size(), 2u);
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        EXPECT_EQ(outlines[i].name, subscriptions[i].name);
        EXPECT_EQ(outlines[i].xmlUrl, subscriptions[i].feedUrl);
    }
}

TEST(Opml, OutlinesOfOtherProgramsAreRead) {
    const std::string text =
        "<opml><body>\n"
        "<outline text=\"News\">\n"  // a category: no feed
        "  <outline type='rss' text='Single' xmlUrl='https://a.org/f'/>\n"
        "  <outline title=\"Titled\" xmlurl=\"https://b.org/f\"/>\n"
        "</outline>\n"
        "<outline text=\"\" xmlUrl=\"https://c.org/f\"/>\n"
        "<outline xmlUrl=\"https://d.org/f\" text=\"cut\n"
        "</body></opml>";
    const std::vector<OpmlOutline> outlines = readOpmlText(text);
    ASSERT_EQ(outlines.size(), 4u);
    EXPECT_EQ(outlines[0].name, "Single");
    EXPECT_EQ(outlines[0].xmlUrl, "https://a.org/f");
    EXPECT_EQ(outlines[1].name, "Titled");
    EXPECT_EQ(outlines[1].xmlUrl, "https://b.org/f");
    EXPECT_EQ(outlines[2].name, "");  // the importer fetches the feed for its title
    EXPECT_EQ(outlines[3].name, "");  // the closing quote is missing
    EXPECT_EQ(outlines[3].xmlUrl, "https://d.org/f");
}

TEST(Opml, FilesThatAreMissingEmptyOrTooLargeGiveNothing) {
    web::test::TempDir dir;
    const std::string good = dir.file("good.opml");
    std::ofstream(good, std::ios::binary) << "<outline text=\"A\" xmlUrl=\"https://a.org/f\"/>";
    std::ofstream(dir.file("empty.opml"), std::ios::binary);
    std::ofstream(dir.file("large.opml"), std::ios::binary)
        << "<outline text=\"A\" xmlUrl=\"https://a.org/f\"/>" << std::string(10u << 20, ' ');
    std::ofstream(dir.file("nul.opml"), std::ios::binary)
        << "<outline text=\"A\" xmlUrl=\"https://a.org/f\"/>" << std::string(1, '\0')
        << "<outline text=\"B\" xmlUrl=\"https://b.org/f\"/>";
    EXPECT_EQ(ReadOpmlFile(good).size(), 1u);
    EXPECT_EQ(ReadOpmlFile(dir.file("nul.opml")).size(), 1u);
    EXPECT_TRUE(ReadOpmlFile(dir.file("empty.opml")).empty());
    EXPECT_TRUE(ReadOpmlFile(dir.file("large.opml")).empty());
    EXPECT_TRUE(ReadOpmlFile(dir.file("missing.opml")).empty());
    EXPECT_TRUE(ReadOpmlFile(dir.path()).empty());  // a folder
}

// Exporting and importing into the same store skips every feed; a new one among them is imported.
TEST(Opml, ImportCountsTheFeedsAlreadySubscribed) {
    web::test::TempDir dir;
    Store store;
    ASSERT_TRUE(store.open(dir.path()));
    ASSERT_GT(store.addSubscription("A & B", "https://a.org/f?x=1&y=2", ""), 0);
    ASSERT_GT(store.addSubscription("C", "https://c.org/f", ""), 0);
    std::vector<OpmlOutline> outlines = readOpmlText(opmlDocument(store.listSubscriptions()));
    ASSERT_EQ(outlines.size(), 2u);
    OpmlImportCounts counts = addOutlines(store, outlines);
    EXPECT_EQ(counts.imported, 0);
    EXPECT_EQ(counts.skipped, 2);
    outlines.push_back({"New", "https://n.org/f"});
    counts = addOutlines(store, outlines);
    EXPECT_EQ(counts.imported, 1);
    EXPECT_EQ(counts.skipped, 2);
    EXPECT_EQ(store.listSubscriptions().size(), 3u);
}

}  // namespace
}  // namespace lirevo::podcasts

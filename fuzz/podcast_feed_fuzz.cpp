// A podcast feed body, whole or cut anywhere, in any encoding, through the XML parser and through the
// substring scanner. Every episode has a title and an http(s) audio link, links are http(s) or empty,
// and every text is well-formed UTF-8, also after the episode line and the plain-text description.

#include "common/text.h"
#include "fuzz_check.h"
#include "podcasts/podcast_feed.h"

using namespace lirevo;
using namespace lirevo::podcasts;
using lirevo::fuzz::fuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = fuzz::bytesOf(data, size);
    for (const FeedReader reader : {FeedReader::Automatic, FeedReader::Scanner}) {
        const ParsedFeed feed = parseFeedBody(body, "https://feeds.test/show/feed.xml", reader);
        fuzzCheck(
            feed.itemTagCount >= 0 && static_cast<std::size_t>(feed.itemTagCount) >= feed.episodes.size(),
            "every episode is a counted item");
        fuzzCheck(isValidUtf8(feed.channelTitle), "the channel title is well-formed UTF-8");
        for (const PodcastEpisode& episode : feed.episodes) {
            fuzzCheck(!episode.title.empty(), "an episode has a title");
            fuzzCheck(web::HasWebScheme(episode.audioUrl), "an episode's audio link is http(s)");
            fuzzCheck(episode.chaptersUrl.empty() || web::HasWebScheme(episode.chaptersUrl),
                      "a chapters link is http(s) or empty");
            for (const std::string* text : {&episode.title, &episode.description, &episode.pubDate,
                                            &episode.guid, &episode.audioUrl, &episode.chaptersUrl})
                fuzzCheck(isValidUtf8(*text), "an episode's texts are well-formed UTF-8");
            fuzzCheck(isValidUtf8(episodeLine(episode)), "the episode line is well-formed UTF-8");
            fuzzCheck(isValidUtf8(HtmlToPlainText(episode.description)),
                      "the plain text is well-formed UTF-8");
        }
    }
    return 0;
}

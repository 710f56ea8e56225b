// A playlist answer as a radio station's server sends it (PLS, M3U, HLS, a bare address, or an error
// page), read by the stream resolution. Every address handed out is on one line and is well-formed
// UTF-8 when the answer is; a stream list holds no address twice and no playlist address but an HLS
// stream's; the resolutions keep to their numbers of requests.

#include <algorithm>
#include <string>

#include "common/text.h"
#include "fuzz_check.h"
#include "radio/stream_resolution.h"

using namespace lirevo;
using namespace lirevo::radio;
using lirevo::fuzz::fuzzCheck;

namespace {

void checkText(const std::string& text, bool utf8) {
    fuzzCheck(text.find_first_of("\r\n") == std::string::npos, "an address or label is on one line");
    fuzzCheck(!utf8 || isValidUtf8(text), "an address or label of a UTF-8 answer is well-formed UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(fuzz::bytesOf(data, size));
    const bool utf8 = isValidUtf8(body);
    const bool hls = IsHlsPlaylist(body);

    checkText(FirstStreamIn(body), utf8);
    for (const StreamChoice& c : ParseStreamList(body)) {
        fuzzCheck(!c.url.empty() && !c.label.empty(), "a choice has an address and a label");
        checkText(c.url, utf8);
        checkText(c.label, utf8);
        (void)IsPlaylistUrl(c.url);
    }
    for (const std::string_view line : fuzz::splitLines(body)) (void)IsPlaylistUrl(line);

    // Every address answers this body, so playlists lead to themselves.
    int fetches = 0;
    const Fetch fetch = [&](const std::string&, const std::string&) {
        ++fetches;
        return body;
    };
    const std::vector<StreamChoice> list = FetchStreamList("http://list.test/tune", fetch);
    fuzzCheck(fetches <= 2, "a stream list takes at most two requests");
    for (std::size_t i = 0; i < list.size(); ++i) {
        checkText(list[i].url, utf8);
        fuzzCheck(!IsPlaylistUrl(list[i].url) || hls, "a stream list holds no playlist address but HLS");
        fuzzCheck(std::none_of(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i),
                               [&](const StreamChoice& c) { return c.url == list[i].url; }),
                  "a stream list holds no address twice");
    }
    fetches = 0;
    checkText(ResolvePlaylistUrl("http://list.test/a.pls", fetch), utf8);
    fuzzCheck(fetches <= 3, "a resolution takes at most three requests");
    return 0;
}

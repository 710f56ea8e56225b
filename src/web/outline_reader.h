#pragma once
// Reading the station outlines of an OPML directory answer (TuneIn's search) with an XML parser: no
// DTD and no entity is ever loaded; attributes are found by name in any order and quote style, and the
// predefined entities and character references are decoded in every one of them. Pure; any thread.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lirevo::web {

struct AudioOutline {
    std::string text;     // the station's name
    std::string url;      // a playlist reference, resolved later
    std::string subtext;  // shown beside the name
    int bitrate = 0;      // kbit/s, 0 when unknown

    bool operator==(const AudioOutline&) const = default;
};

// Every outline element whose type is exactly "audio" and that has a text and a URL, in document
// order, wherever it is nested. A document cut short or malformed at some point gives the outlines
// before that point. The answer is parsed in place (move the body in: a large answer is not copied).
std::vector<AudioOutline> ReadAudioOutlines(std::string xml);

// The same outlines handed over one at a time instead of as a list: onCount (may be empty) is told
// first how many outlines of type "audio" the document holds, at most that many calls to onOutline
// follow, so a caller can size its own list once.
void ForEachAudioOutline(std::string xml, const std::function<void(std::size_t)>& onCount,
                         const std::function<void(AudioOutline&&)>& onOutline);

}  // namespace lirevo::web

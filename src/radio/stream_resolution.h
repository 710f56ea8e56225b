#pragma once
// A search result turned into a playable stream address, or into the streams to choose from. Playlist
// addresses (.pls, .m3u, .m3u8) are fetched and read; an HLS playlist is a stream, its own address the
// result. Every request goes through the injected Fetch (see station_search.h). Any thread.

#include <string>
#include <string_view>
#include <vector>

#include "radio/station_search.h"

namespace lirevo::radio {

struct StreamChoice {
    std::string url = {};
    std::string label = {};

    bool operator==(const StreamChoice&) const = default;
};

bool IsPlaylistUrl(std::string_view url);
std::string FirstStreamIn(std::string_view body);
std::vector<StreamChoice> ParseStreamList(std::string_view body);

// At most three fetches; "" when a fetch or a read fails.
std::string ResolvePlaylistUrl(const std::string& url, const Fetch& fetch);
// At most two fetches; the list holds no playlist address and no address twice.
std::vector<StreamChoice> FetchStreamList(const std::string& url, const Fetch& fetch);

// For results of kind RadioBrowser: one address, "" when none.
std::string StreamUrlFor(const StationResult& result, const DirectoryHosts& hosts, const Fetch& fetch);
// For results of kind TuneIn and IHeart: the streams to choose from (one is taken directly).
std::vector<StreamChoice> StreamChoicesFor(const StationResult& result, const DirectoryHosts& hosts,
                                           const Fetch& fetch);

}  // namespace lirevo::radio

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

// By the address's path alone (the query left out, letter case ignored): .pls, .m3u or .m3u8.
bool IsPlaylistUrl(std::string_view url);
// True when a line of the body begins with an HLS tag ("#EXT-X-"): such a playlist is a stream whose
// own address is played, never one of its variants or segments.
bool IsHlsPlaylist(std::string_view body);
// The first stream address of a PLS body (its "File1" entry) or of an M3U or plain list; "" when none.
std::string FirstStreamIn(std::string_view body);
// Every entry of a PLS body (File1 to File20, each with its title or "Stream n"), else every address
// of an M3U or plain list with its #EXTINF title or "Stream n"; in the body's order, repeats kept.
std::vector<StreamChoice> ParseStreamList(std::string_view body);

// At most three fetches, following a playlist that names a playlist; after the third, the last
// playlist address found. An HLS playlist gives its own address. "" when a fetch or a read fails.
std::string ResolvePlaylistUrl(const std::string& url, const Fetch& fetch);
// At most two fetches; the list holds no address twice and no playlist address but an HLS stream's.
std::vector<StreamChoice> FetchStreamList(const std::string& url, const Fetch& fetch);

// For results of kind RadioBrowser: one address, "" when none.
std::string StreamUrlFor(const StationResult& result, const DirectoryHosts& hosts, const Fetch& fetch);
// For results of kind TuneIn and IHeart: the streams to choose from (one is taken directly).
std::vector<StreamChoice> StreamChoicesFor(const StationResult& result, const DirectoryHosts& hosts,
                                           const Fetch& fetch);

}  // namespace lirevo::radio

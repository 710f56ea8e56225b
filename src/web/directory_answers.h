#pragma once
// The answers of the three station directories read into search results, the Radio Browser country
// list, and the iHeartRadio stream choices. Pure functions over the answer text; the requests, their
// hosts and threads belong to the radio dialog. Any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lirevo::web {

enum class StationKind : std::uint8_t {
    RadioBrowser = 0,  // a plain stream address
    TuneIn = 1,        // a playlist reference
    IHeart = 2,        // a station id whose streams are asked for later
};

// One line of the search results, in the order the directory gave them.
struct StationResult {
    std::string name = {};
    std::string url = {};        // empty for iHeartRadio
    std::string stationId = {};  // iHeartRadio only: digits
    std::string detail = {};     // shown in parentheses
    std::string codec = {};      // Radio Browser only; kept, not shown
    int bitrate = 0;             // kbit/s, 0 when unknown
    StationKind kind = StationKind::RadioBrowser;

    bool operator==(const StationResult&) const = default;
};

// Country names in the service's order (no sorting, duplicates kept).
std::vector<std::string> ReadCountryNames(std::string_view body);

// Stations with a name and an address (url_resolved, else url).
std::vector<StationResult> ReadRadioBrowserStations(std::string_view body);

// Audio outlines with a name and an address.
std::vector<StationResult> ReadTuneInStations(std::string body);

// True when the answer has a "hits" member: else the second, wider search is asked for.
bool HasIHeartHits(std::string_view body);

// The stations of the first "hits" array, else of the first "results" array after a "stations"
// member, else of the first "stations" array; each with a name (or its description) and an id of
// digits only. Call letters missing from the name go before it.
std::vector<StationResult> ReadIHeartStations(std::string_view body);

// The distinct stream addresses of a station's answer with their labels, in the fixed order of kinds.
std::vector<std::pair<std::string, std::string>> ReadIHeartStreamChoices(std::string_view body);

// The first stream address of the plain kinds (shoutcast, secure shoutcast, pls, hls); "" when none.
std::string ReadIHeartStreamUrl(std::string_view body);

}  // namespace lirevo::web

/*
 * Builds each directory's request URLs from the DirectoryHosts bases and hands the answers to the
 * web:: readers. searchStations picks the search by StationSource through kSearches, and
 * fetchCountryNames asks Radio Browser. The two iHeart stream calls share one station lookup,
 * guarded by isStationId. Every request goes through the caller's Fetch, so threading, deadlines
 * and abandoning are the caller's concern.
 */
#include "radio/station_search.h"

#include <algorithm>

#include "web/url_encode.h"

namespace lirevo::radio {
namespace {

using web::UrlEncode;

// Ends in CR LF, as Fetch's extraHeaderLines require. The Radio Browser and TuneIn requests send
// no extra lines.
constexpr const char* kJsonAccept = "Accept: application/json\r\n";

// Every request below puts the id into a URL path: digits only, or nothing is asked.
bool isStationId(const std::string& id) {
    // "" and "12a" are refused, so no '/', '?' or '.' can reach the path.
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<StationResult> searchRadioBrowser(const StationQuery& query, const DirectoryHosts& hosts,
                                              const Fetch& fetch) {
    // The words "jazz" add "&name=jazz". With no words, the country "Germany" adds
    // "&country=Germany&order=clickcount&reverse=true". With neither, only the limit and
    // hidebroken are sent.
    std::string url = hosts.radioBrowser + "/json/stations/search?limit=100&hidebroken=true";
    if (!query.words.empty()) url += "&name=" + UrlEncode(query.words);
    if (!query.country.empty()) {
        url += "&country=" + UrlEncode(query.country);
        // A country alone lists its most played stations first.
        if (query.words.empty()) url += "&order=clickcount&reverse=true";
    }
    return web::ReadRadioBrowserStations(fetch(url, {}));
}

std::vector<StationResult> searchTuneIn(const StationQuery& query, const DirectoryHosts& hosts,
                                        const Fetch& fetch) {
    // Only the words are sent; the country is ignored, and empty words are still queried.
    return web::ReadTuneInStations(fetch(hosts.tuneIn + "/Search.ashx?query=" + UrlEncode(query.words), {}));
}

// The live-stations search first; when its answer has no hits, the wider search of everything.
std::vector<StationResult> searchIHeart(const StationQuery& query, const DirectoryHosts& hosts,
                                        const Fetch& fetch) {
    const std::string words = UrlEncode(query.words);
    // The first request covers US live stations only, 20 at most.
    std::string body =
        fetch(hosts.iHeart + "/api/v2/content/liveStations?countryCode=US&limit=20&q=" + words, kJsonAccept);
    // The wider search also runs when the first request failed. Its answer is read whatever it
    // holds, empty included.
    if (body.empty() || !web::HasIHeartHits(body))
        body = fetch(hosts.iHeart + "/api/v3/search/all?keywords=" + words + "&startIndex=0&maxRows=20",
                     kJsonAccept);
    return web::ReadIHeartStations(body);
}

std::string iHeartStationAnswer(const std::string& stationId, const DirectoryHosts& hosts,
                                const Fetch& fetch) {
    // An id that is not all digits returns "" without any request.
    if (!isStationId(stationId)) return {};
    return fetch(hosts.iHeart + "/api/v2/content/liveStations/" + stationId, kJsonAccept);
}

using Search = std::vector<StationResult> (*)(const StationQuery&, const DirectoryHosts&, const Fetch&);

// Indexed by StationSource.
constexpr Search kSearches[] = {searchRadioBrowser, searchTuneIn, searchIHeart};

}  // namespace

std::vector<StationResult> searchStations(const StationQuery& query, const DirectoryHosts& hosts,
                                          const Fetch& fetch) {
    const auto source = static_cast<std::size_t>(query.source);
    // An out-of-range source, such as static_cast<StationSource>(5), returns no stations instead
    // of indexing past the array. A negative value converts to a huge size_t and is refused as
    // well.
    if (source >= std::size(kSearches)) return {};
    return kSearches[source](query, hosts, fetch);
}

std::vector<std::string> fetchCountryNames(const DirectoryHosts& hosts, const Fetch& fetch) {
    // Countries come ordered by station count, largest first, without broken stations.
    return web::ReadCountryNames(
        fetch(hosts.radioBrowser + "/json/countries?hidebroken=true&order=stationcount&reverse=true", {}));
}

std::string iHeartStreamUrl(const std::string& stationId, const DirectoryHosts& hosts, const Fetch& fetch) {
    const std::string body = iHeartStationAnswer(stationId, hosts, fetch);
    // An empty answer, from a bad id or a failed request, skips the reader and gives "".
    return body.empty() ? std::string() : web::ReadIHeartStreamUrl(body);
}

std::vector<std::pair<std::string, std::string>> iHeartStreamChoices(const std::string& stationId,
                                                                     const DirectoryHosts& hosts,
                                                                     const Fetch& fetch) {
    const std::string body = iHeartStationAnswer(stationId, hosts, fetch);
    // As in iHeartStreamUrl, an empty answer gives no choices without calling the reader.
    if (body.empty()) return {};
    return web::ReadIHeartStreamChoices(body);
}

std::string resultLine(const StationResult& result) {
    std::string line = result.name;
    if (!result.detail.empty()) line += " (" + result.detail + ")";
    // A bitrate of 128 adds " [128k]", giving a line such as "Name (detail) [128k]". Zero or a
    // negative bitrate adds nothing.
    if (result.bitrate > 0) line += " [" + std::to_string(result.bitrate) + "k]";
    return line;
}

}  // namespace lirevo::radio

#pragma once
// The three station directories asked for stations, the Radio Browser country list, and the
// iHeartRadio stream queries. Every request goes through an injected Fetch, so the searches run on any
// thread and tests count and answer their requests without a network.

#include <functional>
#include <string>
#include <vector>

#include "radio/directory_hosts.h"
#include "web/directory_answers.h"

namespace lirevo::radio {

using web::StationKind;
using web::StationResult;

// GET url sending "Accept: */*" and the extra header lines (each ending CR LF); the body, "" on any
// failure. Called on the thread of the search or resolution that holds it.
using Fetch = std::function<std::string(const std::string& url, const std::string& extraHeaderLines)>;

enum class StationSource : int { RadioBrowser = 0, TuneIn = 1, IHeart = 2 };

struct StationQuery {
    StationSource source = StationSource::RadioBrowser;
    std::string words = {};    // as typed; encoded here
    std::string country = {};  // Radio Browser only; "" for any country
};

// The stations the source's directory finds, in its order; empty when none (or on any failure).
std::vector<StationResult> searchStations(const StationQuery& query, const DirectoryHosts& hosts,
                                          const Fetch& fetch);

// The Radio Browser country names, by station count; empty on failure.
std::vector<std::string> fetchCountryNames(const DirectoryHosts& hosts, const Fetch& fetch);

// An iHeartRadio station's streams: the first of the plain kinds, or every distinct one with its label.
std::string iHeartStreamUrl(const std::string& stationId, const DirectoryHosts& hosts, const Fetch& fetch);
std::vector<std::pair<std::string, std::string>> iHeartStreamChoices(const std::string& stationId,
                                                                     const DirectoryHosts& hosts,
                                                                     const Fetch& fetch);

// The line a result shows: name, " (detail)" when there is one, " [128k]" when the bitrate is known.
std::string resultLine(const StationResult& result);

}  // namespace lirevo::radio

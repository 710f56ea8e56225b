/*
 * Turns the raw text of the directory answers into StationResult lists and stream choices. JSON
 * answers go through ForEachJsonObject, with either a member list or an array scan, and TuneIn
 * answers go through ForEachAudioOutline. A row with no name or no address (for iHeartRadio, no
 * digit-only id) is dropped, and the rest keep the answer's order. Both iHeartRadio stream readers
 * first pick the stream object with streamsOf, then read it in the fixed order of kStreamKinds.
 */
#include "web/directory_answers.h"

#include <algorithm>
#include <limits>

#include "web/json_reader.h"
#include "web/outline_reader.h"

namespace lirevo::web {
namespace {

struct StreamKind {
    std::string_view key;
    std::string_view label;
};

// The order is the order of the choices; the first four are the plain kinds.
constexpr StreamKind kStreamKinds[] = {
    {"shoutcast_stream", "Shoutcast"},
    {"secure_shoutcast_stream", "Shoutcast (Secure)"},
    {"pls_stream", "PLS"},
    {"hls_stream", "HLS"},
    {"stw_stream", "STW"},
    {"flv_stream", "FLV"},
    {"secure_pls_stream", "PLS (Secure)"},
    {"secure_hls_stream", "HLS (Secure)"},
};
// ReadIHeartStreamUrl tries only this many leading entries of kStreamKinds, so reordering the
// table changes which kinds count as plain.
constexpr std::size_t kPlainStreamKinds = 4;

// Used only to size the result list: a 1,048,576-byte answer reserves 2048 entries.
constexpr std::size_t kMinRadioBrowserStationBytes = 512;

// A negative bitrate becomes 0 (unknown), and one past int's range becomes INT_MAX, so narrowing
// cannot wrap.
int clampBitrate(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
}

// A station id goes into a URL path: digits only.
bool isStationId(std::string_view id) {
    return !id.empty() && id.size() <= 20 &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// found turns true as soon as the scan yields any object, even one dropped below, so the caller
// stops at this scan.
std::vector<StationResult> iHeartStationsOf(std::string_view body, const JsonScan& scan, bool& found) {
    std::vector<StationResult> results;
    ForEachJsonObject(
        body,
        [&](const JsonRecord& r) {
            found = true;
            StationResult s;
            s.name = r.String("name");
            if (s.name.empty()) s.name = r.String("description");
            s.stationId = r.Value("id");
            const std::string city = r.String("city");
            const std::string state = r.String("state");
            // "City, State" when both are present; when one is empty the other stands alone, and
            // when both are empty the detail is empty.
            s.detail = city.empty() ? state : state.empty() ? city : city + ", " + state;
            const std::string callLetters = r.String("callLetters");
            // Call letters are put in front only when the name does not already contain them:
            // "WXYZ" with the name "Hits 100" gives "WXYZ - Hits 100".
            if (!callLetters.empty() && s.name.find(callLetters) == std::string::npos)
                s.name = callLetters + " - " + s.name;
            s.kind = StationKind::IHeart;
            if (!s.name.empty() && isStationId(s.stationId)) results.push_back(std::move(s));
        },
        scan);
    return results;
}

// The members of the first object that holds any stream kind.
JsonRecord streamsOf(std::string_view body) {
    JsonRecord streams;
    bool taken = false;
    // Once an object is taken, every later object returns at once, so the first object with any
    // stream member wins. With none, the default record is returned.
    ForEachJsonObject(body, [&](const JsonRecord& r) {
        if (taken) return;
        for (const StreamKind& kind : kStreamKinds) {
            if (!r.Has(kind.key)) continue;
            streams = r;
            taken = true;
            return;
        }
    });
    return streams;
}

}  // namespace

std::vector<std::string> ReadCountryNames(std::string_view body) {
    std::vector<std::string> names;
    ForEachJsonObject(body,
                      [&](const JsonRecord& r) {
                          std::string name = r.String("name");
                          if (!name.empty()) names.push_back(std::move(name));
                      },
                      {.keys = {"name"}});
    return names;
}

std::vector<StationResult> ReadRadioBrowserStations(std::string_view body) {
    std::vector<StationResult> results;
    // Sized once for the service's stations (each over half a kilobyte with its thirty-odd members):
    // growing the list would write it twice over on a large answer. Capacity never written costs no
    // memory; smaller objects just grow the list as usual.
    results.reserve(body.size() / kMinRadioBrowserStationBytes);
    ForEachJsonObject(body,
                      [&](const JsonRecord& r) {
                          StationResult s;
                          s.name = r.String("name");
                          s.url = r.String("url_resolved");
                          // url_resolved is preferred; the plain url is used only when
                          // url_resolved is absent or empty.
                          if (s.url.empty()) s.url = r.String("url");
                          s.detail = r.String("country");
                          s.codec = r.String("codec");
                          s.bitrate = clampBitrate(r.Int("bitrate"));
                          if (!s.name.empty() && !s.url.empty()) results.push_back(std::move(s));
                      },
                      {.keys = {"name", "url_resolved", "url", "country", "codec", "bitrate"}});
    return results;
}

std::vector<StationResult> ReadTuneInStations(std::string body) {
    std::vector<StationResult> results;
    ForEachAudioOutline(
        std::move(body), [&](std::size_t count) { results.reserve(count); },
        [&](AudioOutline&& o) {
            results.push_back({.name = std::move(o.text),
                               .url = std::move(o.url),
                               .detail = std::move(o.subtext),
                               .bitrate = std::max(o.bitrate, 0),
                               .kind = StationKind::TuneIn});
        });
    return results;
}

bool HasIHeartHits(std::string_view body) {
    return JsonHasKey(body, "hits");
}

std::vector<StationResult> ReadIHeartStations(std::string_view body) {
    // Scans are tried in order, and the first one that yields any object decides. A hits array
    // whose entries are all unusable gives an empty list, with no fallback to stations.
    const JsonScan scans[] = {
        {.arrayKey = "hits"},
        {.arrayKey = "results", .afterKey = "stations"},
        {.arrayKey = "stations"},
    };
    for (const JsonScan& scan : scans) {
        bool found = false;
        std::vector<StationResult> results = iHeartStationsOf(body, scan, found);
        if (found) return results;
    }
    return {};
}

std::vector<std::pair<std::string, std::string>> ReadIHeartStreamChoices(std::string_view body) {
    const JsonRecord streams = streamsOf(body);
    std::vector<std::pair<std::string, std::string>> choices;
    // Kinds are walked in table order, so an address listed under two kinds keeps the earlier
    // kind's label: one URL under both pls_stream and hls_stream appears once, labelled "PLS".
    for (const StreamKind& kind : kStreamKinds) {
        std::string url = streams.String(kind.key);
        if (url.empty()) continue;
        const bool taken =
            std::any_of(choices.begin(), choices.end(), [&](const auto& c) { return c.first == url; });
        if (!taken) choices.emplace_back(std::move(url), std::string(kind.label));
    }
    return choices;
}

std::string ReadIHeartStreamUrl(std::string_view body) {
    const JsonRecord streams = streamsOf(body);
    // An answer that has only the later kinds (STW, FLV, secure PLS or HLS) gives "".
    for (std::size_t i = 0; i < kPlainStreamKinds; ++i) {
        std::string url = streams.String(kStreamKinds[i].key);
        if (!url.empty()) return url;
    }
    return {};
}

}  // namespace lirevo::web

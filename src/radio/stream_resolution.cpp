#include "radio/stream_resolution.h"

#include <algorithm>

namespace lirevo::radio {
namespace {

constexpr int kMaxResolveFetches = 3;
constexpr int kMaxPlsEntries = 20;

// ASCII letters lowered, every other byte kept: offsets in the copy are offsets in the original.
std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Calls visit on every line with its leading and trailing blanks removed, until it returns false.
// Lines end at LF, CR LF or a lone CR (old Mac files): an address never holds a line break.
template <typename Visit>
void forEachLine(std::string_view body, Visit visit) {
    while (!body.empty()) {
        const std::size_t end = body.find_first_of("\r\n");
        if (!visit(trimBlanks(body.substr(0, end)))) return;
        if (end == std::string_view::npos) return;
        body.remove_prefix(end + 1);
    }
}

// The value after key (found in the lower-cased copy) up to the end of its line, cut from the original
// bytes so that the address keeps its letter case; "" when the key is missing.
std::string_view valueAfter(std::string_view body, std::string_view lower, std::string_view key) {
    const std::size_t at = lower.find(key);
    if (at == std::string_view::npos) return {};
    std::string_view rest = body.substr(at + key.size());
    return trimBlanks(rest.substr(0, rest.find_first_of("\r\n")));
}

// The outcome of following playlists: the address reached, and whether it is known to be a stream
// (an address that is not a playlist's, or an HLS playlist, which a player reads as a stream).
struct Resolved {
    std::string url;
    bool stream = false;
};

Resolved resolve(const std::string& url, const Fetch& fetch) {
    std::string current = url;
    for (int fetches = 1;; ++fetches) {
        const std::string body = fetch(current, {});
        if (body.empty()) return {};
        if (IsHlsPlaylist(body)) return {current, true};
        std::string first = FirstStreamIn(body);
        if (first.empty()) return {};
        if (!IsPlaylistUrl(first)) return {std::move(first), true};
        current = std::move(first);
        if (fetches == kMaxResolveFetches) return {current, false};
    }
}

// A resolution that stopped at a playlist address is followed once more.
std::string settle(Resolved resolved, const Fetch& fetch) {
    if (resolved.url.empty() || resolved.stream || !IsPlaylistUrl(resolved.url)) return resolved.url;
    std::string further = resolve(resolved.url, fetch).url;
    return further.empty() ? resolved.url : further;
}

void removeRepeats(std::vector<StreamChoice>& choices) {
    std::vector<StreamChoice> kept;
    for (StreamChoice& c : choices) {
        const bool seen =
            std::any_of(kept.begin(), kept.end(), [&](const StreamChoice& k) { return k.url == c.url; });
        if (!seen) kept.push_back(std::move(c));
    }
    choices = std::move(kept);
}

}  // namespace

bool IsPlaylistUrl(std::string_view url) {
    const std::string path = lowerAscii(url.substr(0, url.find('?')));
    if (path.size() < 5) return false;
    return path.ends_with(".m3u") || path.ends_with(".pls") || (path.size() >= 6 && path.ends_with(".m3u8"));
}

bool IsHlsPlaylist(std::string_view body) {
    bool hls = false;
    forEachLine(body, [&](std::string_view line) {
        hls = line.starts_with("#EXT-X-");
        return !hls;
    });
    return hls;
}

std::string FirstStreamIn(std::string_view body) {
    const std::string lower = lowerAscii(body);
    if (body.size() >= 10 && lower.find("[playlist]") != std::string::npos) {
        const std::string_view url = valueAfter(body, lower, "file1=");
        if (!url.empty()) return std::string(url);
    }
    std::string found;
    forEachLine(body, [&](std::string_view line) {
        if (line.size() > 3 && line.front() != '#' && line.starts_with("http")) found = line;
        return found.empty();
    });
    // A body that is nothing but an address is its own first line, so the line form covers it too.
    return found;
}

std::vector<StreamChoice> ParseStreamList(std::string_view body) {
    std::vector<StreamChoice> choices;
    const std::string lower = lowerAscii(body);
    if (lower.size() > 9 && lower.find("[playlist]") != std::string::npos) {
        // Entries are numbered, each looked for on its own: a missing number does not end the list.
        for (int n = 1; n <= kMaxPlsEntries; ++n) {
            const std::string number = std::to_string(n);
            const std::string_view url = valueAfter(body, lower, "file" + number + "=");
            if (url.empty()) continue;
            const std::string_view title = valueAfter(body, lower, "title" + number + "=");
            choices.push_back({std::string(url), title.empty() ? "Stream " + number : std::string(title)});
        }
        if (!choices.empty()) return choices;
    }
    std::string title;
    int entry = 1;
    forEachLine(body, [&](std::string_view line) {
        if (line.starts_with("#EXTINF:")) {
            const std::size_t comma = line.find(',');
            if (comma != std::string_view::npos && comma + 1 < line.size()) title = line.substr(comma + 1);
        } else if (line.size() >= 4 && line.starts_with("http")) {
            choices.push_back({std::string(line), title.empty() ? "Stream " + std::to_string(entry) : title});
            title.clear();
            ++entry;
        }
        return true;
    });
    return choices;
}

std::string ResolvePlaylistUrl(const std::string& url, const Fetch& fetch) {
    return resolve(url, fetch).url;
}

std::vector<StreamChoice> FetchStreamList(const std::string& url, const Fetch& fetch) {
    const std::string body = fetch(url, {});
    if (body.empty()) return {};
    if (IsHlsPlaylist(body)) return {{url, "Stream 1"}};
    std::vector<StreamChoice> choices = ParseStreamList(body);
    // HLS addresses seen to be streams stay in the list although their names are a playlist's.
    std::vector<std::string> streams;
    if (choices.size() == 1 && IsPlaylistUrl(choices.front().url)) {
        const std::string inner = fetch(choices.front().url, {});
        if (IsHlsPlaylist(inner)) {
            streams.push_back(choices.front().url);
        } else if (!inner.empty()) {
            std::vector<StreamChoice> listed = ParseStreamList(inner);
            if (!listed.empty()) choices = std::move(listed);
        }
    }
    std::erase_if(choices, [&](const StreamChoice& c) {
        return IsPlaylistUrl(c.url) && std::find(streams.begin(), streams.end(), c.url) == streams.end();
    });
    removeRepeats(choices);
    return choices;
}

std::string StreamUrlFor(const StationResult& result, const DirectoryHosts& hosts, const Fetch& fetch) {
    switch (result.kind) {
        case StationKind::TuneIn:
            return settle(resolve(result.url, fetch), fetch);
        case StationKind::IHeart:
            return settle({iHeartStreamUrl(result.stationId, hosts, fetch)}, fetch);
        default:
            return settle({result.url}, fetch);
    }
}

std::vector<StreamChoice> StreamChoicesFor(const StationResult& result, const DirectoryHosts& hosts,
                                           const Fetch& fetch) {
    std::vector<StreamChoice> choices;
    switch (result.kind) {
        case StationKind::TuneIn:
            // Already free of playlists, but for HLS streams, which need no further fetch.
            return FetchStreamList(result.url, fetch);
        case StationKind::IHeart:
            for (auto& [url, label] : iHeartStreamChoices(result.stationId, hosts, fetch))
                choices.push_back({std::move(url), std::move(label)});
            break;
        default:
            if (!result.url.empty()) choices.push_back({result.url, "Stream"});
            break;
    }
    for (StreamChoice& c : choices) {
        if (!IsPlaylistUrl(c.url)) continue;
        std::string resolved = ResolvePlaylistUrl(c.url, fetch);
        if (!resolved.empty()) c.url = std::move(resolved);
    }
    // Two playlists of one station often lead to the same stream.
    removeRepeats(choices);
    return choices;
}

}  // namespace lirevo::radio

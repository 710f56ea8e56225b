/*
 * Holds the pure helpers behind the MPRIS service. They name the playback status, build track
 * object paths, turn URIs into items the player opens and back, and clamp Seek offsets. None of
 * them touch the bus or the player.
 */
#include "hotkeys/mpris.h"

#include <cstdio>

namespace lirevo::mpris {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string_view statusName(Status status) {
    // Stopped breaks out to the shared return, so that return also covers any value outside the
    // enum.
    switch (status) {
        case Status::Playing:
            return "Playing";
        case Status::Paused:
            return "Paused";
        case Status::Stopped:
            break;
    }
    return "Stopped";
}

std::string trackObjectPath(int index) {
    // -1 gives kNoTrack, and 3 gives "/org/lirevo/track/3".
    if (index < 0) return std::string(kNoTrack);
    return "/org/lirevo/track/" + std::to_string(index);
}

std::optional<std::string> itemForUri(std::string_view uri) {
    if (uri.find('\0') != std::string_view::npos) return std::nullopt;
    if (startsWith(uri, "http://") || startsWith(uri, "https://")) return std::string(uri);
    // Only "file:///path" and "file://localhost/path": a file on another host is not ours to open.
    std::string_view rest;
    if (startsWith(uri, "file:///")) {
        rest = uri.substr(7);
    } else if (startsWith(uri, "file://localhost/")) {
        rest = uri.substr(16);
    } else {
        return std::nullopt;
    }
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '?' || rest[i] == '#') break;
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // A '%' needs two characters after it. "a%2" ends too soon, so high is -1 and the URI is
        // refused.
        const int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(rest[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0)) return std::nullopt;  // malformed, or a NUL
        // For example, "%20" gives 2 * 16 + 0 = 32, a space.
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return path;
}

std::string uriForItem(std::string_view item) {
    // An item without a leading '/' is treated as a URL and returned unchanged.
    if (item.empty() || item.front() != '/') return std::string(item);
    std::string uri = "file://";
    for (const char c : item) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') ||
                           std::string_view("/-_.~").find(c) != std::string_view::npos;
        if (plain) {
            uri += c;
        } else {
            char escaped[4];
            // The 4-byte buffer holds '%', two hex digits and the terminator. A space becomes
            // "%20".
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            uri += escaped;
        }
    }
    return uri;
}

std::optional<std::int64_t> seekTarget(std::int64_t positionUs, std::int64_t offsetUs,
                                       std::int64_t lengthUs) {
    // Saturating: a client may send any 64-bit offset.
    std::int64_t target = 0;
    // Worked numbers: position 5,000,000 with offset -8,000,000 gives -3,000,000, and the next
    // line clamps it to 0. Offset +20 s on a 10 s track gives nullopt. A length of 0 never limits
    // the target.
    if (__builtin_add_overflow(positionUs, offsetUs, &target)) target = offsetUs > 0 ? INT64_MAX : 0;
    if (target < 0) target = 0;
    if (lengthUs > 0 && target > lengthUs) return std::nullopt;
    return target;
}

}  // namespace lirevo::mpris

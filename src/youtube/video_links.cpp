/*
 * Turns pasted text into a video, playlist or channel id, builds watch addresses, and makes titles
 * into file names and template-safe names. ParseYouTubeUrl cuts a candidate out with after and
 * keeps it only if isAcceptableId passes it. SanitizeVideoFileName and outputTemplateName prepare
 * a title for use in a yt-dlp output path.
 */
#include "youtube/video_links.h"

#include "common/text.h"

namespace lirevo::youtube {

namespace {

// The text after the first occurrence of key, up to the first of the terminators.
std::string after(std::string_view text, std::string_view key, std::string_view terminators) {
    // Only the first occurrence counts. With no terminator, find_first_of gives npos and the whole
    // rest is kept, e.g. after("x?v=abc", "v=", "&# ") is "abc".
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) return {};
    std::string_view rest = text.substr(at + key.size());
    return std::string(rest.substr(0, rest.find_first_of(terminators)));
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

bool isAcceptableId(std::string_view id) {
    // Anything over 64 bytes is refused, and only ASCII letters, digits, '_' and '-' pass.
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<VideoLink> ParseYouTubeUrl(std::string_view text) {
    VideoLink link;
    // The order of checks sets precedence: an address with both list= and v= is taken as a
    // playlist, and the channel forms win over v=.
    if (contains(text, "list=")) {
        link.id = after(text, "list=", "&# ");
        link.isPlaylist = true;
    } else if (contains(text, "/channel/") || contains(text, "/@")) {
        link.isChannel = true;
        link.id = contains(text, "/channel/") ? after(text, "/channel/", "/?# ") : after(text, "/@", "/?# ");
    } else if (contains(text, "v=")) {
        link.id = after(text, "v=", "&# ");
    } else if (contains(text, std::string(kShortLinkHost) + "/")) {
        link.id = after(text, std::string(kShortLinkHost) + "/", "?# ");
    } else {
        return std::nullopt;
    }
    if (!isAcceptableId(link.id)) return std::nullopt;
    return link;
}

std::string WatchUrl(std::string_view base, std::string_view id) {
    return std::string(base) + "/watch?v=" + std::string(id);
}

std::string SanitizeVideoFileName(std::string_view title) {
    std::string name;
    for (const char c : sanitizeUtf8(title)) {
        // Bytes below 32 and DEL are dropped, and each forbidden character becomes a space. Bytes
        // above 127 pass, so multi-byte characters stay whole.
        if (static_cast<unsigned char>(c) < 32 || c == 127) continue;
        name += std::string_view("\"*/:<>?\\|").find(c) == std::string_view::npos ? c : ' ';
    }
    const std::size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos) return "video";
    name.erase(0, first);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    // 150 characters, and never more than 200 bytes: a cut falls between characters.
    std::size_t end = 0;
    // Each step moves over one lead byte and its 10xxxxxx continuation bytes, so end always lands
    // between characters. The loop stops at 150 characters or before a character that would end
    // past byte 200, e.g. 100 two-byte characters make exactly 200 bytes and are all kept.
    for (int characters = 0; end < name.size() && characters < 150; ++characters) {
        std::size_t next = end + 1;
        while (next < name.size() && (static_cast<unsigned char>(name[next]) & 0xC0) == 0x80) ++next;
        if (next > 200) break;
        end = next;
    }
    // The cut can end on a blank, hence the second trim.
    name.resize(end);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    return name.empty() ? "video" : name;
}

std::string outputTemplateName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        out += c;
        // Each '%' is written twice, e.g. "50% off" becomes "50%% off"; nothing else changes.
        if (c == '%') out += '%';
    }
    return out;
}

}  // namespace lirevo::youtube

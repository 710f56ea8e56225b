/*
 * Cleans remote text and pulls the song title, station name and bitrate out of the blocks a URL
 * stream carries. streamTitleValue finds the StreamTitle value in the metadata block and cleans it
 * with cleanRemoteText, splitStreamTitle breaks it into artist and title, and streamTitle joins
 * them back into one line. stationName and streamBitrate read the ICY header block first and fall
 * back to the HTTP header block. The Handle overload of streamBitrate fills only those two blocks
 * from the channel.
 */
#include "tags/stream_title.h"

#include "common/text.h"

namespace lirevo::audio {

namespace {

// The value after marker up to the next double quote (or the end when none follows).
std::string quotedAfter(std::string_view text, std::size_t markerEnd) {
    const std::size_t end = text.find('"', markerEnd);
    return std::string(
        text.substr(markerEnd, end == std::string_view::npos ? std::string_view::npos : end - markerEnd));
}

// True for the code points dropped from remote text beyond what stripControlChars() drops: C1
// controls and the marks that reorder the text around them.
bool isHiddenControl(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string cleanRemoteText(std::string_view text) {
    // The check covers the whole text, so one byte that is not valid UTF-8 sends all of it through
    // the Windows-1252 reading.
    const std::string utf8 = isValidUtf8(text) ? std::string(text) : windows1252ToUtf8(text);
    const std::string stripped = stripControlChars(utf8);
    std::string out;
    out.reserve(stripped.size());
    for (std::size_t i = 0; i < stripped.size();) {
        const auto lead = static_cast<unsigned char>(stripped[i]);
        // The sequence length comes from the lead byte, then the code point is rebuilt from the
        // low six bits of each continuation byte: E2 80 A8 gives 0x2 << 12 | 0x0 << 6 | 0x28 =
        // U+2028.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = lead;
        // A sequence cut short by the end of the text keeps c as its lead byte, and append copies
        // only the bytes that remain.
        if (length > 1 && i + length <= stripped.size()) {
            c = lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k)
                c = (c << 6) | (static_cast<unsigned char>(stripped[i + k]) & 0x3F);
        }
        if (c == 0x2028 || c == 0x2029) {
            out += ' ';  // line and paragraph separators, like line breaks
        } else if (!isHiddenControl(c)) {
            out.append(stripped, i, length);
        }
        i += length;
    }
    if (out.size() > kMaxTagTextBytes) out = truncateUtf8(out, kMaxTagTextBytes / 4);
    return out;
}

std::string streamTitleValue(std::string_view meta) {
    constexpr std::string_view kQuoted = "StreamTitle='";
    constexpr std::string_view kDoubleQuoted = "StreamTitle=\"";
    if (const std::size_t at = meta.find(kQuoted); at != std::string_view::npos) {
        const std::size_t start = at + kQuoted.size();
        // Example: StreamTitle='A - B';StreamUrl=''; gives A - B. The value ends at the first
        // quote followed by a semicolon, so single quotes inside a title survive.
        const std::size_t end = meta.find("';", start);
        std::string_view value =
            meta.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end == std::string_view::npos) {
            // Blocks are padded with NULs up to a multiple of 16 bytes; the quote sits before them.
            while (!value.empty() && value.back() == '\0') value.remove_suffix(1);
            if (!value.empty() && value.back() == '\'') value.remove_suffix(1);
        }
        return cleanRemoteText(value);
    }
    if (const std::size_t at = meta.find(kDoubleQuoted); at != std::string_view::npos) {
        return cleanRemoteText(quotedAfter(meta, at + kDoubleQuoted.size()));
    }
    return {};
}

StreamTitleParts splitStreamTitle(std::string_view text) {
    constexpr std::string_view kTextMarker = " - text=\"";
    constexpr std::string_view kTitleKey = "title=\"";
    constexpr std::string_view kArtistKey = "artist=\"";
    StreamTitleParts parts;
    // Example: Artist - text="Song" song_spot=... gives artist Artist and title Song, the title
    // ending at the next double quote.
    if (const std::size_t p = text.find(kTextMarker); p != std::string_view::npos) {
        parts.artist = std::string(text.substr(0, p));
        parts.title = quotedAfter(text, p + kTextMarker.size());
    } else if (const std::size_t t = text.find(kTitleKey); t != std::string_view::npos) {
        parts.title = quotedAfter(text, t + kTitleKey.size());
        if (const std::size_t a = text.find(kArtistKey); a != std::string_view::npos) {
            parts.artist = quotedAfter(text, a + kArtistKey.size());
        }
    }
    if (parts.artist.empty() && parts.title.empty()) {
        // Only the first separator splits: A - B - C gives artist A and title B - C.
        if (const std::size_t d = text.find(" - "); d != std::string_view::npos) {
            parts.artist = std::string(text.substr(0, d));
            parts.title = std::string(text.substr(d + 3));
        } else {
            parts.title = std::string(text);
        }
    }
    return parts;
}

std::string streamTitle(const TagBlocks& blocks) {
    std::string value = streamTitleValue(blocks.meta);
    if (value.empty()) return {};
    const StreamTitleParts parts = splitStreamTitle(value);
    if (!parts.artist.empty() && !parts.title.empty()) return parts.artist + " - " + parts.title;
    if (!parts.title.empty() && parts.artist.empty()) return parts.title;
    // Reached when the split found an artist but no title, as with a value of "Artist - " that has
    // nothing after the dash.
    return value;
}

std::string stationName(const TagBlocks& blocks) {
    std::string name = cleanRemoteText(headerLookup(blocks.icy, "icy-name"));
    // The ICY block wins even over a non-empty HTTP value; the HTTP block is read only when the
    // ICY name cleans to empty.
    if (name.empty()) name = cleanRemoteText(headerLookup(blocks.http, "icy-name"));
    return name;
}

int streamBitrate(const TagBlocks& blocks) {
    std::string value = headerLookup(blocks.icy, "icy-br");
    if (value.empty()) value = headerLookup(blocks.http, "icy-br");
    const auto kbps = parseLeadingInt(value);
    return kbps && *kbps > 0 ? *kbps : 0;
}

int streamBitrate(Handle channel) {
    TagBlocks headers;
    // Handle 0 leaves both blocks empty, so the result is 0 without calling the audio layer.
    if (channel != 0) {
        headers.http = channelGetTags(channel, TagKind::Http);
        headers.icy = channelGetTags(channel, TagKind::Icy);
    }
    return streamBitrate(headers);
}

}  // namespace lirevo::audio

/*
 * Reads descriptive tags from the blocks a channel carries and parses raw ID3v1 and ID3v2 bytes.
 * readTag looks a key up in the key=value blocks first, then maps it to an ID3v2 frame and parses
 * the ID3v2 block on demand, then falls back to the stream headers and stream title through the
 * stream_title functions. parseId3v2 checks the header, undoes tag-wide unsynchronisation and
 * skips the extended header; walkFrames then splits the body into frames. decodeId3Text turns a
 * frame's text into capped UTF-8. Frame sizes and the extended-header size are checked against the
 * bytes present before they are used.
 */
#include "tags/tag_reader.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "common/text.h"
#include "tags/stream_title.h"

namespace lirevo::audio {

namespace {

// The index is the ID3v1 genre byte: entry 17 is Rock, so (17) in a TCON frame resolves to it.
constexpr std::array<std::string_view, kId3v1GenreNames> kGenres = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
};

// ID3v2.2 identifiers of the frames the player reads, under their 2.3 names.
struct FrameAlias {
    std::string_view v22;
    std::string_view v23;
};
// Only these seven 2.2 identifiers get 2.3 names; any other 2.2 frame keeps its three-character
// id, so readTag never finds it.
constexpr FrameAlias kV22Aliases[] = {
    {"TT2", "TIT2"}, {"TP1", "TPE1"}, {"TAL", "TALB"}, {"TYE", "TYER"},
    {"TRK", "TRCK"}, {"TCO", "TCON"}, {"COM", "COMM"},
};

// Which ID3v2 frame answers a readTag key.
struct KeyFrame {
    std::string_view key;
    std::string_view frame;
};
// TRACK and TRACKNUMBER share TRCK. A key not listed here, such as DESCRIPTION, is never looked up
// in ID3v2.
constexpr KeyFrame kKeyFrames[] = {
    {"TITLE", "TIT2"}, {"ARTIST", "TPE1"},      {"ALBUM", "TALB"}, {"YEAR", "TYER"},    {"DATE", "TDRC"},
    {"TRACK", "TRCK"}, {"TRACKNUMBER", "TRCK"}, {"GENRE", "TCON"}, {"COMMENT", "COMM"},
};

std::uint8_t byteAt(std::string_view s, std::size_t i) {
    return static_cast<std::uint8_t>(s[i]);
}

std::uint32_t bigEndian(std::string_view s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | byteAt(s, at + static_cast<std::size_t>(i));
    return v;
}

// Seven bits are taken from each of four bytes, with the top bit dropped: 00 00 02 01 gives 2 << 7
// | 1 = 257.
std::uint32_t syncsafe(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 7) | (byteAt(s, at + i) & 0x7F);
    return v;
}

// Removes the 0x00 that unsynchronisation inserts after every 0xFF.
std::string undoUnsync(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        out += in[i];
        // A lone 0xFF at the end, or one followed by a nonzero byte, is kept as it is.
        if (byteAt(in, i) == 0xFF && i + 1 < in.size() && in[i + 1] == '\0') ++i;
    }
    return out;
}

std::string latin1ToUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (const char c : in) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // Latin-1 byte values equal their code points, so each byte above 0x7F becomes two
            // bytes: 0xE9 gives C3 A9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Cuts UTF-8 to at most maxBytes without splitting a sequence.
std::string capUtf8(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // The cut steps back past continuation bytes (10xxxxxx) until it lands on a lead byte,
    // dropping the whole sequence it would otherwise split.
    std::size_t cut = maxBytes;
    while (cut > 0 && (byteAt(text, cut) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

// UTF-16 code units (in the given byte order) up to the first zero unit; an odd last byte is ignored.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndianOrder) {
    std::string le;
    le.reserve(bytes.size());
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char lo = bigEndianOrder ? bytes[i + 1] : bytes[i];
        const char hi = bigEndianOrder ? bytes[i] : bytes[i + 1];
        // A zero unit ends the text. The units are gathered in little-endian order whatever the
        // input order, as utf16leToUtf8 expects.
        if (lo == '\0' && hi == '\0') break;
        le += lo;
        le += hi;
    }
    return utf16leToUtf8(le);
}

// Where a NUL-terminated string of that encoding starting at `from` ends inside body (the index of
// its terminator), npos when the body holds no terminator. UTF-16 terminators are two zero bytes on a
// code-unit boundary counted from `from`.
std::size_t terminatorAt(std::string_view body, std::size_t from, int encoding) {
    if (encoding == 1 || encoding == 2) {
        // The scan steps in pairs starting at from, so a zero byte pair that straddles two code
        // units is not taken as the terminator.
        for (std::size_t i = from; i + 1 < body.size(); i += 2) {
            if (body[i] == '\0' && body[i + 1] == '\0') return i;
        }
        return std::string_view::npos;
    }
    const std::size_t at = body.find('\0', from);
    return at;
}

std::string cleanLocal(std::string_view value) {
    return capUtf8(sanitizeUtf8(value), kMaxTagTextBytes);
}

bool isDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A genre reference number: its name, or the number itself when the list has no name for it.
std::string genreFromNumber(std::string_view digits) {
    int n = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // A number too large for an int comes back as the digits it was given; 200 has no name and
    // gives 200.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::string(digits);
    const std::string_view name = id3v1GenreName(n);
    return name.empty() ? std::to_string(n) : std::string(name);
}

// A fixed-width ID3v1 field, cut at its first NUL; substr clamps the width at the end of the
// block.
std::string_view fieldOf(std::string_view block, std::size_t at, std::size_t width) {
    std::string_view f = block.substr(at, width);
    const std::size_t nul = f.find('\0');
    return nul == std::string_view::npos ? f : f.substr(0, nul);
}

}  // namespace

TagBlocks readTagBlocks(Handle channel) {
    TagBlocks b;
    if (channel == 0) return b;
    // For kinds that hold a single block, only the first entry the audio layer returns is kept.
    auto first = [](std::vector<std::string> v) { return v.empty() ? std::string() : std::move(v.front()); };
    b.id3v1 = first(channelGetTags(channel, TagKind::Id3v1));
    b.id3v2 = first(channelGetTags(channel, TagKind::Id3v2));
    b.ogg = channelGetTags(channel, TagKind::Ogg);
    b.ape = channelGetTags(channel, TagKind::Ape);
    b.mp4 = channelGetTags(channel, TagKind::Mp4);
    b.wma = channelGetTags(channel, TagKind::Wma);
    b.riffInfo = channelGetTags(channel, TagKind::RiffInfo);
    b.http = channelGetTags(channel, TagKind::Http);
    b.icy = channelGetTags(channel, TagKind::Icy);
    b.meta = first(channelGetTags(channel, TagKind::Meta));
    b.chapters = channelGetTags(channel, TagKind::Chapters);
    return b;
}

std::string keyValueLookup(const std::vector<std::string>& block, std::string_view key) {
    for (const std::string& entry : block) {
        // The key must be followed directly by '=', so TITLE does not match TITLESORT=...; an
        // entry of TITLE= yields an empty value, which readTag treats as absent.
        if (entry.size() > key.size() && entry[key.size()] == '=' &&
            equalsIgnoreAsciiCase(std::string_view(entry).substr(0, key.size()), key)) {
            return entry.substr(key.size() + 1);
        }
    }
    return {};
}

std::string headerLookup(const std::vector<std::string>& block, std::string_view name) {
    for (const std::string& entry : block) {
        if (entry.size() > name.size() && entry[name.size()] == ':' &&
            equalsIgnoreAsciiCase(std::string_view(entry).substr(0, name.size()), name)) {
            // Example: "Icy-Name:  Radio X" followed by CR LF gives Radio X.
            std::size_t start = name.size() + 1;
            while (start < entry.size() && entry[start] == ' ') ++start;
            const std::size_t end = entry.find_first_of("\r\n", start);
            return entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
    }
    return {};
}

// ---- ID3v1 ------------------------------------------------------------------------------------------

std::optional<Id3v1Tag> parseId3v1(std::string_view block) {
    if (block.size() != 128 || block.substr(0, 3) != "TAG") return std::nullopt;
    Id3v1Tag tag;
    tag.title = latin1ToUtf8(fieldOf(block, 3, 30));
    tag.artist = latin1ToUtf8(fieldOf(block, 33, 30));
    tag.album = latin1ToUtf8(fieldOf(block, 63, 30));
    tag.year = latin1ToUtf8(fieldOf(block, 93, 4));
    tag.comment = latin1ToUtf8(fieldOf(block, 97, 30));
    // ID3v1.1: a zero byte at offset 125 ends the comment and marks byte 126 as the track; a zero
    // track byte means no track.
    if (block[125] == '\0' && block[126] != '\0') tag.track = byteAt(block, 126);
    tag.genre = byteAt(block, 127);
    return tag;
}

std::string_view id3v1GenreName(int index) {
    if (index < 0 || index >= kId3v1GenreNames) return {};
    return kGenres[static_cast<std::size_t>(index)];
}

// ---- ID3v2 ------------------------------------------------------------------------------------------

namespace {

// allUnsync: the 2.4 tag-wide flag, which marks every frame as unsynchronised.
std::vector<Id3v2Frame> walkFrames(std::string_view bytes, int version, bool allUnsync) {
    std::vector<Id3v2Frame> frames;
    // 2.2 frames have a 3-byte id and a 3-byte size; 2.3 and 2.4 frames have a 4-byte id, a 4-byte
    // size and two flag bytes.
    const std::size_t idSize = version == 2 ? 3 : 4;
    const std::size_t headerSize = version == 2 ? 6 : 10;
    std::size_t pos = 0;
    while (bytes.size() - pos >= headerSize) {
        if (bytes[pos] == '\0') break;  // padding
        std::uint32_t size = 0;
        if (version == 2) {
            // 2.2 and 2.3 sizes are plain big-endian; 2.4 sizes are syncsafe.
            size = bigEndian(bytes, pos + 3, 3);
        } else if (version == 3) {
            size = bigEndian(bytes, pos + 4, 4);
        } else {
            size = syncsafe(bytes, pos + 4);
        }
        // The size is compared with the room left after the header rather than with pos + size, so
        // a huge claimed size cannot overflow. The walk ends at the first frame that does not fit.
        if (size == 0 || size > bytes.size() - pos - headerSize) break;
        std::string_view body = bytes.substr(pos + headerSize, size);
        std::string id(bytes.substr(pos, idSize));
        const std::uint8_t format = version == 2 ? 0 : byteAt(bytes, pos + 9);
        // pos is advanced before the flag checks, so a skipped frame still moves the walk past its
        // body.
        pos += headerSize + size;

        // Stays false below 2.4: there unsynchronisation is tag-wide, and parseId3v2 undoes it
        // before the walk.
        bool unsync = false;
        if (version == 3) {
            if (format & 0xC0) continue;               // compressed or encrypted
            if (format & 0x20) body.remove_prefix(1);  // group identifier
        } else if (version == 4) {
            if (format & 0x0C) continue;  // compressed or encrypted
            std::size_t skip = 0;
            if (format & 0x40) skip += 1;  // group identifier
            if (format & 0x01) skip += 4;  // data length indicator
            // A body shorter than the fields its flags announce is dropped rather than read past.
            if (skip > body.size()) continue;
            body.remove_prefix(skip);
            unsync = allUnsync || (format & 0x02) != 0;
        } else {
            for (const auto& alias : kV22Aliases) {
                if (id == alias.v22) id = alias.v23;
            }
        }
        frames.push_back({std::move(id), unsync ? undoUnsync(body) : std::string(body)});
    }
    return frames;
}

}  // namespace

std::vector<Id3v2Frame> parseId3v2Frames(std::string_view bytes, int version) {
    // No tag-wide unsynchronisation flag applies here: a run of frames has no tag header to carry
    // one.
    return walkFrames(bytes, version, false);
}

std::optional<Id3v2Tag> parseId3v2(std::string_view block) {
    if (block.size() < 10 || block.substr(0, 3) != "ID3") return std::nullopt;
    const int version = byteAt(block, 3);
    // Byte 3 is the major version and byte 4 the revision; 0xFF as the revision is not a valid
    // header.
    if (version < 2 || version > 4 || byteAt(block, 4) == 0xFF) return std::nullopt;
    for (std::size_t i = 6; i < 10; ++i) {
        if (byteAt(block, i) & 0x80) return std::nullopt;  // a size that is not syncsafe: not a tag
    }
    const std::uint8_t flags = byteAt(block, 5);
    Id3v2Tag tag;
    tag.version = version;
    // The claimed size only narrows what is read: the bytes really present bound everything.
    const std::size_t claimed = syncsafe(block, 6);
    // Example: a header claiming 1000 bytes on a 300-byte block reads only the 290 bytes after the
    // header.
    std::string_view body = block.substr(10, std::min<std::size_t>(claimed, block.size() - 10));
    // A 2.2 tag flagged as compressed returns with no frames rather than having its bytes read as
    // plain frames.
    if (version == 2 && (flags & 0x40)) return tag;  // 2.2 compression: no known scheme

    // Below 2.4 unsynchronisation covers everything after the header, extended header included.
    std::string undone;
    if (version < 4 && (flags & 0x80)) {
        undone = undoUnsync(body);
        // From here body views undone, which must outlive the walk below.
        body = undone;
    }
    std::size_t start = 0;
    if (version > 2 && (flags & 0x40)) {
        if (body.size() < 4) return tag;
        // In 2.3 the extended-header size leaves out its own 4 size bytes, hence the + 4; in 2.4
        // the syncsafe size counts them. The value is widened to 64 bits so the + 4 cannot wrap.
        const std::uint64_t extended =
            version == 3 ? std::uint64_t{bigEndian(body, 0, 4)} + 4 : std::uint64_t{syncsafe(body, 0)};
        // An extended header claimed to be larger than the body leaves the tag without frames.
        if (extended > body.size()) return tag;
        start = static_cast<std::size_t>(extended);
    }
    tag.frames = walkFrames(body.substr(start), version, version == 4 && (flags & 0x80));
    return tag;
}

std::string decodeId3Text(int encoding, std::string_view bytes) {
    // The input is cut first to twice the output cap, so a frame of several megabytes is not
    // decoded in full.
    bytes = bytes.substr(0, std::min(bytes.size(), 2 * kMaxTagTextBytes));
    std::string out;
    switch (encoding) {
        case 0:
            out = latin1ToUtf8(bytes.substr(0, bytes.find('\0')));
            break;
        case 3:
            out = sanitizeUtf8(bytes);  // stops at the first NUL
            break;
        case 1:
        case 2: {
            bool big = encoding == 2;
            // A byte-order mark overrides the order the encoding byte gives, even for encoding 2,
            // and is dropped from the text.
            if (bytes.size() >= 2 && byteAt(bytes, 0) == 0xFE && byteAt(bytes, 1) == 0xFF) {
                big = true;
                bytes.remove_prefix(2);
            } else if (bytes.size() >= 2 && byteAt(bytes, 0) == 0xFF && byteAt(bytes, 1) == 0xFE) {
                big = false;
                bytes.remove_prefix(2);
            }
            out = utf16ToUtf8(bytes, big);
            break;
        }
        default:
            return {};
    }
    return capUtf8(std::move(out), kMaxTagTextBytes);
}

std::string id3v2TextFrame(std::string_view body) {
    if (body.empty()) return {};
    return decodeId3Text(byteAt(body, 0), body.substr(1));
}

std::string id3v2CommentFrame(std::string_view body) {
    if (body.size() < 4) return {};
    const int encoding = byteAt(body, 0);
    const std::size_t end = terminatorAt(body, 4, encoding);
    if (end == std::string_view::npos) return {};
    // Offset 4 skips the encoding byte and the three-byte language. The text starts past the
    // description's terminator, which is two zero bytes in UTF-16 and one otherwise.
    const std::size_t textStart = end + ((encoding == 1 || encoding == 2) ? 2 : 1);
    return decodeId3Text(encoding, body.substr(textStart));
}

std::string id3v2Text(const Id3v2Tag& tag, std::string_view frameId) {
    for (const Id3v2Frame& frame : tag.frames) {
        // Only the first matching frame counts, even when its text decodes to empty.
        if (frame.id != frameId) continue;
        return frameId == "COMM" ? id3v2CommentFrame(frame.data) : id3v2TextFrame(frame.data);
    }
    return {};
}

std::string resolveId3Genre(std::string_view tcon) {
    // A bare number such as 17 is also taken as a genre index.
    if (isDigits(tcon)) return genreFromNumber(tcon);
    std::string firstName;
    std::string_view rest = tcon;
    while (rest.size() >= 2 && rest[0] == '(') {
        // Example: ((Live) gives (Live), with one parenthesis dropped and the rest kept as the
        // genre text.
        if (rest[1] == '(') {  // "((" escapes a refinement that starts with a parenthesis
            rest.remove_prefix(1);
            break;
        }
        const std::size_t close = rest.find(')');
        if (close == std::string_view::npos) break;
        const std::string_view inner = rest.substr(1, close - 1);
        std::string name;
        if (inner == "RX") {
            name = "Remix";
        } else if (inner == "CR") {
            name = "Cover";
        } else if (isDigits(inner)) {
            name = genreFromNumber(inner);
        } else {
            // Example: (abc) is not a reference, so the loop stops and the whole remaining text,
            // parentheses included, is the genre.
            break;  // not a reference: the text is the genre
        }
        if (firstName.empty()) firstName = name;
        rest.remove_prefix(close + 1);
    }
    // Refinement text wins over references: (17)Rock & Roll gives Rock & Roll, while (17)(RX)
    // gives Rock, the first reference.
    if (!rest.empty()) return std::string(rest);
    return firstName;
}

// ---- readTag ----------------------------------------------------------------------------------------

std::string readTag(const TagBlocks& blocks, std::string_view key) {
    // The key=value blocks are tried in this fixed order. The first non-empty value wins and
    // passes through cleanLocal, which sanitizes it to UTF-8 and caps it.
    for (const auto* block : {&blocks.ogg, &blocks.ape, &blocks.mp4, &blocks.wma, &blocks.riffInfo}) {
        std::string value = keyValueLookup(*block, key);
        if (!value.empty()) return cleanLocal(value);
    }

    for (const KeyFrame& map : kKeyFrames) {
        if (!equalsIgnoreAsciiCase(key, map.key)) continue;
        // The ID3v2 block is parsed only once a key maps to a frame, and its decoded text is
        // already capped.
        if (const auto tag = parseId3v2(blocks.id3v2)) {
            std::string value = id3v2Text(*tag, map.frame);
            if (map.frame == "TCON") value = resolveId3Genre(value);
            if (!value.empty()) return value;
        }
        // Only the first table entry matching the key is tried; an empty or missing frame falls
        // through to the stream blocks.
        break;
    }

    const bool title = equalsIgnoreAsciiCase(key, "TITLE");
    const bool genre = equalsIgnoreAsciiCase(key, "GENRE");
    // The stream title and ICY headers are consulted only when the channel has an ICY block.
    // ARTIST never falls back to a header.
    if (!blocks.icy.empty()) {
        if (title || equalsIgnoreAsciiCase(key, "ARTIST")) {
            const StreamTitleParts parts = splitStreamTitle(streamTitleValue(blocks.meta));
            std::string value = title ? parts.title : parts.artist;
            if (!value.empty()) return value;
            if (title) {
                // With no title in the stream metadata, the station name stands in as the title.
                value = cleanRemoteText(headerLookup(blocks.icy, "icy-name"));
                if (!value.empty()) return value;
            }
        } else if (genre) {
            std::string value = cleanRemoteText(headerLookup(blocks.icy, "icy-genre"));
            if (!value.empty()) return value;
        }
    }
    // The HTTP headers are the last resort, also reached when the ICY block lacked the value.
    if (title) return cleanRemoteText(headerLookup(blocks.http, "icy-name"));
    if (genre) return cleanRemoteText(headerLookup(blocks.http, "icy-genre"));
    return {};
}

}  // namespace lirevo::audio

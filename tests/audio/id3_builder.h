#pragma once
// Builds ID3v2 tags byte by byte for the tag and chapter tests.

#include <cstdint>
#include <string>
#include <vector>

namespace lirevo::audio::test {

inline std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (const int v : values) s.push_back(static_cast<char>(v));
    return s;
}

inline std::string syncsafeBytes(std::uint32_t v) {
    return bytes({static_cast<int>((v >> 21) & 0x7F), static_cast<int>((v >> 14) & 0x7F),
                  static_cast<int>((v >> 7) & 0x7F), static_cast<int>(v & 0x7F)});
}

inline std::string bigEndianBytes(std::uint32_t v, int count) {
    std::string s;
    for (int i = count - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

// UTF-16 code units of an ASCII-or-BMP text given as char16_t.
inline std::string utf16(std::u16string_view text, bool bigEndian) {
    std::string s;
    for (const char16_t c : text) {
        const char hi = static_cast<char>(c >> 8);
        const char lo = static_cast<char>(c & 0xFF);
        s += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return s;
}

// One frame: identifier, size in the version's form, flags, body. Version 2 has 3-character ids.
inline std::string id3Frame(int version, const std::string& id, const std::string& body,
                            int formatFlags = 0) {
    const auto size = static_cast<std::uint32_t>(body.size());
    if (version == 2) return id + bigEndianBytes(size, 3) + body;
    const std::string sizeBytes = version == 4 ? syncsafeBytes(size) : bigEndianBytes(size, 4);
    return id + sizeBytes + bytes({0, formatFlags}) + body;
}

// A whole tag: header (its size from the content unless claimedSize is given), then the content.
inline std::string id3Tag(int version, const std::string& content, int flags = 0,
                          long long claimedSize = -1) {
    const auto size =
        static_cast<std::uint32_t>(claimedSize >= 0 ? claimedSize : static_cast<long long>(content.size()));
    return "ID3" + bytes({version, 0, flags}) + syncsafeBytes(size) + content;
}

// The extended header of the version (6 bytes of content in 2.3, 6 in all in 2.4).
inline std::string extendedHeader(int version) {
    if (version == 3) return bigEndianBytes(6, 4) + bytes({0, 0, 0, 0, 0, 0});
    return syncsafeBytes(6) + bytes({1, 0});
}

// A CHAP frame body: element id, start and end in ms, offsets unused, embedded frames.
inline std::string chapBody(const std::string& elementId, std::uint32_t startMs, std::uint32_t endMs,
                            const std::string& subFrames) {
    return elementId + std::string(1, '\0') + bigEndianBytes(startMs, 4) + bigEndianBytes(endMs, 4) +
           bigEndianBytes(0xFFFFFFFF, 4) + bigEndianBytes(0xFFFFFFFF, 4) + subFrames;
}

}  // namespace lirevo::audio::test

/*
 * Text helpers over std::string_view and UTF-8: validation, repair, and conversion from
 * Windows-1252 and UTF-16LE; ASCII case tests; number formatting and parsing; clean-up for display
 * and speech; URL credential masking; and splitting paths on '/'. sequenceLength is the shared
 * decoder. isValidUtf8, sanitizeUtf8, truncateUtf8 and speakable step through text by its result
 * and treat 0 as one bad byte. appendCodePoint is the shared encoder for the conversions.
 */
#include "common/text.h"

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace lirevo {
namespace {

// Length of the well-formed sequence at text[i], or 0 when it is malformed.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
    // Lead bytes C0, C1 and F5..FF and stray continuation bytes 80..BF fall through to the last
    // branch and give 0. This shuts out 2-byte overlongs before decoding.
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) return 1;
    std::size_t len;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Other overlongs, values past U+10FFFF and surrogates are caught after decoding. E0 80 80
    // decodes to 0 and is refused; F4 90 80 80 decodes to 0x110000 and is refused.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

}  // namespace

// Each branch writes a lead-byte marker followed by 6-bit groups; for example, U+20AC gives E2 82
// AC.
void appendCodePoint(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Most text is ASCII: skip it eight bytes at a time without the sequence check.
        if (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            // memcpy reads the eight bytes whatever their alignment. A word with any high bit set
            // falls through to a byte-by-byte check starting at i.
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = sequenceLength(text, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Output stops at the first NUL, so "ab\0cd" becomes "ab".
        if (text[i] == '\0') break;
        const std::size_t len = sequenceLength(text, i);
        // Each bad byte becomes one U+FFFD and scanning resumes at the next byte. A cut-off
        // sequence E2 82 at the end therefore yields two replacement characters.
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string windows1252ToUtf8(std::string_view bytes) {
    // 0x80..0x9F differ from Latin-1; unassigned positions map to U+FFFD.
    static constexpr std::array<char32_t, 32> kHigh = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Other bytes map to the same code point, as in Latin-1: 0xE9 gives U+00E9 (C3 A9). The
        // doubled reserve fits two-byte output, but three-byte table entries may still grow the
        // string.
        if (b >= 0x80 && b <= 0x9F) {
            appendCodePoint(out, kHigh[b - 0x80]);
        } else {
            appendCodePoint(out, b);
        }
    }
    return out;
}

// Valid UTF-8 comes back as a view of the input with no copy. Otherwise the view points into
// scratch, so the result lasts only as long as both bytes and scratch stay unchanged.
std::string_view utf8OrWindows1252(std::string_view bytes, std::string& scratch) {
    if (isValidUtf8(bytes)) return bytes;
    scratch = windows1252ToUtf8(bytes);
    return scratch;
}

std::string utf8OrWindows1252(std::string_view bytes) {
    return isValidUtf8(bytes) ? std::string(bytes) : windows1252ToUtf8(bytes);
}

std::string utf16leToUtf8(std::string_view bytes) {
    std::string out;
    // An odd trailing byte is ignored.
    const std::size_t units = bytes.size() / 2;
    auto unitAt = [&](std::size_t k) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                     (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
    };
    for (std::size_t k = 0; k < units; ++k) {
        const char16_t u = unitAt(k);
        // A high surrogate pairs only with a following low one: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = U+1F600. An unpaired surrogate of either kind becomes U+FFFD.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const char16_t lo = unitAt(k + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                appendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++k;
                continue;
            }
        }
        appendCodePoint(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

std::string truncateUtf8(std::string_view text, std::size_t maxChars) {
    std::size_t i = 0;
    std::size_t chars = 0;
    // Counts characters, not bytes, and each malformed byte counts as one, so the cut never splits
    // a well-formed sequence. With maxChars 2, "héllo" keeps "hé", which is 3 bytes.
    while (i < text.size() && chars < maxChars) {
        std::size_t len = sequenceLength(text, i);
        i += len == 0 ? 1 : len;
        ++chars;
    }
    return std::string(text.substr(0, i));
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Only A..Z are folded; every other byte, including UTF-8 sequences, must match exactly.
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool startsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

std::string_view trimAscii(std::string_view text) {
    // Only space, tab, CR and LF are trimmed; other controls and non-ASCII spaces stay.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string formatFixed(double value, int precision) {
    std::array<char, 64> buf{};
    auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, precision);
    // Any conversion error gives "0"; for example, 1e100 in fixed notation needs more than the
    // 64-character buffer.
    if (ec != std::errc()) return "0";
    std::string out(buf.data(), end);
    // to_chars keeps the sign of negative zero ("-0.0"); printf-style output is what readers expect.
    if (out.starts_with('-') && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
    return out;
}

std::optional<int> parseLeadingInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // A sign must be followed directly by a digit: "", "abc" and "- 5" give nullopt, while "12abc"
    // gives 12.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at INT_MAX + 1 stops long digit runs from overflowing long long. With 32-bit
        // int, "-2147483648" still reaches INT_MIN, and "99999999999" clamps to INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return static_cast<int>(value);
}

double parseLeadingDouble(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string_view rest = text.substr(i);
    // from_chars does not accept a leading '+'; strtod does.
    if (!rest.empty() && rest.front() == '+') {
        rest.remove_prefix(1);
        // A '-' after a '+' is refused with 0, so "+-5" does not parse as -5.
        if (!rest.empty() && rest.front() == '-') return 0.0;
    }
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // An out-of-range result gives infinity with the text's sign, so "1e999" gives HUGE_VAL.
        return rest.starts_with('-') ? -HUGE_VAL : HUGE_VAL;
    }
    // Text with no number, such as "abc", gives 0.0; anything after the number is ignored.
    if (ec != std::errc()) return 0.0;
    return value;
}

std::string stripControlChars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Tab, LF and CR become spaces so words stay apart. Other C0 controls and DEL are dropped,
        // and bytes 0x80 and above pass through unchanged.
        if (b == '\t' || b == '\n' || b == '\r') {
            out += ' ';
        } else if (b >= 0x20 && b != 0x7F) {
            out += c;
        }
    }
    return out;
}

// Unlike sanitizeUtf8, a malformed byte is read as Windows-1252 instead of being replaced, so a
// lone 0xE9 becomes é. Controls become spaces instead of being dropped, and NUL does not end the
// text.
std::string speakable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t len = sequenceLength(text, i);
        if (len == 0) {
            // 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no 1252 letter: they become U+FFFD.
            out += windows1252ToUtf8(text.substr(i, 1));
            ++i;
        } else if (len == 1) {
            out += (b < 0x20 || b == 0x7F) ? ' ' : static_cast<char>(b);
            ++i;
        } else {
            // U+0080..U+009F, the C1 controls, are C2 80..C2 9F.
            const bool c1 = len == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
            if (c1) {
                out += ' ';
            } else {
                out.append(text.substr(i, len));
            }
            i += len;
        }
    }
    return out;
}

std::string maskUrlCredentials(std::string_view text) {
    const auto isSchemeChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '-' || c == '.';
    };
    // The authority ends where a path, query or fragment starts, or where the URL ends in a line.
    const auto endsAuthority = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return c == '/' || c == '?' || c == '#' || b <= 0x20 || c == '"' || c == '\'' || c == '<' || c == '>';
    };
    std::string out;
    std::size_t copied = 0;
    for (std::size_t mark = text.find("://"); mark != std::string_view::npos;
         mark = text.find("://", mark + 3)) {
        std::size_t schemeStart = mark;
        while (schemeStart > copied && isSchemeChar(text[schemeStart - 1])) --schemeStart;
        // A "://" with no scheme character before it is left as it is.
        if (schemeStart == mark) continue;
        const std::size_t authority = mark + 3;
        std::size_t end = authority;
        while (end < text.size() && !endsAuthority(text[end])) ++end;
        // rfind takes the last '@' of the authority, so a password containing '@' is masked whole.
        const std::size_t at = text.substr(authority, end - authority).rfind('@');
        if (at == std::string_view::npos) continue;
        const std::string_view userInfo = text.substr(authority, at);
        const std::size_t colon = userInfo.find(':');
        out.append(text.substr(copied, authority - copied));
        if (colon != std::string_view::npos) out.append(userInfo.substr(0, colon + 1));
        out += "***";
        copied = authority + at;  // from the '@' on
        // Resuming at the '@' keeps a "://" inside the masked user info from being scanned again.
        mark = copied;
    }
    out.append(text.substr(copied));
    return out;
}

std::string withoutMnemonic(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A single '&' is dropped, "&&" becomes one '&', and a trailing '&' is kept: "&File" gives
        // "File" and "A&&B" gives "A&B".
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] != '&') continue;
        out += text[i];
    }
    return out;
}

std::string fileNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // Everything after the last '/', or the whole path when there is none; "dir/" gives an empty
    // name.
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string folderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // A path with no '/' lies in ".", and one directly under the root lies in "/": "a.txt" gives
    // ".", "/a.txt" gives "/", and "/x/a.txt" gives "/x".
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

}  // namespace lirevo

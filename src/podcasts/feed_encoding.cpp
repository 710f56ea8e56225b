/*
 * Makes a feed body UTF-8 before parsing. feedBodyAsUtf8 tries, in turn, a byte-order mark, the
 * NUL pattern of "<?" in unmarked UTF-16, and the charset that declaredCharset finds in the XML
 * declaration. Latin-1 family labels go to the Windows-1252 decoder, other labels to
 * convertCharset, and anything that cannot be converted passes through unchanged.
 */
#include "podcasts/feed_encoding.h"

#include "common/text.h"

namespace lirevo::podcasts {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Drops an odd last byte and swaps each pair, so big-endian UTF-16 can go through the
// little-endian decoder.
std::string swapByteOrder(std::string_view bytes) {
    std::string swapped(bytes.substr(0, bytes.size() & ~std::size_t{1}));
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    return swapped;
}

// Labels that name Latin-1 are read as Windows-1252, as browsers read them: feeds that declare
// ISO-8859-1 routinely hold curly quotes and dashes from 0x80-0x9F, never C1 controls.
constexpr std::string_view kWindows1252Labels[] = {"iso-8859-1", "iso8859-1", "latin1",       "l1",
                                                   "iso_8859-1", "cp1252",    "windows-1252", "x-cp1252",
                                                   "us-ascii",   "ascii",     "cp819",        "ibm819"};

}  // namespace

// Only a body starting exactly with "<?xml" has a declaration; without "?>" the whole body is
// searched. Spaces and tabs may stand around '=': <?xml version="1.0" encoding = 'ISO-8859-1'?>
// gives "ISO-8859-1", in its case as written.
std::string declaredCharset(std::string_view body) {
    if (!startsWith(body, "<?xml")) return {};
    const std::size_t end = body.find("?>");
    const std::string_view declaration = body.substr(0, end);
    const std::size_t key = declaration.find("encoding");
    if (key == std::string_view::npos) return {};
    std::size_t at = key + 8;
    while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '\t')) ++at;
    if (at >= declaration.size() || declaration[at] != '=') return {};
    ++at;
    while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '\t')) ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
    const char quote = declaration[at];
    const std::size_t close = declaration.find(quote, at + 1);
    if (close == std::string_view::npos) return {};
    return std::string(declaration.substr(at + 1, close - at - 1));
}

std::string_view feedBodyAsUtf8(std::string_view body, std::string& scratch) {
    if (startsWith(body, "\xEF\xBB\xBF")) return body.substr(3);
    // Converted text lives in scratch, so the returned view is valid only while scratch stays
    // unchanged.
    const auto held = [&](std::string converted) -> std::string_view {
        scratch = std::move(converted);
        return scratch;
    };
    if (startsWith(body, "\xFF\xFE")) return held(utf16leToUtf8(body.substr(2)));
    if (startsWith(body, "\xFE\xFF")) return held(utf16leToUtf8(swapByteOrder(body.substr(2))));
    // Unmarked UTF-16 is recognised by "<?" with NUL high bytes after (little endian) or before
    // (big endian) each character.
    if (startsWith(body, std::string_view("<\0?\0", 4))) return held(utf16leToUtf8(body));
    if (startsWith(body, std::string_view("\0<\0?", 4))) return held(utf16leToUtf8(swapByteOrder(body)));

    // The label is compared in lowercase.
    const std::string charset = asciiLower(declaredCharset(body));
    if (charset.empty() || charset == "utf-8" || charset == "utf8") return body;
    for (const std::string_view label : kWindows1252Labels)
        if (charset == label) return held(windows1252ToUtf8(body));
    // A UTF-16 declaration on a body that is plainly 8-bit (it was read as such): the bytes as they are.
    if (startsWith(charset, "utf-16") || startsWith(charset, "ucs-2")) return body;
    if (auto converted = convertCharset(body, charset)) return held(std::move(*converted));
    return body;
}

}  // namespace lirevo::podcasts

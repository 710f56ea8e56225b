/*
 * Converts between playlist items and lines of text, and between absolute paths and file URIs.
 * itemToLine leaves ordinary items alone and rewrites only those that reading the line back would
 * change. For these it uses pathToFileUri for absolute paths and a narrower escape for everything
 * else. itemFromLine reverses only the URI case, through fileUriToPath.
 */
#include "playlist/file_uri.h"

#include "common/text.h"

namespace lirevo {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool hasControlChar(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

// For example, a tab becomes %09 and a space %20; every other byte, '%' included, stays as it is.
std::string percentEncodeControlsAndBlanks(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || b == ' ') {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string itemToLine(std::string_view item) {
    const bool awkward =
        hasControlChar(item) || (!item.empty() && (isBlank(item.front()) || isBlank(item.back())));
    if (!awkward) return std::string(item);
    // Only a path starting with '/' goes through pathToFileUri, because fileUriToPath rejects any
    // URI whose path does not start with '/'.
    if (item.starts_with('/')) return pathToFileUri(item);
    return percentEncodeControlsAndBlanks(item);
}

std::string itemFromLine(std::string_view line) {
    if (startsWithFileScheme(line)) return fileUriToPath(line).value_or(std::string());
    return std::string(line);
}

bool startsWithFileScheme(std::string_view text) {
    return startsWithIgnoreAsciiCase(text, "file://");
}

std::optional<std::string> fileUriToPath(std::string_view uri) {
    if (!startsWithFileScheme(uri)) return std::nullopt;
    std::string_view rest = uri.substr(7);
    // Removes 9 characters and keeps the slash after localhost, so the rest still starts with '/'
    // and passes the check below.
    if (startsWithIgnoreAsciiCase(rest, "localhost/")) rest.remove_prefix(9);
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    // A query or fragment has no meaning for a local file.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // An escape needs two more characters after '%'; for example, a trailing "%4" makes the
        // whole URI fail.
        if (i + 2 >= rest.size()) return std::nullopt;
        const int hi = hexValue(rest[i + 1]);
        const int lo = hexValue(rest[i + 2]);
        // %00 is refused so that a decoded path never holds a NUL byte.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return path;
}

std::string pathToFileUri(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if (isUnreserved(b)) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

}  // namespace lirevo

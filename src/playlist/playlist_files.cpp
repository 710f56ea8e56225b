#include "playlist/playlist_files.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include "common/atomic_file.h"
#include "common/media_item.h"
#include "common/text.h"
#include "playlist/file_uri.h"
#include "playlist/folder_scan.h"
#include "playlist/media_extensions.h"
#include "settings/ini_file.h"

namespace lirevo {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// How many leading bytes decide whether a body without a byte-order mark is UTF-16: the first line
// or two of any list.
constexpr std::size_t kUtf16SniffBytes = 128;

enum class Utf16Order { None, Little, Big };

// UTF-16 without a byte-order mark, told by its NUL bytes: text in UTF-8 or a Windows code page has
// none, while a UTF-16 list (paths, URLs, "#EXTM3U") has a zero high byte in most of its first code
// units. The zeros must lie on one side: at least half the units have one there, and the other side
// holds far fewer (a unit such as U+4E00 puts its zero on the other side).
Utf16Order sniffUtf16(std::string_view bytes) {
    const std::size_t units = std::min(bytes.size(), kUtf16SniffBytes) / 2;
    std::size_t zeroFirst = 0, zeroSecond = 0;
    for (std::size_t i = 0; i < units; ++i) {
        zeroFirst += bytes[2 * i] == '\0';
        zeroSecond += bytes[2 * i + 1] == '\0';
    }
    if (zeroSecond * 2 >= units && zeroSecond > 4 * zeroFirst) return Utf16Order::Little;
    if (zeroFirst * 2 >= units && zeroFirst > 4 * zeroSecond) return Utf16Order::Big;
    return Utf16Order::None;
}

std::string bigToLittleEndian(std::string_view bytes) {
    std::string swapped(bytes);
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    return swapped;
}

// A UTF-16 body (Windows tools write them, mostly with a byte-order mark) as UTF-8; nullopt for any
// other body. An odd last byte is dropped, an unpaired surrogate becomes U+FFFD.
std::optional<std::string> utf16BodyAsUtf8(std::string_view bytes) {
    if (bytes.starts_with(kUtf16LeBom)) return utf16leToUtf8(bytes.substr(kUtf16LeBom.size()));
    if (bytes.starts_with(kUtf16BeBom))
        return utf16leToUtf8(bigToLittleEndian(bytes.substr(kUtf16BeBom.size())));
    switch (sniffUtf16(bytes)) {
        case Utf16Order::Little:
            return utf16leToUtf8(bytes);
        case Utf16Order::Big:
            return utf16leToUtf8(bigToLittleEndian(bytes));
        case Utf16Order::None:
            break;
    }
    return std::nullopt;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

enum class Comments { Keep, Skip };

// Calls f(line) for every line of an M3U body after the line rules. Comments::Skip drops lines that
// start with '#' before decoding them (the local reader has no use for them).
template <typename F>
void forEachM3uLine(std::string_view bytes, Comments comments, F&& f) {
    std::string fromUtf16;
    if (auto utf8 = utf16BodyAsUtf8(bytes)) {
        fromUtf16 = std::move(*utf8);
        bytes = fromUtf16;
    }
    if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
    std::string decoded;  // holds a line read as Windows-1252
    std::size_t pos = 0;
    const std::size_t size = bytes.size();
    while (pos < size) {
        // Two single-byte searches (memchr) rather than find_first_of, which tests every byte
        // against the set one call at a time: this loop is most of the cost of a large list.
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) end = size;
        std::string_view line = bytes.substr(pos, end - pos);
        if (const std::size_t cr = line.find('\r'); cr != std::string_view::npos) {
            line = line.substr(0, cr);
            end = pos + cr;
        }
        pos = end + 1;
        if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos)
            line = line.substr(0, nul);
        while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
        while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
        if (line.empty()) continue;
        if (comments == Comments::Skip && line.front() == '#') continue;
        f(utf8OrWindows1252(line, decoded));
    }
}

bool readPlaylistBytes(const std::string& path, std::string& bytes) {
    // Sized once up front, so a large list is not copied over and over as it grows.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size <= kMaxPlaylistFileBytes) bytes.reserve(static_cast<std::size_t>(size));
    return readWholeFile(path, bytes, kMaxPlaylistFileBytes);
}

std::string baseFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Adds one resolved entry, expanding a folder into its audio files.
void addResolved(std::string resolved, std::vector<std::string>& out) {
    if (resolved.empty()) return;
    if (!isNetworkItem(resolved) && !hasMediaExtension(resolved) && pathKind(resolved) == PathKind::Folder) {
        std::vector<std::string> files = scanFolderSorted(resolved);
        out.insert(out.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
        return;
    }
    out.push_back(std::move(resolved));
}

std::string controlsToBlanks(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = ' ';
    }
    return out;
}

}  // namespace

bool isPlaylistFile(std::string_view path) {
    return hasPlaylistExtension(path);
}

std::vector<std::string> m3uLines(std::string_view bytes) {
    std::vector<std::string> lines;
    forEachM3uLine(bytes, Comments::Keep, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

std::string resolvePlaylistEntry(std::string_view entry, std::string_view baseFolder) {
    if (isNetworkItem(entry)) return std::string(entry);
    if (startsWithFileScheme(entry)) return fileUriToPath(entry).value_or(std::string());
    if (entry.starts_with('/')) return std::string(entry);
    if (entry.size() >= 3 && entry[1] == ':') return std::string(entry);
    // "\music\a.mp3" and "\\server\share" are appended too; the base already ends with '/'.
    if (!baseFolder.empty()) {
        while (!entry.empty() && (entry.front() == '\\' || entry.front() == '/')) entry.remove_prefix(1);
    }
    std::string out;
    out.reserve(baseFolder.size() + entry.size());
    out.append(baseFolder);
    const std::size_t start = out.size();
    out.append(entry);
    for (std::size_t i = start; i < out.size(); ++i) {
        if (out[i] == '\\') out[i] = '/';
    }
    return out;
}

std::vector<std::string> readPlaylistFile(const std::string& path) {
    std::vector<std::string> out;
    const std::string ext = extensionOf(path);
    if (ext.empty()) return out;
    const std::string base = baseFolderOf(path);
    if (ext == ".pls") {
        IniFile ini;
        if (!ini.load(path)) return out;
        for (int n = 1; n <= kMaxPlsEntries; ++n) {
            const std::string value = ini.getString("playlist", "File" + std::to_string(n));
            if (value.empty()) break;
            addResolved(resolvePlaylistEntry(value, base), out);
        }
        return out;
    }
    std::string bytes;
    if (!readPlaylistBytes(path, bytes)) return out;
    out.reserve(bytes.size() / 64);
    forEachM3uLine(bytes, Comments::Skip,
                   [&](std::string_view line) { addResolved(resolvePlaylistEntry(line, base), out); });
    return out;
}

std::string m3uText(const std::vector<std::string>& items) {
    std::string text(kUtf8Bom);
    text += "#EXTM3U\r\n";
    for (const std::string& item : items) {
        text += itemToLine(item);
        text += "\r\n";
    }
    return text;
}

bool writeM3uFile(const std::string& path, const std::vector<std::string>& items, std::string* err) {
    return writeFileAtomically(path, m3uText(items), 0644, err);
}

std::vector<Station> importStationList(const std::string& path) {
    std::vector<Station> out;
    if (equalsIgnoreAsciiCase(extensionOf(path), ".pls")) {
        IniFile ini;
        if (!ini.load(path)) return out;
        for (int n = 1; n <= kMaxPlsEntries; ++n) {
            const std::string number = std::to_string(n);
            std::string url = ini.getString("playlist", "File" + number);
            if (url.empty()) break;
            if (!isWebUrl(url)) continue;
            std::string title = ini.getString("playlist", "Title" + number, {}, kMaxStationTitleChars);
            if (title.empty()) title = url;
            out.push_back({std::move(title), std::move(url)});
        }
        return out;
    }
    std::string bytes;
    if (!readPlaylistBytes(path, bytes)) return out;
    std::string pending;
    forEachM3uLine(bytes, Comments::Keep, [&](std::string_view line) {
        if (startsWithIgnoreAsciiCase(line, "#EXTINF:")) {
            const std::size_t comma = line.find(',', 8);
            if (comma != std::string_view::npos) {
                std::string_view title = line.substr(comma + 1);
                while (!title.empty() && isBlank(title.front())) title.remove_prefix(1);
                pending = std::string(title);
            }
            return;
        }
        if (line.front() == '#') return;
        if (isWebUrl(line)) {
            out.push_back({pending.empty() ? std::string(line) : pending, std::string(line)});
        }
        pending.clear();
    });
    return out;
}

std::string stationListText(const std::vector<Station>& stations) {
    std::string text(kUtf8Bom);
    text += "#EXTM3U\r\n";
    for (const Station& s : stations) {
        text += "#EXTINF:-1,";
        text += controlsToBlanks(s.name);
        text += "\r\n";
        text += controlsToBlanks(s.url);
        text += "\r\n";
    }
    return text;
}

bool exportStationList(const std::string& path, const std::vector<Station>& stations, std::string* err) {
    return writeFileAtomically(path, stationListText(stations), 0644, err);
}

}  // namespace lirevo

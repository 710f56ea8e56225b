/*
 * Holds the extension tables as fixed arrays and answers, per path, whether its extension is in
 * one of them. Each has*Extension call lower-cases the text after the path's last '.' into a small
 * stack buffer and compares it with a table, so asking never allocates. hasMediaExtension instead
 * searches a sorted union of the scan, video and registration tables, built once on first use. The
 * exported spans view the same arrays, and openDialogWildcard turns the filter table into a
 * toolkit wildcard string through bothCasePatterns.
 */
#include "playlist/media_extensions.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/text.h"

namespace lirevo {

namespace {

constexpr std::array<std::string_view, 17> kScan = {".mp3", ".wav", ".ogg",  ".oga",  ".flac", ".m4a",
                                                    ".m4b", ".wma", ".aac",  ".opus", ".aiff", ".ape",
                                                    ".wv",  ".mid", ".midi", ".dff",  ".dsf"};

constexpr std::array<std::string_view, 17> kVideo = {".mp4", ".mkv",  ".avi",  ".mov",  ".webm", ".wmv",
                                                     ".flv", ".ts",   ".m2ts", ".vob",  ".ogv",  ".3gp",
                                                     ".mpg", ".mpeg", ".m4v",  ".divx", ".rmvb"};

constexpr std::array<std::string_view, 3> kPlaylist = {".m3u", ".m3u8", ".pls"};

constexpr std::array<std::string_view, 49> kRegistration = {
    ".mp3", ".mp2",  ".mp1",  ".wav", ".ogg",  ".oga", ".aiff", ".aif",  ".flac", ".aac",
    ".m4a", ".m4b",  ".m4r",  ".mp4", ".wma",  ".wmv", ".opus", ".wv",   ".ape",  ".alac",
    ".mid", ".midi", ".rmi",  ".kar", ".dff",  ".dsf", ".cda",  ".mod",  ".s3m",  ".xm",
    ".it",  ".mtm",  ".umx",  ".m3u", ".m3u8", ".pls", ".mkv",  ".avi",  ".mov",  ".webm",
    ".flv", ".ts",   ".m2ts", ".vob", ".ogv",  ".3gp", ".mpg",  ".mpeg", ".m4v"};

constexpr std::array<OpenFilter, 5> kFilters = {{
    {"All Supported",
     "*.mp3;*.mp2;*.mp1;*.wav;*.ogg;*.oga;*.flac;*.m4a;*.m4b;*.m4r;*.mp4;*.wma;*.wmv;*.aac;*.opus;*.aiff;"
     "*.aif;*.ape;*.wv;*.alac;*.mid;*.midi;*.rmi;*.kar;*.dff;*.dsf;*.cda;*.mod;*.s3m;*.xm;*.it;*.mtm;"
     "*.umx;*.mkv;*.avi;*.mov;*.webm;*.flv;*.ts;*.m2ts;*.vob;*.ogv;*.3gp;*.mpg;*.mpeg;*.m4v;*.divx;"
     "*.rmvb;*.m3u;*.m3u8;*.pls"},
    {"Audio Files",
     "*.mp3;*.mp2;*.mp1;*.wav;*.ogg;*.oga;*.flac;*.m4a;*.m4b;*.m4r;*.mp4;*.wma;*.aac;*.opus;*.aiff;*.aif;"
     "*.ape;*.wv;*.alac;*.mid;*.midi;*.rmi;*.kar;*.dff;*.dsf;*.cda;*.mod;*.s3m;*.xm;*.it;*.mtm;*.umx"},
    {"Video Files",
     "*.mp4;*.mkv;*.avi;*.mov;*.webm;*.wmv;*.flv;*.ts;*.m2ts;*.vob;*.ogv;*.3gp;*.mpg;*.mpeg;*.m4v;*.divx;"
     "*.rmvb"},
    {"Playlists", "*.m3u;*.m3u8;*.pls"},
    {"All Files (*.*)", "*.*"},
}};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view ext) {
    // An empty extension never matches, so a path without a usable extension is rejected before
    // any comparison.
    return !ext.empty() && std::find(table.begin(), table.end(), ext) != table.end();
}

// Longest extension any table holds, dot included.
constexpr std::size_t kLongestExtension = 8;

// The lower-cased extension of path in buf, without allocating (playlist reading asks this for every
// entry); "" when there is none or it is too long to be in any table.
std::string_view lowerExtension(std::string_view path, std::array<char, kLongestExtension>& buf) {
    const std::size_t dot = path.rfind('.');
    // The length n includes the dot: "Song.MP3" has its dot at 4 and size 8, so n is 4 and buf
    // receives ".mp3". A tail longer than buf, such as a dotted folder followed by a long file
    // name, gives "" at once.
    if (dot == std::string_view::npos || path.size() - dot > buf.size()) return {};
    const std::size_t n = path.size() - dot;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = path[dot + i];
        buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // The view points into the caller's buf, so it is valid only while that buffer lives; each
    // caller keeps buf in its own scope.
    return {buf.data(), n};
}

// Every media extension of the three tables, sorted for binary search.
const std::vector<std::string_view>& mediaExtensions() {
    // Built on the first call; the language runs this initialisation once, even with concurrent
    // callers.
    static const std::vector<std::string_view> all = [] {
        std::vector<std::string_view> v(kScan.begin(), kScan.end());
        v.insert(v.end(), kVideo.begin(), kVideo.end());
        v.insert(v.end(), kRegistration.begin(), kRegistration.end());
        std::sort(v.begin(), v.end());
        // Sorting and then removing adjacent duplicates leaves each extension once (".mp3" is in
        // both the scan and registration tables), which binary_search in hasMediaExtension needs.
        // Because the registration table holds .m3u, .m3u8 and .pls, playlists count as media too.
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    }();
    return all;
}

}  // namespace

// The spans view the static arrays above, which live for the whole program.
const std::span<const std::string_view> kScanExtensions{kScan};
const std::span<const std::string_view> kVideoExtensions{kVideo};
const std::span<const std::string_view> kPlaylistExtensions{kPlaylist};
const std::span<const std::string_view> kRegistrationExtensions{kRegistration};
const std::span<const OpenFilter> kOpenFilters{kFilters};

std::string extensionOf(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    // Unlike lowerExtension, this allocates and has no length limit: "/a.b/c" gives ".b/c", since
    // the last '.' of the whole text is used.
    return asciiLower(path.substr(dot));
}

bool hasScanExtension(std::string_view path) {
    std::array<char, kLongestExtension> buf;
    return contains(kScan, lowerExtension(path, buf));
}

bool hasVideoExtension(std::string_view path) {
    std::array<char, kLongestExtension> buf;
    return contains(kVideo, lowerExtension(path, buf));
}

bool hasPlaylistExtension(std::string_view path) {
    std::array<char, kLongestExtension> buf;
    return contains(kPlaylist, lowerExtension(path, buf));
}

bool hasMediaExtension(std::string_view path) {
    std::array<char, kLongestExtension> buf;
    const std::string_view ext = lowerExtension(path, buf);
    const auto& all = mediaExtensions();
    return !ext.empty() && std::binary_search(all.begin(), all.end(), ext);
}

std::string bothCasePatterns(std::string_view patterns) {
    std::string out;
    std::size_t start = 0;
    // The '<=' lets the piece after the last ';' (or the whole text when there is none) be
    // handled; once end reaches the size, start passes it and the loop ends. "" gives "".
    while (start <= patterns.size()) {
        std::size_t end = patterns.find(';', start);
        if (end == std::string_view::npos) end = patterns.size();
        const std::string_view one = patterns.substr(start, end - start);
        // Empty pieces, from ";;" or a trailing ';', are dropped.
        if (!one.empty()) {
            if (!out.empty()) out += ';';
            out.append(one);
            std::string upper(one);
            std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
                return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            });
            // The twin is added only when it differs, so "*.*" stays single: "*.mp3;*.*" becomes
            // "*.mp3;*.MP3;*.*".
            if (upper != one) {
                out += ';';
                out += upper;
            }
        }
        start = end + 1;
    }
    return out;
}

std::string openDialogWildcard(const std::function<std::string(std::string_view)>& translate) {
    std::string out;
    for (const OpenFilter& f : kOpenFilters) {
        // Filters are joined with '|' as well, so two filters give
        // "label|*.mp3;*.MP3|label|*.m3u;*.M3U".
        if (!out.empty()) out += '|';
        out += translate(f.label);
        out += '|';
        out += bothCasePatterns(f.patterns);
    }
    return out;
}

}  // namespace lirevo

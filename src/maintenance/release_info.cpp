/*
 * Turns the release API's JSON answer into a ReleaseInfo. readFirstRelease takes the first
 * release's tag, notes and assets; the notes give the commit and a version that overrides the tag,
 * and the chooser for the platform picks an archive or installer. A result counts only when the
 * checksum list and its signature are published beside the download; otherwise an error text is
 * set. Versions compare as dot-separated decimal numbers held as digit strings, so no number can
 * overflow. releaseApiBase reduces a configured value to an https base and falls back to the
 * default host on anything it does not accept.
 */
#include "maintenance/release_info.h"

#include <algorithm>
#include <set>
#include <vector>

#include "web/json_reader.h"

namespace lirevo::maintenance {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Removes only one leading letter: "vv1" becomes "v1", which isVersion then rejects.
std::string_view withoutV(std::string_view version) {
    if (!version.empty() && (version.front() == 'v' || version.front() == 'V')) version.remove_prefix(1);
    return version;
}

// The numbers of a version as digit runs without leading zeros ("" is zero).
std::vector<std::string_view> versionNumbers(std::string_view version) {
    version = withoutV(version);
    std::vector<std::string_view> numbers;
    std::size_t i = 0;
    // Each pass takes one digit run and stops at the end or at any character other than '.'. For
    // example, "v1.02.x3" gives "1", "2", "": the run before 'x' is empty and 'x' ends the list.
    while (true) {
        const std::size_t start = i;
        while (i < version.size() && isDigit(version[i])) ++i;
        std::string_view number = version.substr(start, i - start);
        while (!number.empty() && number.front() == '0') number.remove_prefix(1);
        numbers.push_back(number);
        if (i >= version.size() || version[i] != '.') break;
        ++i;
    }
    return numbers;
}

int compareNumbers(std::string_view a, std::string_view b) {
    // With leading zeros gone, a longer run is the larger number, and runs of equal length compare
    // as text in numeric order. For example, "10" against "9" gives 1 by length.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains(text, p); });
}

// The first run of accepted characters right after the first occurrence of prefix that has one.
template <class Accept>
std::string firstRunAfter(std::string_view text, std::string_view prefix, Accept accept) {
    // Each occurrence is tried in turn until one is followed by at least one accepted character.
    // For example, with isHexLower, "commit x commit ab12" skips the first occurrence and gives
    // "ab12".
    for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
        std::size_t end = at + prefix.size();
        while (end < text.size() && accept(text[end])) ++end;
        if (end > at + prefix.size())
            return std::string(text.substr(at + prefix.size(), end - at - prefix.size()));
    }
    return {};
}

struct Asset {
    std::string name;
    std::string url;
};

// found means the answer held at least one object; the tag and body may still be empty.
struct FirstRelease {
    bool found = false;
    std::string tagName;
    std::string body;
    std::vector<Asset> assets;
};

// The first release and its own assets. The assets come from the first "assets" array of the answer;
// they count only when their URLs are exactly those the first release holds, so a release without
// assets never borrows another release's.
FirstRelease readFirstRelease(std::string_view answer) {
    FirstRelease release;
    // A multiset, so a URL listed twice must appear twice among the assets as well.
    std::multiset<std::string> ownUrls;
    web::ForEachJsonObject(answer, [&](const web::JsonRecord& record) {
        // After the first object the callback returns at once, so only the first release is read.
        if (release.found) return;
        release.found = true;
        release.tagName = record.String("tag_name");
        for (const auto& member : record.members()) {
            // Only a string member keyed "body" at depth 0 becomes the notes; a deeper "body" is
            // ignored.
            if (member.depth == 0 && member.kind == web::JsonRecord::Kind::String && member.key == "body")
                release.body = member.text;
            // Every deeper "browser_download_url" is gathered as one of this release's own asset
            // URLs.
            if (member.depth > 0 && member.key == "browser_download_url") ownUrls.insert(member.text);
        }
    });
    // A missing release, or one with no nested download URLs, keeps an empty asset list.
    if (!release.found || ownUrls.empty()) return release;

    std::multiset<std::string> assetUrls;
    web::ForEachJsonObject(answer,
                           [&](const web::JsonRecord& record) {
                               Asset asset{record.String("name"), record.String("browser_download_url")};
                               assetUrls.insert(asset.url);
                               release.assets.push_back(std::move(asset));
                           },
                           {.arrayKey = "assets"});
    // Any difference in URLs or in their counts drops every asset, which later ends in the
    // no-download error.
    if (assetUrls != ownUrls) release.assets.clear();
    return release;
}

struct Choice {
    std::string archiveUrl, archiveName, installerUrl, installerName;
};

// Returns the first .tar.gz or .tar.xz whose lowercased name holds both "linux" and the machine
// name. For example, "App-Linux-x86_64.tar.xz" fits "x86_64". An empty machine never fits.
Choice chooseLinux(const std::vector<Asset>& assets, std::string_view machine) {
    const std::string arch = lowerAscii(machine);
    for (const Asset& asset : assets) {
        const std::string name = lowerAscii(asset.name);
        const bool tarball = name.ends_with(".tar.gz") || name.ends_with(".tar.xz");
        if (tarball && contains(name, "linux") && !arch.empty() && contains(name, arch))
            return {asset.url, asset.name, {}, {}};
    }
    return {};
}

// Skips names made for other systems. A setup or installer .exe becomes the installer, and a zip
// named for Windows becomes the archive, with later matches overwriting earlier ones. The first
// zip with no system in its name is kept only as a fallback.
Choice chooseWindows(const std::vector<Asset>& assets) {
    Choice choice;
    const Asset* generic = nullptr;
    for (const Asset& asset : assets) {
        const std::string name = lowerAscii(asset.name);
        if (containsAny(name, {"linux", "macos", "darwin", "mac-", "-mac"})) continue;
        if (containsAny(name, {"setup", "installer"}) && contains(name, ".exe")) {
            choice.installerUrl = asset.url;
            choice.installerName = asset.name;
        } else if (contains(name, ".zip")) {
            if (containsAny(name, {"windows", "win64", "win32", "win-", "-win"})) {
                choice.archiveUrl = asset.url;
                choice.archiveName = asset.name;
            } else if (!generic) {
                generic = &asset;
            }
        }
    }
    if (choice.archiveUrl.empty() && generic) {
        choice.archiveUrl = generic->url;
        choice.archiveName = generic->name;
    }
    return choice;
}

// The name must match exactly, case included, and the first match wins.
std::string assetUrl(const std::vector<Asset>& assets, std::string_view name) {
    for (const Asset& asset : assets)
        if (asset.name == name) return asset.url;
    return {};
}

bool isHexLower(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f');
}

}  // namespace

// Only the first character is checked, so "1abc" counts as a version.
bool isVersion(std::string_view version) {
    version = withoutV(version);
    return !version.empty() && isDigit(version.front());
}

int compareVersions(std::string_view a, std::string_view b) {
    const std::vector<std::string_view> x = versionNumbers(a);
    const std::vector<std::string_view> y = versionNumbers(b);
    // A missing number compares as "", that is zero, so "1.2" equals "1.2.0".
    for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        const std::string_view p = i < x.size() ? x[i] : std::string_view();
        const std::string_view q = i < y.size() ? y[i] : std::string_view();
        if (const int order = compareNumbers(p, q)) return order;
    }
    return 0;
}

ReleaseInfo readReleaseAnswer(std::string_view answer, Platform platform, std::string_view machine,
                              const BuildIdentity& build) {
    ReleaseInfo info;
    // run clears an answer over the size cap, so such an answer also lands here.
    if (answer.empty()) {
        info.error = kConnectFailedText;
        return info;
    }
    FirstRelease release = readFirstRelease(answer);
    if (!release.found) {
        info.error = kNoReleasesText;
        return info;
    }
    info.notes = std::move(release.body);
    // The commit is the first lowercase hexadecimal run after "commit " in the notes, of any
    // length.
    info.latestCommit = firstRunAfter(info.notes, "commit ", isHexLower);
    // A "**Version:** " line in the notes takes precedence over the tag. For example,
    // "**Version:** 2.4.1 (beta)" gives "2.4.1".
    const std::string noted =
        firstRunAfter(info.notes, "**Version:** ", [](char c) { return isDigit(c) || c == '.'; });
    info.latestVersion = std::string(withoutV(noted.empty() ? release.tagName : noted));

    const Choice choice =
        platform == Platform::Linux ? chooseLinux(release.assets, machine) : chooseWindows(release.assets);
    info.archiveUrl = choice.archiveUrl;
    info.archiveName = choice.archiveName;
    info.installerUrl = choice.installerUrl;
    info.installerName = choice.installerName;
    info.sumsUrl = assetUrl(release.assets, "SHA256SUMS");
    // Both names must match exactly; the check below needs the list and its signature as well as a
    // download.
    info.signatureUrl = assetUrl(release.assets, "SHA256SUMS.minisig");
    // A download that cannot be verified is no download.
    if ((info.archiveUrl.empty() && info.installerUrl.empty()) || info.sumsUrl.empty() ||
        info.signatureUrl.empty()) {
        info.error = platform == Platform::Linux ? kNoLinuxDownloadText : kNoWindowsDownloadText;
        return info;
    }

    // When either side is no version, the download fields are still returned, and updateAvailable
    // stays false.
    if (!isVersion(info.latestVersion) || !isVersion(build.version)) return info;
    const int order = compareVersions(info.latestVersion, build.version);
    // Only the first seven characters are compared. An empty build commit differs from any noted
    // commit, so an equal version then counts as an update.
    const bool commitDiffers =
        !info.latestCommit.empty() && info.latestCommit.substr(0, 7) != build.commit.substr(0, 7);
    info.updateAvailable = order > 0 || (order == 0 && commitDiffers);
    return info;
}

namespace {

bool isHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '-' || c == '.';
}

// "host" or "host:port"; a host is a DNS name, an IPv4 address or an IPv6 address in brackets.
bool isAuthority(std::string_view authority) {
    std::string_view host = authority;
    // The last colon splits off a port unless the text ends in ']', so "[::1]" stays whole while
    // "[::1]:8443" splits before 8443.
    if (const std::size_t colon = authority.rfind(':');
        colon != std::string_view::npos && !authority.ends_with(']')) {
        const std::string_view port = authority.substr(colon + 1);
        // The length and digit checks run before std::stoi, so it only ever parses at most five
        // digits; ports 0 and above 65535 are refused.
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), isDigit) ||
            std::stoi(std::string(port)) < 1 || std::stoi(std::string(port)) > 65535)
            return false;
        host = authority.substr(0, colon);
    }
    // Inside brackets, only hexadecimal digits, ':' and '.' are accepted.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        const std::string_view inside = host.substr(1, host.size() - 2);
        return !inside.empty() &&
               inside.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
    }
    // A name is letters, digits, '-' and '.', and it must not begin with '.' or '-'.
    return !host.empty() && host.front() != '.' && host.front() != '-' &&
           std::all_of(host.begin(), host.end(), isHostChar);
}

}  // namespace

std::string releaseApiBase(std::string_view value) {
    if (value.starts_with("https://")) {
        value.remove_prefix(8);
        if (value.ends_with('/')) value.remove_suffix(1);
    }
    if (value.empty() || !isAuthority(value)) value = kDefaultReleaseApiHost;
    return "https://" + std::string(value);
}

}  // namespace lirevo::maintenance

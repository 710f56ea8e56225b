#pragma once
// What the release API says about the newest release, and whether it is an update for this build.
// Pure functions over text; any thread.

#include <string>
#include <string_view>

namespace lirevo::maintenance {

// A version is a list of decimal numbers: an optional leading "v" or "V", digits form a number, "."
// starts the next one, any other character ends the list; the shorter list counts as padded with
// zeros. A text that does not start with a digit (after the "v") is no version at all.
bool isVersion(std::string_view version);
// <0, 0 or >0 as a is older than, the same as, or newer than b. Numbers of any length compare
// exactly. Only meaningful when both are versions.
int compareVersions(std::string_view a, std::string_view b);

enum class Platform { Linux, Windows };

// The asset of a release that fits this installation, and what proves it is ours.
struct ReleaseInfo {
    bool updateAvailable = false;
    std::string latestVersion;  // without a leading "v"
    std::string latestCommit;   // from the notes, may be empty
    std::string archiveUrl;     // Linux: the .tar.gz/.tar.xz for this machine; Windows: the zip
    std::string archiveName;    // the asset's name as published (the name its checksum line carries)
    std::string installerUrl;   // Windows only
    std::string installerName;
    std::string sumsUrl;       // "SHA256SUMS"
    std::string signatureUrl;  // "SHA256SUMS.minisig"
    std::string notes;
    // Empty when the check worked; else the English text of the failure (translated where shown).
    std::string error;
};

inline constexpr std::string_view kNoReleasesText = "No releases found.";
inline constexpr std::string_view kNoLinuxDownloadText = "No Linux download available for this release.";
inline constexpr std::string_view kNoWindowsDownloadText = "No Windows download available for this release.";
inline constexpr std::string_view kConnectFailedText =
    "Failed to connect to GitHub. Please check your internet connection.";

struct BuildIdentity {
    std::string_view version;
    std::string_view commit;  // 7 hexadecimal characters, or "" when unknown
};

// Reads the release API's answer (the list of releases, newest first) and decides whether its first
// release is an update. machine is the architecture as `uname -m` prints it ("x86_64", "aarch64");
// it picks the Linux archive. An empty answer is a connection failure.
ReleaseInfo readReleaseAnswer(std::string_view answer, Platform platform, std::string_view machine,
                              const BuildIdentity& build);

// The base "https://host[:port]" of the release API for the [Update] ReleaseApiHost value: a host,
// host:port, or "https://host[:port]". Anything else (an http base among them: the answer decides
// what is downloaded) gives the default host's base.
std::string releaseApiBase(std::string_view value);
inline constexpr std::string_view kDefaultReleaseApiHost = "api.github.com";
inline constexpr std::string_view kReleasesPath = "/repos/brenwick/Lirevo/releases";

}  // namespace lirevo::maintenance

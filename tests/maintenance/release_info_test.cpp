/*
 * Checks the release side of the update check: compareVersions and isVersion on version text, the
 * build's own identity, and readReleaseAnswer. readReleaseAnswer turns a JSON list of releases
 * into a ReleaseInfo for one platform and machine. Helper functions build release and asset
 * objects in the answer's shape, with nested objects and download URLs. An archive counts only
 * when its release also has SHA256SUMS and SHA256SUMS.minisig. releaseApiBase is checked last for
 * which values it accepts as the API host.
 */
#include "maintenance/release_info.h"

#include <gtest/gtest.h>

#include <string>

#include "maintenance/build_info.h"

namespace lirevo::maintenance {
namespace {

// Parts compare as numbers. A leading v or V, trailing zero parts, leading zeros and a suffix
// after a dash make no difference, and a thirty-digit part still compares correctly.
TEST(VersionTest, ComparesAsListsOfNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"1.10", "1.9", 1},     {"1.4", "1.4.0", 0},
        {"v2.0", "2.0", 0},     {"V2.0.1", "2.0", 1},
        {"0.9.9", "1.0", -1},   {"1.02", "1.2", 0},
        {"1.4-beta", "1.4", 0}, {"123456789012345678901234567890", "123456789012345678901234567889", 1},
        {"2", "10", -1},
    };
    for (const Case& c : cases) {
        const int order = compareVersions(c.a, c.b);
        // Only the sign of the result is checked, folded to -1, 0 or 1.
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
    }
}

TEST(VersionTest, GarbageIsNoVersion) {
    // A version starts with a digit after at most one v, and a trailing dot is still accepted.
    for (const char* text : {"", "v", "beta", "vv1", ".1", "-1", "latest"})
        EXPECT_FALSE(isVersion(text)) << text;
    for (const char* text : {"0", "v1", "1.", "2.0.1"}) EXPECT_TRUE(isVersion(text)) << text;
}

TEST(BuildInfoTest, VersionAndCommitComeFromTheBuild) {
    EXPECT_TRUE(isVersion(buildVersion()));
    const std::string_view commit = buildCommit();
    // The commit is either absent or seven characters long.
    EXPECT_TRUE(commit.empty() || commit.size() == 7) << commit;
}

// One release object of the API's answer; assets is the inside of its "assets" array.
std::string release(const std::string& tag, const std::string& body, const std::string& assets,
                    const std::string& name = "Release") {
    // The nested author object puts braces inside each release, so a parser cannot find a
    // release's end at the first closing brace.
    return R"({"name":")" + name + R"(","tag_name":")" + tag + R"(","author":{"login":"x","id":1},"body":")" +
           body + R"(","assets":[)" + assets + "]}";
}

std::string asset(const std::string& name) {
    return R"({"name":")" + name +
           R"(","uploader":{"login":"bot"},"browser_download_url":"https://example.test/dl/)" + name +
           R"("})";
}

// Appends the two assets a release needs to count as signed after the given list.
std::string signedAssets(const std::string& more) {
    return more + "," + asset("SHA256SUMS") + "," + asset("SHA256SUMS.minisig");
}

// The running build used by most cases: version 1.4.0, commit abcdef1.
const BuildIdentity kBuild{"1.4.0", "abcdef1"};

TEST(ReleaseAnswerTest, VersionLineCommitAndComparison) {
    struct Case {
        const char* what;
        std::string tag;
        std::string body;
        const char* version;
        const char* commit;
        bool update;
    };
    // The word commit is skipped unless hexadecimal follows it. With the same version, a commit
    // starting with the build's abcdef1 means no update, and any other commit means one. A Version
    // line in the notes overrides the tag, and a tag that is no version never offers an update.
    const Case cases[] = {
        {"newer tag", "v1.5", "Fixes.", "1.5", "", true},
        {"same tag, no commit", "v1.4", "Fixes.", "1.4", "", false},
        {"same version, same commit", "1.4.0", "Built from commit abcdef1234.", "1.4.0", "abcdef1234", false},
        {"same version, other commit", "1.4", "Built from commit 0123456789.", "1.4", "0123456789", true},
        {"older", "v1.3.9", "commit 0123456", "1.3.9", "0123456", false},
        {"version line wins over the tag", "v1.0", "**Version:** 2.0.1\\nmore", "2.0.1", "", true},
        {"garbage tag", "nightly", "Fixes.", "nightly", "", false},
        {"commit needs hexadecimal after it", "v1.4", "commit message; commit beef", "1.4", "beef", true},
    };
    for (const Case& c : cases) {
        const std::string answer =
            "[" + release(c.tag, c.body, signedAssets(asset("lirevo-linux-x86_64.tar.gz"))) + "]";
        const ReleaseInfo info = readReleaseAnswer(answer, Platform::Linux, "x86_64", kBuild);
        EXPECT_EQ(info.error, "") << c.what;
        EXPECT_EQ(info.latestVersion, c.version) << c.what;
        EXPECT_EQ(info.latestCommit, c.commit) << c.what;
        EXPECT_EQ(info.updateAvailable, c.update) << c.what;
    }
}

TEST(ReleaseAnswerTest, BracesInNamesAndNotesDoNotMoveTheRelease) {
    // Braces, brackets and an escaped quote sit inside strings, so v2.0, the first release, is
    // still the one read, URLs included.
    const std::string first = release(
        "v2.0", "a } b { \\\" c ]", signedAssets(asset("lirevo-2.0-linux-x86_64.tar.xz")), "Big } {release");
    const std::string second = release("v1.0", "old", signedAssets(asset("lirevo-1.0-linux-x86_64.tar.xz")));
    const ReleaseInfo info =
        readReleaseAnswer("[" + first + "," + second + "]", Platform::Linux, "x86_64", kBuild);
    EXPECT_EQ(info.error, "");
    EXPECT_EQ(info.latestVersion, "2.0");
    EXPECT_EQ(info.archiveName, "lirevo-2.0-linux-x86_64.tar.xz");
    EXPECT_EQ(info.archiveUrl, "https://example.test/dl/lirevo-2.0-linux-x86_64.tar.xz");
    EXPECT_EQ(info.sumsUrl, "https://example.test/dl/SHA256SUMS");
    EXPECT_EQ(info.signatureUrl, "https://example.test/dl/SHA256SUMS.minisig");
    EXPECT_TRUE(info.updateAvailable);
}

TEST(ReleaseAnswerTest, AFirstReleaseWithoutAssetsNeverBorrowsTheNextOnes) {
    // The newest release has no assets, and the next one's must not be used. There is no download
    // and no update, although v3.0 is newer.
    const std::string first = R"({"tag_name":"v3.0","body":"x"})";
    const std::string second = release("v2.0", "", signedAssets(asset("lirevo-linux-x86_64.tar.gz")));
    const ReleaseInfo info =
        readReleaseAnswer("[" + first + "," + second + "]", Platform::Linux, "x86_64", kBuild);
    EXPECT_EQ(info.error, kNoLinuxDownloadText);
    EXPECT_FALSE(info.updateAvailable);
}

TEST(ReleaseAnswerTest, ChoosesTheAssetOfThePlatform) {
    struct Case {
        const char* what;
        std::string assets;
        Platform platform;
        const char* machine;
        const char* archive;  // "" when none
        const char* installer;
    };
    // Names match regardless of case. A Linux archive needs linux, the machine and a tarball
    // extension. Windows takes a zip naming windows or win64 first, falls back to lirevo.zip over
    // lirevo-other.zip, and takes Setup .exe as the installer. Zips naming only macOS or Linux are
    // refused.
    const Case cases[] = {
        {"linux archive of this machine",
         "lirevo-win64.zip,Lirevo-Linux-aarch64.tar.xz,lirevo-linux-x86_64.tar.gz", Platform::Linux, "x86_64",
         "lirevo-linux-x86_64.tar.gz", ""},
        {"other architecture only", "lirevo-linux-aarch64.tar.gz", Platform::Linux, "x86_64", "", ""},
        {"linux zip is no tarball", "lirevo-linux-x86_64.zip", Platform::Linux, "x86_64", "", ""},
        {"tarball without linux", "lirevo-x86_64.tar.gz", Platform::Linux, "x86_64", "", ""},
        {"windows zip and installer", "lirevo-win64.zip,Lirevo-Setup.exe", Platform::Windows, "",
         "lirevo-win64.zip", "Lirevo-Setup.exe"},
        {"generic zip when no windows zip", "lirevo.zip,lirevo-other.zip", Platform::Windows, "",
         "lirevo.zip", ""},
        {"windows zip beats generic", "lirevo.zip,lirevo-windows.zip", Platform::Windows, "",
         "lirevo-windows.zip", ""},
        {"mac and linux archives only", "lirevo-macos.zip,lirevo-linux.zip", Platform::Windows, "", "", ""},
    };
    for (const Case& c : cases) {
        std::string list;
        std::string names = c.assets;
        // Splits the comma-separated names into asset objects; the loop ends once start passes the
        // end of the last name.
        for (std::size_t start = 0; start <= names.size();) {
            std::size_t end = names.find(',', start);
            if (end == std::string::npos) end = names.size();
            list += (list.empty() ? "" : ",") + asset(names.substr(start, end - start));
            start = end + 1;
        }
        const ReleaseInfo info = readReleaseAnswer("[" + release("v9", "", signedAssets(list)) + "]",
                                                   c.platform, c.machine, kBuild);
        EXPECT_EQ(info.archiveName, c.archive) << c.what;
        EXPECT_EQ(info.installerName, c.installer) << c.what;
        // With neither an archive nor an installer, the error names the platform and no update is
        // offered.
        const bool none = std::string(c.archive).empty() && std::string(c.installer).empty();
        const std::string_view noneText =
            c.platform == Platform::Linux ? kNoLinuxDownloadText : kNoWindowsDownloadText;
        EXPECT_EQ(info.error, none ? noneText : "") << c.what;
        EXPECT_EQ(info.updateAvailable, !none) << c.what;
    }
}

TEST(ReleaseAnswerTest, FailuresAndUnsignedReleases) {
    // An empty answer counts as a failed connection, while an empty list or a page that is not
    // JSON means no releases.
    EXPECT_EQ(readReleaseAnswer("", Platform::Linux, "x86_64", kBuild).error, kConnectFailedText);
    EXPECT_EQ(readReleaseAnswer("[]", Platform::Linux, "x86_64", kBuild).error, kNoReleasesText);
    EXPECT_EQ(readReleaseAnswer("<html>rate limited</html>", Platform::Linux, "x86_64", kBuild).error,
              kNoReleasesText);
    // Without SHA256SUMS.minisig the archive is not offered.
    const std::string unsigned_ =
        release("v9", "", asset("lirevo-linux-x86_64.tar.gz") + "," + asset("SHA256SUMS"));
    EXPECT_EQ(readReleaseAnswer("[" + unsigned_ + "]", Platform::Linux, "x86_64", kBuild).error,
              kNoLinuxDownloadText);
}

TEST(ReleaseApiBaseTest, HttpsHostsOnly) {
    struct Case {
        const char* value;
        const char* base;
    };
    // A value may be a host, a host with a port, or an https URL, whose trailing slash is dropped.
    // Plain http, an empty value, a path or an impossible port all fall back to api.github.com.
    const Case cases[] = {
        {"api.github.com", "https://api.github.com"},
        {"127.0.0.1:8443", "https://127.0.0.1:8443"},
        {"https://[::1]:8443/", "https://[::1]:8443"},
        {"http://127.0.0.1:8080", "https://api.github.com"},
        {"", "https://api.github.com"},
        {"evil.test/path", "https://api.github.com"},
        {"host:99999", "https://api.github.com"},
    };
    for (const Case& c : cases) EXPECT_EQ(releaseApiBase(c.value), c.base) << c.value;
}

}  // namespace
}  // namespace lirevo::maintenance

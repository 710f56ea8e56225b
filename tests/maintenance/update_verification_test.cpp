/*
 * Checks verifyUpdate, which takes the signed SHA256SUMS text, its minisign signature, a pinned
 * public key, the expected version and an open archive, and returns a Verdict. Releases are built
 * with TestKey: a padded archive, sums listing it after an unrelated line, and a prehashed
 * signature with trusted comment lirevo plus the version. Separate tests cover checksumFor's line
 * parsing, sha256OfStream on data of several MiB, pinnedUpdateKey's environment override, and
 * signatures made by the minisign tool itself.
 */
#include "maintenance/update_verification.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "minisign_test_key.h"

namespace lirevo::maintenance {
namespace {

namespace fs = std::filesystem;
using testing::TestKey;

// Hex SHA-256 using libsodium; the extra byte holds the NUL sodium_bin2hex writes, and pop_back
// removes it.
std::string sha256Hex(std::string_view data) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

// Lets unique_ptr close a stdio stream when its File goes out of scope.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// An archive in memory as an open file.
File openBytes(std::string_view bytes) {
    // The bytes go into an anonymous temporary file, which is rewound so reading starts at the
    // first byte.
    File file(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    std::rewind(file.get());
    return file;
}

constexpr std::string_view kName = "lirevo-2.0-linux-x86_64.tar.xz";

struct Release {
    // 200,011 bytes: 200,000 of padding, then the 11 bytes of "the program", whose last byte the
    // truncation case removes.
    std::string archive = std::string(200'000, 'a') + "the program";
    std::string sums;
    std::string signature;
};

// The sums put an unrelated line before the archive's, so lookup must match by name rather than
// take the first line. The trusted comment is lirevo followed by version, which verifyUpdate
// compares with its expected version.
Release signedRelease(const TestKey& key, const std::string& version = "2.0") {
    Release r;
    r.sums = sha256Hex("other") + "  lirevo-2.0-windows.zip\n" + sha256Hex(r.archive) + "  " +
             std::string(kName) + "\n";
    r.signature = key.sign(r.sums, "lirevo " + version);
    return r;
}

// Every way a release can be forged, swapped or replayed, each refused for its own reason.
TEST(UpdateVerificationTest, RefusesEveryTamperedRelease) {
    const TestKey key;
    const TestKey otherKey;
    const Release good = signedRelease(key);

    struct Case {
        const char* what;
        Release release;
        Verdict verdict;
    };
    std::vector<Case> cases;
    cases.push_back({"the genuine release", good, Verdict::Verified});
    {
        Release r = good;
        // A flipped bit in the signature itself (the second line, inside its base64).
        const std::size_t at = r.signature.find('\n') + 20;
        // Swapping A and B always changes the character and keeps it valid base64, so decoding
        // succeeds and only the signature check can fail.
        r.signature[at] = r.signature[at] == 'A' ? 'B' : 'A';
        cases.push_back({"flipped signature bit", r, Verdict::BadSignature});
    }
    {
        Release r = good;
        // Index 3 lies inside the first line's hex digest. Flipping it keeps the text well formed
        // but breaks the signature over it.
        r.sums[3] = r.sums[3] == '0' ? '1' : '0';
        cases.push_back({"sums edited after signing", r, Verdict::BadSignature});
    }
    // Signed by a different key, the release must come back as OtherKey, a verdict distinct from
    // BadSignature.
    cases.push_back({"another key", signedRelease(otherKey), Verdict::OtherKey});
    {
        Release r = good;
        r.signature = key.sign("the checksums of some other file\n", "lirevo 2.0");
        cases.push_back({"another file's signature", r, Verdict::BadSignature});
    }
    {
        Release r = good;
        const std::size_t at = r.signature.find("lirevo 2.0");
        // The 10 replaced characters are exactly lirevo 2.0, so only the version inside the signed
        // trusted comment changes.
        r.signature.replace(at, 10, "lirevo 2.1");
        cases.push_back({"edited trusted comment", r, Verdict::BadTrustedComment});
    }
    {
        Release r = good;
        // Legacy mode signs the whole file instead of its hash; it must be refused as NotPrehashed
        // even though the key and comment are right.
        r.signature = key.sign(r.sums, "lirevo 2.0", TestKey::Mode::Legacy);
        cases.push_back({"legacy signature over the whole file", r, Verdict::NotPrehashed});
    }
    cases.push_back(
        {"downgrade: an older release's signed sums", signedRelease(key, "1.0"), Verdict::OtherVersion});
    // "lirevo 2.0 beta" must not match version 2.0: the version has to end the comment.
    cases.push_back(
        {"comment with more after the version", signedRelease(key, "2.0 beta"), Verdict::OtherVersion});
    {
        Release r = good;
        r.archive.pop_back();
        cases.push_back({"truncated download", r, Verdict::ChecksumMismatch});
    }
    {
        Release r = good;
        r.archive = "a swapped asset";
        cases.push_back({"swapped asset", r, Verdict::ChecksumMismatch});
    }
    {
        Release r = good;
        // The only line names the archive with .old appended, so a name that merely starts with
        // kName finds nothing.
        r.sums = sha256Hex(r.archive) + "  lirevo-2.0-linux-x86_64.tar.xz.old\n";
        r.signature = key.sign(r.sums, "lirevo 2.0");
        cases.push_back({"sums without a line for the name", r, Verdict::NoChecksum});
    }
    {
        Release r = good;
        // A second line for kName, in binary mode (space then asterisk), makes the name ambiguous.
        // It is re-signed, so only the duplicate can cause NoChecksum.
        r.sums += sha256Hex("x") + " *" + std::string(kName) + "\n";
        r.signature = key.sign(r.sums, "lirevo 2.0");
        cases.push_back({"two lines for the name", r, Verdict::NoChecksum});
    }
    {
        Release r = good;
        // The four lines have the usual layout, but the content is not decodable, giving
        // MalformedSignature.
        r.signature = "untrusted comment: x\nnot base64\ntrusted comment: lirevo 2.0\nAAAA\n";
        cases.push_back({"garbage signature", r, Verdict::MalformedSignature});
    }

    for (const Case& c : cases) {
        File archive = openBytes(c.release.archive);
        EXPECT_EQ(
            verifyUpdate(c.release.sums, c.release.signature, key.publicLine(), "2.0", archive.get(), kName),
            c.verdict)
            << c.what;
        // The position is checked after every verdict, refusals included.
        EXPECT_EQ(std::ftell(archive.get()), 0) << c.what << ": left at the start for unpacking";
    }
}

// Empty, truncated and arbitrary pinned keys all give NoKey, even for a genuine release.
TEST(UpdateVerificationTest, NoPinnedKeyAcceptsNothing) {
    const TestKey key;
    const Release good = signedRelease(key);
    File archive = openBytes(good.archive);
    for (const char* pinned : {"", "RWQ", "not a key at all"})
        EXPECT_EQ(verifyUpdate(good.sums, good.signature, pinned, "2.0", archive.get(), kName),
                  Verdict::NoKey)
            << pinned;
}

// CRLF endings, the binary-mode asterisk and spaces in names are accepted. A backslash-escaped
// line, a 63-character hash, a name prefix, an empty name and a name given with its asterisk are
// not.
TEST(UpdateVerificationTest, ChecksumLinesInSha256sumFormat) {
    const std::string a = sha256Hex("a");
    const std::string sums = a + "  plain.tar.gz\r\n" + a + " *binary.tar.gz\n" + a +
                             "  with space.tar.gz\n" + "\\" + a + "  escaped\\nname\n" + a.substr(1) +
                             "  short.tar.gz\n";
    for (const char* name : {"plain.tar.gz", "binary.tar.gz", "with space.tar.gz"})
        EXPECT_TRUE(checksumFor(sums, name).has_value()) << name;
    for (const char* name : {"plain", "short.tar.gz", "escaped\\nname", "", "*binary.tar.gz"})
        EXPECT_FALSE(checksumFor(sums, name).has_value()) << name;
}

TEST(UpdateVerificationTest, StreamsLargeFilesInChunks) {
    // 3u << 20 is 3,145,728 bytes, plus a 4-byte tail. The streamed digest must equal one-shot
    // hashing of the same bytes.
    const std::string data(3u << 20, 'z');
    File file = openBytes(data + "tail");
    std::array<std::uint8_t, 32> digest{};
    ASSERT_TRUE(sha256OfStream(file.get(), digest));
    // 65 bytes: 64 hex digits plus the NUL that sodium_bin2hex writes.
    std::string hex(65, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    EXPECT_EQ(hex, sha256Hex(data + "tail"));
}

// The environment's key is honoured in this (test) build only; the pinned one otherwise.
TEST(UpdateVerificationTest, TestBuildsTakeTheKeyFromTheEnvironment) {
    // A fresh TestKey differs from any built-in key, so inequality after unsetenv shows the
    // environment no longer decides.
    const TestKey key;
    ::setenv("LIREVO_UPDATE_PUBLIC_KEY", key.publicLine().c_str(), 1);
    EXPECT_EQ(pinnedUpdateKey(), key.publicLine());
    ::unsetenv("LIREVO_UPDATE_PUBLIC_KEY");
    EXPECT_NE(pinnedUpdateKey(), key.publicLine());
}

// What the minisign tool itself writes verifies, and its legacy mode is refused.
TEST(UpdateVerificationTest, AcceptsWhatMinisignSigns) {
    // The test skips when the minisign command cannot run.
    if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    std::string tmpl = (fs::temp_directory_path() / "lirevo-minisign-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    const Release r = signedRelease(TestKey());
    std::ofstream(dir / "SHA256SUMS", std::ios::binary) << r.sums;
    const std::string d = dir.string();
    // minisign makes an unencrypted keypair (-W), signs the sums in its default format, and signs
    // them again with -l into legacy.minisig. All three commands must succeed.
    ASSERT_EQ(
        std::system(("cd '" + d + "' && minisign -G -W -p pub -s sec >/dev/null 2>&1 && " +
                     "minisign -S -s sec -m SHA256SUMS -t 'lirevo 2.0' >/dev/null 2>&1 && " +
                     "minisign -S -l -s sec -m SHA256SUMS -x legacy.minisig -t 'lirevo 2.0' >/dev/null 2>&1")
                        .c_str()),
        0);
    std::ifstream pubFile(dir / "pub");
    std::string line, pub;
    while (std::getline(pubFile, line)) pub = line;  // the key is the last line
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    File archive = openBytes(r.archive);
    EXPECT_EQ(verifyUpdate(r.sums, read(dir / "SHA256SUMS.minisig"), pub, "2.0", archive.get(), kName),
              Verdict::Verified);
    // The same stream is reused without rewinding here, which relies on verifyUpdate leaving it at
    // offset 0, as the first test checks.
    EXPECT_EQ(verifyUpdate(r.sums, read(dir / "legacy.minisig"), pub, "2.0", archive.get(), kName),
              Verdict::NotPrehashed);
    // Removed by hand, since this test has no fixture TearDown.
    fs::remove_all(dir);
}

}  // namespace
}  // namespace lirevo::maintenance

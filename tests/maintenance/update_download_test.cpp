/*
 * Exercises downloadAndStage end to end against two loopback servers: an HTTPS SelfSignedServer
 * driven by release_server.py, and a plain WebTestServer serving the same archive over http.
 * SetUpTestSuite builds a real tar.gz, its SHA256SUMS line, and two minisign signatures from one
 * TestKey, with trusted comments lirevo 2.0 and lirevo 1.0. request() points a StageRequest at
 * those files with that key pinned. Each test changes one field, then checks the outcome, that
 * staging exists only on success, and that the work folder ends empty.
 */
#include "maintenance/update_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../web/web_test_server.h"
#include "minisign_test_key.h"

namespace lirevo::maintenance {
namespace {

namespace fs = std::filesystem;
using testing::TestKey;

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Hex SHA-256 using libsodium. sodium_bin2hex writes a terminating NUL, hence the extra byte that
// pop_back removes.
std::string sha256Hex(std::string_view data) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

constexpr const char* kArchive = "lirevo-2.0-linux-x86_64.tar.gz";

// A release server whose files are made here: a genuine archive signed for 2.0, another archive, and
// sums signed for 1.0 (an older release's).
class UpdateDownloadTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_dir = new web::test::TempDir;
        const fs::path files = fs::path(s_dir->path()) / "files";
        fs::create_directories(files / "tree" / "lirevo");
        std::ofstream(files / "tree" / "lirevo" / "lirevo") << "the new program";
        // The system tar packs the tree with lirevo as its single top folder, holding the file
        // lirevo/lirevo.
        std::system(
            ("tar -czf '" + (files / kArchive).string() + "' -C '" + (files / "tree").string() + "' lirevo")
                .c_str());
        std::ofstream(files / "other.tar.gz") << "not the archive the sums name";
        const std::string archive = readFile(files / kArchive);
        // Two spaces between hash and name follow the sha256sum text format.
        const std::string sums = sha256Hex(archive) + "  " + kArchive + "\n";
        std::ofstream(files / "SHA256SUMS", std::ios::binary) << sums;
        // Both signatures cover the same sums and differ only in the trusted comment. old.minisig
        // therefore tests that the version in the comment is enforced, not just the key.
        std::ofstream(files / "SHA256SUMS.minisig", std::ios::binary) << s_key->sign(sums, "lirevo 2.0");
        std::ofstream(files / "old.minisig", std::ios::binary) << s_key->sign(sums, "lirevo 1.0");
        ::setenv("LIREVO_TEST_FILES", files.c_str(), 1);
        // The same archive over plain http, where the https server's redirect leads.
        s_plain = new web::test::WebTestServer;
        // The plain server routes only the archive path, which both the http URL case and the
        // https redirect case reach.
        s_plain->route(std::string("/dl/") + kArchive, {.body = archive});
        ::setenv("LIREVO_TEST_HTTP_PORT", std::to_string(s_plain->port()).c_str(), 1);
        ::setenv("LIREVO_TEST_RELEASES", "/nonexistent", 1);
        const char* source = std::getenv("LIREVO_SOURCE_DIR");
        s_server = new web::test::SelfSignedServer(
            *s_dir, std::string(source ? source : ".") + "/tests/maintenance/release_server.py");
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_plain;
        delete s_dir;
        ::unsetenv("LIREVO_TEST_HTTP_PORT");
        ::unsetenv("LIREVO_TEST_FILES");
        ::unsetenv("LIREVO_TEST_RELEASES");
    }
    void SetUp() override {
        // A server that failed to start makes every test skip rather than fail.
        if (!s_server->running()) GTEST_SKIP() << "no openssl or python3 for the loopback server";
        ::setenv("LIREVO_CA_FILE", s_server->cert().c_str(), 1);
        // m_dir is a fresh TempDir per test. work is created empty, while staging is never created
        // here, so its existence after a call shows downloadAndStage made it.
        m_work = fs::path(m_dir.path()) / "work";
        fs::create_directory(m_work);
    }
    void TearDown() override { ::unsetenv("LIREVO_CA_FILE"); }

    // A request that should stage: every URL on the https server, version 2.0 matching the trusted
    // comment of SHA256SUMS.minisig, and the suite key pinned.
    StageRequest request() const {
        StageRequest r;
        r.release.latestVersion = "2.0";
        r.release.archiveName = kArchive;
        r.release.archiveUrl = s_server->url("/dl/") + kArchive;
        r.release.sumsUrl = s_server->url("/dl/SHA256SUMS");
        r.release.signatureUrl = s_server->url("/dl/SHA256SUMS.minisig");
        r.workFolder = m_work.string();
        r.staging = (fs::path(m_dir.path()) / "staging").string();
        r.pinnedKey = s_key->publicLine();
        return r;
    }

    // Created at static initialization, so SetUpTestSuite can sign with it and request() can pin
    // its public line.
    static inline TestKey* s_key = new TestKey;
    static inline web::test::TempDir* s_dir = nullptr;
    static inline web::test::SelfSignedServer* s_server = nullptr;
    static inline web::test::WebTestServer* s_plain = nullptr;
    web::test::TempDir m_dir;
    fs::path m_work;
};

// lastReceived keeps the last progress report. A positive value shows progress was called during
// the download, and an empty work folder shows the download was removed after staging.
TEST_F(UpdateDownloadTest, StagesTheSignedArchiveAndKeepsNoDownload) {
    std::uint64_t lastReceived = 0;
    StageRequest r = request();
    r.progress = [&](std::uint64_t received, std::uint64_t) { lastReceived = received; };
    const StageResult result = downloadAndStage(r);
    ASSERT_EQ(result.outcome, StageOutcome::Staged) << result.why;
    EXPECT_EQ(readFile(fs::path(result.programFolder) / "lirevo"), "the new program");
    EXPECT_GT(lastReceived, 0u);
    EXPECT_TRUE(fs::is_empty(m_work));
}

// Each refused with nothing staged and nothing downloaded left behind.
TEST_F(UpdateDownloadTest, RefusesWhatIsNotTheSignedArchiveOverHttps) {
    struct Case {
        const char* what;
        std::function<void(StageRequest&)> change;
        StageOutcome outcome;
    };
    // In order: plain http, https redirecting to http, a body cut short, a file whose hash is not
    // in the sums, sums signed for 1.0, a missing signature, a fresh key that signed nothing, and
    // a cancel flag already set before the call.
    const Case cases[] = {
        {"an http URL", [&](StageRequest& r) { r.release.archiveUrl = s_plain->url("/dl/") + kArchive; },
         StageOutcome::Failed},
        {"a redirect to http",
         [&](StageRequest& r) { r.release.archiveUrl = s_server->url("/to-http/") + kArchive; },
         StageOutcome::Failed},
        {"a truncated download",
         [&](StageRequest& r) { r.release.archiveUrl = s_server->url("/short/") + kArchive; },
         StageOutcome::Failed},
        {"a swapped asset",
         [&](StageRequest& r) { r.release.archiveUrl = s_server->url("/dl/other.tar.gz"); },
         StageOutcome::Failed},
        {"a downgrade: an older release's signed sums",
         [&](StageRequest& r) { r.release.signatureUrl = s_server->url("/dl/old.minisig"); },
         StageOutcome::Failed},
        {"a missing signature", [&](StageRequest& r) { r.release.signatureUrl = s_server->url("/dl/none"); },
         StageOutcome::Failed},
        {"another key", [&](StageRequest& r) { r.pinnedKey = TestKey().publicLine(); }, StageOutcome::Failed},
        {"cancelled", [&](StageRequest& r) { r.cancel = new std::atomic<bool>(true); },
         StageOutcome::Cancelled},
    };
    // A cancel flag set before the call must give Cancelled, not Failed. Cases that leave cancel
    // null are unaffected by the delete, since deleting a null pointer does nothing.
    for (const Case& c : cases) {
        StageRequest r = request();
        c.change(r);
        const StageResult result = downloadAndStage(r);
        EXPECT_EQ(result.outcome, c.outcome) << c.what << ": " << result.why;
        EXPECT_TRUE(result.programFolder.empty()) << c.what;
        EXPECT_FALSE(fs::exists(r.staging)) << c.what;
        EXPECT_TRUE(fs::is_empty(m_work)) << c.what;
        delete r.cancel;
    }
}

// Cancelling while the server sends nothing ends the download at once, not at the stall limit.
TEST_F(UpdateDownloadTest, CancelEndsAStalledDownloadWithinASecond) {
    // The canceller waits until bytes have been reported, up to 10 seconds, then 200 ms more so
    // the download is inside the stall, and only then sets cancel.
    std::atomic<bool> cancel{false};
    StageRequest r = request();
    r.release.archiveUrl = s_server->url("/hold/") + kArchive;
    r.cancel = &cancel;
    std::atomic<std::uint64_t> received{0};
    r.progress = [&](std::uint64_t bytes, std::uint64_t) { received = bytes; };
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread canceller([&] {
        const auto start = std::chrono::steady_clock::now();
        while (received == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancelledAt = std::chrono::steady_clock::now();
        cancel = true;
    });
    const StageResult result = downloadAndStage(r);
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    EXPECT_GT(received.load(), 0u);
    EXPECT_EQ(result.outcome, StageOutcome::Cancelled) << result.why;
    // 1500 ms leaves scheduling slack over the one second the test name promises.
    EXPECT_LT(ended - cancelledAt, std::chrono::milliseconds(1500));
    EXPECT_FALSE(fs::exists(r.staging));
    EXPECT_TRUE(fs::is_empty(m_work));
}

}  // namespace
}  // namespace lirevo::maintenance

/*
 * Runs UpdateCheck against a loopback HTTPS server that web::test::SelfSignedServer starts from
 * release_server.py. The suite writes a releases JSON whose archive name matches
 * machineArchitecture() and exports its path in LIREVO_TEST_RELEASES before the server starts.
 * Each test then sets LIREVO_CA_FILE to the server's certificate, so a test can drop it to see an
 * untrusted server. Answers arrive through a callback, so tests wait on a promise with a 20 second
 * limit.
 */
#include "maintenance/update_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "../web/web_test_server.h"

namespace lirevo::maintenance {
namespace {

using namespace std::chrono_literals;

// One release tagged v9.0 whose assets are the archive for the given machine plus SHA256SUMS and
// its signature, all under one loopback base. Only a matching machine name finds the archive.
std::string releasesFor(const std::string& machine) {
    const std::string base = "https://127.0.0.1/dl/";
    return R"([{"tag_name":"v9.0","body":"Notes","assets":[)"
           R"({"name":"lirevo-9.0-linux-)" +
           machine + R"(.tar.xz","browser_download_url":")" + base + "a.tar.xz\"}," +
           R"({"name":"SHA256SUMS","browser_download_url":")" + base + "SHA256SUMS\"}," +
           R"({"name":"SHA256SUMS.minisig","browser_download_url":")" + base + "SHA256SUMS.minisig\"}]}]";
}

// One server for the suite: making its certificate takes seconds.
class UpdateCheckTest : public ::testing::Test {
  protected:
    // Heap-allocated so they last across every test and are deleted in TearDownTestSuite. The
    // script path falls back to the current folder when LIREVO_SOURCE_DIR is unset.
    static void SetUpTestSuite() {
        s_dir = new web::test::TempDir;
        const std::string releases = s_dir->file("releases.json");
        std::ofstream(releases) << releasesFor(machineArchitecture());
        ::setenv("LIREVO_TEST_RELEASES", releases.c_str(), 1);
        const char* source = std::getenv("LIREVO_SOURCE_DIR");
        s_server = new web::test::SelfSignedServer(
            *s_dir, std::string(source ? source : ".") + "/tests/maintenance/release_server.py");
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_dir;
        ::unsetenv("LIREVO_TEST_RELEASES");
    }
    void SetUp() override {
        // A server that failed to start makes every test skip rather than fail.
        if (!s_server->running()) GTEST_SKIP() << "no openssl or python3 for the loopback server";
        m_server = s_server;
        ::setenv("LIREVO_CA_FILE", m_server->cert().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("LIREVO_CA_FILE"); }

    static inline web::test::TempDir* s_dir = nullptr;
    static inline web::test::SelfSignedServer* s_server = nullptr;
    web::test::SelfSignedServer* m_server = nullptr;
};

// While the first check, started with 200ms, is pending, a second start must return false. Its
// callback fails the test if it ever runs.
TEST_F(UpdateCheckTest, FindsTheUpdateOneCheckAtATime) {
    UpdateCheck check;
    std::promise<ReleaseInfo> answer;
    ASSERT_TRUE(check.start(releaseApiBase(m_server->host()), 200ms,
                            [&](ReleaseInfo info) { answer.set_value(info); }));
    EXPECT_FALSE(
        check.start(releaseApiBase(m_server->host()), 0ms, [](ReleaseInfo) { FAIL() << "second check"; }));
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    const ReleaseInfo info = future.get();
    EXPECT_EQ(info.error, "");
    EXPECT_TRUE(info.updateAvailable);
    // The leading v of the tag v9.0 is dropped in latestVersion.
    EXPECT_EQ(info.latestVersion, "9.0");
    EXPECT_EQ(info.archiveUrl, "https://127.0.0.1/dl/a.tar.xz");
}

// Without LIREVO_CA_FILE, the self-signed certificate is not accepted, and the error must be
// kConnectFailedText, the same text as any connection failure.
TEST_F(UpdateCheckTest, AnUntrustedServerIsAConnectionFailure) {
    ::unsetenv("LIREVO_CA_FILE");
    UpdateCheck check;
    std::promise<ReleaseInfo> answer;
    check.start(releaseApiBase(m_server->host()), 0ms, [&](ReleaseInfo info) { answer.set_value(info); });
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(future.get().error, kConnectFailedText);
}

// With 10s given to start and stop called at once, stop must return within a second, the callback
// must never run, and running must be false afterwards.
TEST_F(UpdateCheckTest, StoppingAbandonsTheCheckWithoutAnAnswer) {
    UpdateCheck check;
    bool delivered = false;
    ASSERT_TRUE(check.start(releaseApiBase(m_server->host()), 10s, [&](ReleaseInfo) { delivered = true; }));
    const auto before = std::chrono::steady_clock::now();
    check.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(check.running());
}

}  // namespace
}  // namespace lirevo::maintenance

// The TLS failure probe against real servers on 127.0.0.1 (openssl s_server), and the verdict table.

#include "audio/tls_failure.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "audio_fixtures.h"
#include "icy_test_server.h"

extern char** environ;

namespace lirevo::audio {
namespace {

using test::IcyTestServer;
using test::TempDir;

constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

// openssl s_server with a self-signed certificate for 127.0.0.1, stopped with the object.
class SelfSignedServer {
  public:
    explicit SelfSignedServer(const TempDir& dir) {
        m_cert = dir.file("cert.pem");
        const std::string key = dir.file("key.pem");
        const std::string make =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key + "' -out '" + m_cert + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return;
        {
            IcyTestServer probe;  // an unused port
            m_port = probe.port();
        }
        const std::string accept = "127.0.0.1:" + std::to_string(m_port);
        const char* argv[] = {"openssl", "s_server",     "-quiet", "-www",      "-accept", accept.c_str(),
                              "-cert",   m_cert.c_str(), "-key",   key.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, "openssl", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~SelfSignedServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool running() const { return m_pid > 0; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/live"; }
    const std::string& cert() const { return m_cert; }

  private:
    pid_t m_pid = 0;
    int m_port = 0;
    std::string m_cert;
};

TEST(TlsFailure, VerdictTable) {
    const struct {
        int checking;
        int unchecked;
        TlsFailure verdict;
    } cases[] = {
        {0, 0, TlsFailure::None},
        {0, -5, TlsFailure::None},
        {-5, 0, TlsFailure::CertificateNotTrusted},
        {-5, -5, TlsFailure::HandshakeFailed},
        {-110, -104, TlsFailure::HandshakeFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.checking) + " " + std::to_string(c.unchecked));
        EXPECT_EQ(classifyTlsFailure(c.checking, c.unchecked), c.verdict);
    }
}

TEST(TlsFailure, ASelfSignedServerIsACertificateFailureAndAPlainServerIsNot) {
    TempDir dir;
    SelfSignedServer tls(dir);
    ASSERT_TRUE(tls.running());
    EXPECT_EQ(probeTlsFailure(tls.url(), kSystemCaBundle, 5000, nullptr), TlsFailure::CertificateNotTrusted);
    // Trusting that certificate, TLS is not the problem.
    EXPECT_EQ(probeTlsFailure(tls.url(), tls.cert(), 5000, nullptr), TlsFailure::None);

    // A server that answers in plain HTTP: no handshake works at all.
    IcyTestServer plain;
    EXPECT_EQ(probeTlsFailure("https://127.0.0.1:" + std::to_string(plain.port()) + "/", kSystemCaBundle,
                              1000, nullptr),
              TlsFailure::HandshakeFailed);
}

}  // namespace
}  // namespace lirevo::audio

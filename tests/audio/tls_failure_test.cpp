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
#include "self_signed_server.h"

extern char** environ;

namespace lirevo::audio {
namespace {

using test::IcyTestServer;
using test::SelfSignedServer;
using test::TempDir;

constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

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
    EXPECT_EQ(probeTlsFailure(tls.url("/live"), kSystemCaBundle, 5000, nullptr),
              TlsFailure::CertificateNotTrusted);
    // Trusting that certificate, TLS is not the problem.
    EXPECT_EQ(probeTlsFailure(tls.url("/live"), tls.cert(), 5000, nullptr), TlsFailure::None);

    // A server that answers in plain HTTP: no handshake works at all.
    IcyTestServer plain;
    EXPECT_EQ(probeTlsFailure("https://127.0.0.1:" + std::to_string(plain.port()) + "/", kSystemCaBundle,
                              1000, nullptr),
              TlsFailure::HandshakeFailed);
}

}  // namespace
}  // namespace lirevo::audio

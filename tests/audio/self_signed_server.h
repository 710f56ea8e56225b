#pragma once
// A loopback TLS server for tests that need a certificate nobody trusts: openssl s_server with a
// self-signed certificate for 127.0.0.1 made in the test's folder. Stopped with the object.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "audio_fixtures.h"
#include "icy_test_server.h"

extern char** environ;

namespace lirevo::audio::test {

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
    std::string url(const std::string& path = "/") const {
        return "https://127.0.0.1:" + std::to_string(m_port) + path;
    }
    const std::string& cert() const { return m_cert; }

  private:
    pid_t m_pid = 0;
    int m_port = 0;
    std::string m_cert;
};

}  // namespace lirevo::audio::test

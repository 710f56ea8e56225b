/*
 * Test fixtures for network code: TempDir makes a unique scratch directory removed with its
 * contents, WebTestServer answers each request path with a WebRoute while counting requests and
 * keeping their heads, and SelfSignedServer runs a python3 https script on a borrowed port.
 * SelfSignedServer writes its key and certificate into a TempDir with openssl, takes a free port
 * by briefly starting a WebTestServer, spawns the script and polls the port until it accepts. A
 * WebTestServer copies a route on each request, so changing a route later affects only requests
 * that arrive afterwards.
 */
#pragma once
// Loopback servers for the web client's tests: a plain HTTP server on 127.0.0.1 with canned answers
// (error pages, redirects, silence, endless or short bodies), and an https server with a self-signed
// certificate. Both stop with their object.
//
// Threads: set routes before the first request; one thread accepts, one thread per connection; the
// destructor stops and joins them all (blocked sends and idle waits poll the stop flag).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawnp so the script inherits the test process's environment.
extern char** environ;

namespace lirevo::web::test {

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lirevo-web-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place; if it fails m_path stays empty, which
        // path().empty() shows.
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

struct WebRoute {
    // The text after "HTTP/1.1 " in the status line.
    std::string status = "200 OK";
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    long declaredLength = -1;  // Content-Length sent; -1 = the body's length; -2 = none
    bool endless = false;      // repeat the body until the client goes (no Content-Length)
    // Sends the head, then reads and discards until the client closes or the server stops.
    bool silentAfterHeaders = false;
    bool silent = false;  // read the request, then answer nothing at all
    // Sent after the body once the flag is set (by the test, from any thread); counted in the
    // default Content-Length.
    std::string tail;
    // Shared so the test keeps a handle after route() copies the WebRoute; if null, the tail waits
    // until the server stops.
    std::shared_ptr<std::atomic<bool>> sendTail;
};

class WebTestServer {
  public:
    WebTestServer() {
        // Binding to port 0 from the zeroed addr lets the kernel pick a free port, read back
        // through getsockname.
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listen, 16);
        socklen_t len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // Started last, after m_port is known; routes may still be added afterwards under the
        // mutex.
        m_acceptThread = std::thread([this] { acceptLoop(); });
    }
    ~WebTestServer() {
        // Setting the flag first lets the accept loop and every connection's 20 ms polls see it
        // and return.
        m_stop = true;
        // Joined before the swap so no connection thread can be added after m_connections is
        // emptied.
        m_acceptThread.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            threads.swap(m_connections);
        }
        for (auto& t : threads) t.join();
        close(m_listen);
    }
    WebTestServer(const WebTestServer&) = delete;
    WebTestServer& operator=(const WebTestServer&) = delete;

    void route(const std::string& path, WebRoute r) {
        std::lock_guard lock(m_mutex);
        // A later call for the same path replaces the earlier route.
        m_routes[path] = std::move(r);
    }
    // A 302 from `from` to `to` (a path on this server or a whole URL).
    void redirect(const std::string& from, const std::string& to) {
        // No body, so the answer carries Content-Length: 0.
        route(from, {.status = "302 Found", .headers = {"Location: " + to}});
    }
    int port() const { return m_port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string url(const std::string& path) const { return base() + path; }
    // Counted once a full request head arrives, so 404s and silent routes count too.
    int requests() const { return m_requests.load(); }
    // Every request's head as received, in order.
    std::vector<std::string> heads() const {
        std::lock_guard lock(m_mutex);
        return m_heads;
    }

  private:
    void acceptLoop() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The 20 ms timeout lets the loop recheck m_stop when no client connects.
            if (poll(&p, 1, 20) <= 0) continue;
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(m_mutex);
            // The lock guards m_connections against the destructor's swap; each thread closes its
            // own socket when serve returns.
            m_connections.emplace_back([this, fd] {
                serve(fd);
                close(fd);
            });
        }
    }
    // Returns true once the socket is ready, including on hangup, since only POLLERR and POLLNVAL
    // count as failure; false on a poll error or once the server stops.
    bool waitFor(int fd, short events) {
        while (!m_stop) {
            pollfd p{fd, events, 0};
            const int r = poll(&p, 1, 20);
            if (r < 0) return false;
            if (r == 0) continue;
            return !(p.revents & (POLLERR | POLLNVAL));
        }
        return false;
    }
    bool sendAll(int fd, const std::string& data) {
        std::size_t at = 0;
        while (at < data.size()) {
            if (!waitFor(fd, POLLOUT)) return false;
            // send may take only part of the data, so the loop resumes at `at`; MSG_NOSIGNAL keeps
            // a closed client from raising SIGPIPE in the test process.
            const ssize_t n = send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Holds the connection open without answering until the client closes, an error occurs or the
    // server stops.
    void idle(int fd) {
        char buf[256];
        while (waitFor(fd, POLLIN))
            if (recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
    void serve(int fd) {
        std::string request;
        char buf[1024];
        // Only the head is read, up to the blank line; any request body is ignored.
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (!waitFor(fd, POLLIN)) return;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, static_cast<std::size_t>(n));
        }
        ++m_requests;
        const std::size_t sp1 = request.find(' ');
        const std::size_t sp2 = request.find(' ', sp1 + 1);
        // The request target between the first two spaces: "GET /a?b=1 HTTP/1.1" gives sp1 3 and
        // sp2 10, so the path is "/a?b=1", query included, matched exactly.
        const std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
        WebRoute r{.status = "404 Not Found", .body = "no such page"};
        {
            std::lock_guard lock(m_mutex);
            m_heads.push_back(request.substr(0, request.find("\r\n\r\n")));
            // The route is copied under the lock so sending never holds the mutex.
            if (auto it = m_routes.find(path); it != m_routes.end()) r = it->second;
        }
        // A silent route sends no status line at all.
        if (r.silent) return idle(fd);
        std::string head = "HTTP/1.1 " + r.status + "\r\nConnection: close\r\n";
        for (const auto& h : r.headers) head += h + "\r\n";
        // Example: body "abc" and tail "de" with the default length announce 5, while only 3 bytes
        // go out until the flag is set.
        if (!r.endless && r.declaredLength != -2)
            head += "Content-Length: " +
                    std::to_string(r.declaredLength >= 0 ? r.declaredLength
                                                         : long(r.body.size() + r.tail.size())) +
                    "\r\n";
        head += "\r\n";
        if (!sendAll(fd, head)) return;
        if (r.silentAfterHeaders) return idle(fd);
        // The body goes out at least once; an endless route repeats it until a send fails because
        // the client left, or the server stops.
        do {
            if (!sendAll(fd, r.body)) return;
        } while (r.endless && !m_stop);
        if (r.tail.empty()) return;
        // Polls every 5 ms; if the server stops first, sendAll's waitFor refuses at once, so the
        // tail is not sent.
        while (!m_stop && !(r.sendTail && *r.sendTail))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sendAll(fd, r.tail);
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    mutable std::mutex m_mutex;
    std::map<std::string, WebRoute> m_routes;
    std::vector<std::string> m_heads;
    std::vector<std::thread> m_connections;
    std::thread m_acceptThread;
};

// tls_server.py (canned https answers: redirect hops, a redirect to http, a 302 without Location)
// with a self-signed certificate for 127.0.0.1 made in dir. Nothing trusts it unless LIREVO_CA_FILE
// names cert().
class SelfSignedServer {
  public:
    // On any setup failure m_pid stays 0, so running() reports false and the destructor kills
    // nothing.
    SelfSignedServer(const TempDir& dir, const std::string& script) {
        m_cert = dir.file("cert.pem");
        const std::string key = dir.file("key.pem");
        const std::string make =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key + "' -out '" + m_cert + "' >/dev/null 2>&1";
        // The paths are single-quoted for the shell; openssl's output is discarded.
        if (std::system(make.c_str()) != 0) return;
        {
            // The probe's socket closes with it, leaving the port free for the script to bind.
            WebTestServer probe;  // an unused port
            m_port = probe.port();
        }
        const std::string port = std::to_string(m_port);
        const char* argv[] = {"python3", script.c_str(), m_cert.c_str(), key.c_str(), port.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The script's stdout and stderr go to /dev/null so its logging stays out of test output.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        waitUntilListening();
    }
    ~SelfSignedServer() {
        if (m_pid > 0) {
            // SIGTERM, then waitpid reaps the child so no zombie outlives the test.
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool running() const { return m_pid > 0; }
    std::string url(const std::string& path = "/") const {
        return "https://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }
    const std::string& cert() const { return m_cert; }

  private:
    void waitUntilListening() {
        // Up to 100 connection attempts 50 ms apart, about five seconds; if none succeeds it
        // returns quietly and the tests meet a closed port.
        for (int i = 0; i < 100 && m_pid > 0; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(m_port));
            const bool up = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            close(fd);
            if (up) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    pid_t m_pid = 0;
    int m_port = 0;
    std::string m_cert;
};

}  // namespace lirevo::web::test

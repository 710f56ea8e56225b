#pragma once
// A loopback HTTP server for audio tests: serves fixed routes on 127.0.0.1 with an ephemeral port,
// including ICY radio (icy-metaint with StreamTitle changes, looped forever), a server that stalls
// after the headers or after some bytes, one that closes a file short of its announced length, and one
// that accepts and never answers.
//
// Threads: configure routes before the first request; one thread accepts, one thread per connection;
// the destructor stops and joins them all (blocked sends and idle stalls poll the stop flag).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lirevo::audio::test {

struct IcyRoute {
    std::string contentType = "audio/mpeg";
    std::string body;
    bool sendContentLength = true;          // false for a live stream
    bool loop = false;                      // repeat the body until the client goes
    std::size_t metaInt = 0;                // ICY: metadata every metaInt bytes when the client asks for it
    std::vector<std::string> titles;        // StreamTitle values in turn...
    std::size_t blocksPerTitle = 4;         // ...each for this many metadata intervals
    std::vector<std::string> extraHeaders;  // "Name: value"
    std::size_t stallAfter = std::string::npos;  // stop sending (keep the connection) after these body bytes
    std::size_t closeAfter = std::string::npos;  // close the connection after these body bytes (the
                                                 // length announced is still the whole body's)
    bool neverAnswer = false;                    // read the request and send nothing
};

class IcyTestServer {
  public:
    IcyTestServer() {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listen, 16);
        socklen_t len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_acceptThread = std::thread([this] { acceptLoop(); });
    }

    ~IcyTestServer() {
        m_stop = true;
        if (m_acceptThread.joinable()) m_acceptThread.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            threads.swap(m_connections);
        }
        for (auto& t : threads) t.join();
        close(m_listen);
    }

    IcyTestServer(const IcyTestServer&) = delete;
    IcyTestServer& operator=(const IcyTestServer&) = delete;

    void addRoute(const std::string& path, IcyRoute route) {
        std::lock_guard lock(m_mutex);
        m_routes[path] = std::move(route);
    }

    int port() const { return m_port; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    int requests() const { return m_requests.load(); }

  private:
    void acceptLoop() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, fd] {
                serve(fd);
                close(fd);
            });
        }
    }

    // Waits until fd is ready for `events`, or the server stops or the peer hangs up.
    bool waitFor(int fd, short events) {
        while (!m_stop) {
            pollfd p{fd, events, 0};
            const int r = poll(&p, 1, 50);
            if (r < 0) return false;
            if (r == 0) continue;
            if (p.revents & (POLLERR | POLLNVAL)) return false;
            return true;
        }
        return false;
    }

    bool sendAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            if (!waitFor(fd, POLLOUT)) return false;
            const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Keeps the connection open and silent until the server stops or the client closes it.
    void idle(int fd) {
        char buf[256];
        while (waitFor(fd, POLLIN)) {
            if (recv(fd, buf, sizeof buf, 0) <= 0) return;
        }
    }

    void serve(int fd) {
        std::string request;
        char buf[1024];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
            if (!waitFor(fd, POLLIN)) return;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, static_cast<std::size_t>(n));
        }
        ++m_requests;
        const std::size_t sp1 = request.find(' ');
        const std::size_t sp2 = request.find(' ', sp1 + 1);
        const std::string path = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
        std::string lower = request;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        const bool wantsIcy = lower.find("icy-metadata: 1") != std::string::npos;

        IcyRoute route;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_routes.find(path);
            if (it == m_routes.end()) {
                const std::string notFound = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
                sendAll(fd, notFound.data(), notFound.size());
                return;
            }
            route = it->second;
        }
        if (route.neverAnswer) return idle(fd);

        const std::size_t metaInt = wantsIcy ? route.metaInt : 0;
        // "Range: bytes=N-" on a file with a length: a 206 answer from N, as seeking clients expect.
        std::size_t from = 0;
        const std::string rangeKey = "\r\nrange: bytes=";
        const std::size_t range = lower.find(rangeKey);
        if (range != std::string::npos && route.sendContentLength && !route.loop && !metaInt)
            from = std::min<std::size_t>(std::strtoull(lower.c_str() + range + rangeKey.size(), nullptr, 10),
                                         route.body.size());
        std::string head = from > 0 ? "HTTP/1.0 206 Partial Content\r\n" : "HTTP/1.0 200 OK\r\n";
        head += "Content-Type: " + route.contentType + "\r\n";
        if (route.sendContentLength && !route.loop) {
            head += "Content-Length: " + std::to_string(route.body.size() - from) + "\r\n";
            head += "Accept-Ranges: bytes\r\n";
            if (from > 0)
                head += "Content-Range: bytes " + std::to_string(from) + "-" +
                        std::to_string(route.body.size() - 1) + "/" + std::to_string(route.body.size()) +
                        "\r\n";
        }
        if (metaInt) head += "icy-metaint: " + std::to_string(metaInt) + "\r\n";
        for (const auto& h : route.extraHeaders) head += h + "\r\n";
        head += "\r\n";
        if (!sendAll(fd, head.data(), head.size())) return;
        if (route.body.empty()) return idle(fd);

        std::size_t sent = 0;       // body bytes sent
        std::size_t sinceMeta = 0;  // audio bytes since the last metadata block
        std::size_t blocks = 0;     // metadata blocks sent
        std::string lastTitle;
        std::size_t offset = from;
        while (!m_stop) {
            if (sent >= route.stallAfter) return idle(fd);
            if (sent >= route.closeAfter) return;
            if (offset >= route.body.size()) {
                if (!route.loop) return;
                offset = 0;
            }
            std::size_t chunk = std::min<std::size_t>(4096, route.body.size() - offset);
            if (route.stallAfter != std::string::npos) chunk = std::min(chunk, route.stallAfter - sent);
            if (route.closeAfter != std::string::npos) chunk = std::min(chunk, route.closeAfter - sent);
            if (metaInt) chunk = std::min(chunk, metaInt - sinceMeta);
            if (!sendAll(fd, route.body.data() + offset, chunk)) return;
            offset += chunk;
            sent += chunk;
            sinceMeta += chunk;
            if (metaInt && sinceMeta == metaInt) {
                sinceMeta = 0;
                std::string meta;
                if (!route.titles.empty()) {
                    const std::string& title = route.titles[std::min(
                        blocks / std::max<std::size_t>(route.blocksPerTitle, 1), route.titles.size() - 1)];
                    if (title != lastTitle) {
                        meta = "StreamTitle='" + title + "';";
                        lastTitle = title;
                    }
                }
                ++blocks;
                const std::size_t units = (meta.size() + 15) / 16;
                meta.resize(units * 16, '\0');
                std::string block(1, static_cast<char>(units));
                block += meta;
                if (!sendAll(fd, block.data(), block.size())) return;
            }
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::map<std::string, IcyRoute> m_routes;
    std::vector<std::thread> m_connections;
    std::thread m_acceptThread;
};

}  // namespace lirevo::audio::test

/*
 * Implements SingleInstance on Linux. An exclusive flock on instance.lock decides which process is
 * the player, and that process listens on instance.sock in the same folder. A later start's
 * handOver connects, checks that the listener runs as the same user, then writes each encoded
 * message and waits for one acknowledgement byte before sending the next. listen binds the socket
 * and starts a thread running serve, which accepts connections one at a time and passes each
 * message through serveConnection to the handler. stopListening wakes that thread through a pipe
 * and joins it.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/logger.h"
#include "app/single_instance.h"

namespace lirevo {
namespace {

// Limits each wait for header or path bytes, so a silent peer cannot hold the single listener
// thread for long.
constexpr int kPeerTimeoutMs = 5000;

bool fillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // sun_path must keep room for the terminating NUL, so a path exactly as long as the array is
    // refused.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Waits for fd to become readable (or writable); false on time-out or error.
bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        // A time-out returns 0 and an error returns -1, both false; events without any requested
        // bit also give false.
        return r > 0 && (p.revents & events);
    }
}

bool readExactly(int fd, char* buf, std::size_t size, int timeoutMs) {
    std::size_t done = 0;
    while (done < size) {
        // The time-out applies to each wait, not to the whole read, so a peer that sends bytes
        // slowly can stretch the total time.
        if (!waitFor(fd, POLLIN, timeoutMs)) return false;
        const ssize_t n = ::recv(fd, buf + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        // n == 0 means the peer closed before size bytes arrived.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

SingleInstance::SingleInstance(std::string folder) : m_folder(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    stopListening();
    if (m_lockFd >= 0) ::close(m_lockFd);  // releases the lock
}

bool SingleInstance::acquire() {
    if (m_folder.empty()) return true;  // no private folder: behave as the only player
    // A repeated call while holding the lock succeeds without opening the file again.
    if (m_lockFd >= 0) return true;
    const std::string path = m_folder + "/instance.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return true;  // cannot tell: start as a normal player rather than refuse to start
    // LOCK_NB makes a held lock fail at once instead of blocking; the lock lasts as long as fd is
    // open, so fd is kept in m_lockFd.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

bool SingleInstance::handOver(const std::vector<HandOverMessage>& messages,
                              std::chrono::milliseconds ackTimeout) {
    if (m_folder.empty()) return false;
    sockaddr_un addr{};
    if (!fillAddress(socketPath(), addr)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    // The listener must belong to us too: never hand paths to another user's socket.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        ::close(fd);
        return false;
    }
    bool delivered = true;
    for (const auto& message : messages) {
        char ack = 0;
        if (!writeAll(fd, encodeHandOver(message)) ||
            !readExactly(fd, &ack, 1, static_cast<int>(ackTimeout.count()))) {
            delivered = false;
            break;
        }
    }
    ::close(fd);
    // False if any write or acknowledgement failed; messages sent before the failure may already
    // have been handled.
    return delivered;
}

bool SingleInstance::listen(std::function<bool(const HandOverMessage&)> handler) {
    // Listening needs the held lock, which is what makes removing the old socket file sound, and a
    // second call while already listening is refused.
    if (m_folder.empty() || m_lockFd < 0 || m_listenFd >= 0) return false;
    sockaddr_un addr{};
    const std::string path = socketPath();
    if (!fillAddress(path, addr)) return false;
    // We hold the lock, so a socket file left here belongs to a player that is gone.
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // umask 077 during bind gives the socket file owner-only permissions; the old mask is restored
    // at once because umask is process-wide.
    const mode_t oldMask = ::umask(077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(oldMask);
    // The backlog of 8 lets a few starts queue while the listener is busy with one connection.
    if (!bound || ::listen(fd, 8) != 0 || ::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        Logger::instance().writeFormat("IPC", "cannot listen for hand-overs: %s", std::strerror(errno));
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_handler = std::move(handler);
    // The thread captures this, so the object must outlive it; stopListening, which the destructor
    // also runs, joins it.
    m_listener = std::thread([this] { serve(); });
    return true;
}

void SingleInstance::stopListening() {
    if (m_listenFd < 0) return;
    const char wake = 1;
    // One byte on the wake pipe makes serve's poll return, so the join below does not wait
    // forever.
    [[maybe_unused]] const ssize_t n = ::write(m_wakePipe[1], &wake, 1);
    if (m_listener.joinable()) m_listener.join();
    ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
    m_listenFd = -1;
    m_wakePipe[0] = m_wakePipe[1] = -1;
    ::unlink(socketPath().c_str());
}

void SingleInstance::serve() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        // Waits with no time-out until a connection arrives or the wake pipe is written.
        const int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event on the wake pipe, an error included, ends the thread.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int conn = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) continue;
        // Connections are served one after another on this thread, so a second start waits until
        // the first one's batch ends.
        serveConnection(conn);
        ::close(conn);
    }
}

void SingleInstance::serveConnection(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        Logger::instance().write("IPC", "hand-over from another user refused");
        return;
    }
    for (;;) {
        char header[8];
        // The sender closes the connection after its last message, which ends the read here; a
        // peer silent for kPeerTimeoutMs ends it the same way.
        if (!readExactly(fd, header, sizeof header, kPeerTimeoutMs)) return;  // end of the batch
        const auto decoded = decodeHandOverHeader(std::string_view(header, sizeof header));
        if (!decoded) {
            Logger::instance().write("IPC", "malformed hand-over refused");
            // A bad header's length cannot be used to skip it, so the peer gets a refusal byte and
            // the connection ends.
            writeAll(fd, std::string_view("\0", 1));
            return;
        }
        // The buffer is sized from the decoded length, which is already capped at
        // kMaxHandOverPath; Activate has length 0, so no path is read for it.
        HandOverMessage message{decoded->code, std::string(decoded->length, '\0')};
        if (decoded->length > 0 && !readExactly(fd, message.path.data(), decoded->length, kPeerTimeoutMs))
            return;
        if (message.code != HandOverCode::Activate && !isAcceptableHandOverPath(message.path)) {
            Logger::instance().write("IPC", "hand-over with an unacceptable path refused");
            writeAll(fd, std::string_view("\0", 1));
            return;
        }
        // The handler runs before the acknowledgement is written, so the sender's wait covers its
        // work; with no handler, every message is refused.
        const bool accepted = m_handler ? m_handler(message) : false;
        if (!writeAll(fd, accepted ? std::string_view("\1", 1) : std::string_view("\0", 1))) return;
    }
}

}  // namespace lirevo

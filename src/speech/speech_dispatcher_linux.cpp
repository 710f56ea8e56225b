#include "speech/speech_dispatcher_linux.h"

#include <libspeechd.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>

#include "common/text.h"

namespace lirevo {

namespace {

using SteadyClock = std::chrono::steady_clock;

enum class Link {
    Never,       // no attempt yet
    Connecting,  // the worker is opening the connection
    Up,
    Down,  // the last attempt failed or the connection broke
};

struct Request {
    enum class Kind { Say, Stop } kind = Kind::Say;
    std::string text;
    bool interrupt = false;
};

}  // namespace

struct SpeechDispatcherDriver::Shared {
    const SpeechDispatcherOptions options;

    mutable std::mutex mutex;
    std::condition_variable wake;  // worker: something to do; UI: state changed
    std::deque<Request> queue;
    Link link = Link::Never;
    bool connectWanted = false;
    bool disconnectWanted = false;
    bool stopping = false;
    bool exited = false;
    bool firstAttemptDone = false;
    bool busy = false;                  // a libspeechd call is in flight
    SteadyClock::time_point busySince;  // valid while busy
    SteadyClock::time_point lastAttempt;
    Counters counters;

    explicit Shared(SpeechDispatcherOptions o) : options(std::move(o)) {}

    // Caller holds mutex.
    bool answering(SteadyClock::time_point now) const {
        return link == Link::Up && !(busy && now - busySince > options.answerTimeout);
    }
    // Caller holds mutex. Demand-driven: nothing connects (or autospawns a server) until someone wants
    // to speak.
    void requestConnectIfDue(SteadyClock::time_point now) {
        const bool due =
            link == Link::Never || (link == Link::Down && now - lastAttempt >= options.retryInterval);
        if (due && !connectWanted) {
            connectWanted = true;
            wake.notify_all();
        }
    }
};

namespace {

// SSIP is line-based: speech needs no line breaks, and invalid UTF-8 would be refused by the server.
std::string speakableText(std::string_view text) {
    return stripControlChars(sanitizeUtf8(text));
}

SPDConnection* openConnection(const SpeechDispatcherOptions& options) {
    char* error = nullptr;
    SPDConnection* conn = nullptr;
    if (options.socketPath.empty()) {
        conn = spd_open2(options.clientName.c_str(), "main", nullptr, SPD_MODE_SINGLE, nullptr,
                         options.autospawn ? 1 : 0, &error);
    } else {
        std::string path = options.socketPath;
        SPDConnectionAddress address{};
        address.method = SPD_METHOD_UNIX_SOCKET;
        address.unix_socket_name = path.data();
        conn = spd_open2(options.clientName.c_str(), "main", nullptr, SPD_MODE_SINGLE, &address,
                         options.autospawn ? 1 : 0, &error);
    }
    std::free(error);
    if (!conn) return nullptr;
    // Single mode reads each reply on this thread, so a receive time-out turns a server that does not
    // answer into a failed call instead of a worker blocked for good. (Threaded mode would need its
    // reader thread to wait without a time-out for events we do not use.)
    const auto ms = options.answerTimeout.count();
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    if (conn->socket >= 0) {
        setsockopt(conn->socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(conn->socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    return conn;
}

// After a failed call: did the connection break (closed by the peer, timed out) or did the server
// only refuse the command? libspeechd closes its socket (socket = -1) when a reply cannot be read.
bool connectionBroken(SPDConnection* conn) {
    if (conn->socket < 0) return true;
    pollfd p{conn->socket, POLLIN, 0};
    // In single mode nothing arrives unasked: readable now means end of file or an error.
    return poll(&p, 1, 0) != 0;
}

bool perform(SPDConnection* conn, const Request& r) {
    if (r.kind == Request::Kind::Stop) return spd_cancel(conn) == 0;
    if (r.interrupt && spd_cancel(conn) != 0) return false;
    if (r.text.empty()) return true;
    // IMPORTANT (like MESSAGE) is not cut off by the screen reader's own focus messages; TEXT is.
    return spd_say(conn, SPD_IMPORTANT, r.text.c_str()) >= 0;
}

// A write to a server that went away raises SIGPIPE in the writing thread; blocked here, the write just
// fails with EPIPE. Clear what is left pending so it never reaches the process.
void blockSigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void discardPendingSigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    const timespec zero{0, 0};
    while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
    }
}

void workerMain(std::shared_ptr<SpeechDispatcherDriver::Shared> shared) {
    blockSigpipe();
    auto& s = *shared;
    SPDConnection* conn = nullptr;
    std::unique_lock lock(s.mutex);

    auto closeConnection = [&] {
        SPDConnection* c = std::exchange(conn, nullptr);
        lock.unlock();
        spd_close(c);
        discardPendingSigpipe();
        lock.lock();
    };

    for (;;) {
        s.wake.wait(lock, [&] {
            return s.stopping || s.disconnectWanted || (s.connectWanted && !conn) || !s.queue.empty();
        });
        if (s.stopping) break;

        if (s.disconnectWanted) {
            s.disconnectWanted = false;
            s.queue.clear();
            if (conn) closeConnection();
            if (s.link == Link::Up) s.link = Link::Down;
            s.wake.notify_all();
            continue;
        }

        if (!conn && s.connectWanted) {
            s.connectWanted = false;
            s.link = Link::Connecting;
            s.lastAttempt = SteadyClock::now();
            s.busy = true;
            s.busySince = s.lastAttempt;
            lock.unlock();
            SPDConnection* opened = openConnection(s.options);
            discardPendingSigpipe();
            lock.lock();
            s.busy = false;
            s.firstAttemptDone = true;
            if (s.stopping) {
                conn = opened;
                break;
            }
            conn = opened;
            s.link = conn ? Link::Up : Link::Down;
            ++(conn ? s.counters.connects : s.counters.failedConnects);
            s.wake.notify_all();
            continue;
        }

        if (!conn) {
            // Requests queued just before the link fell: nobody to give them to.
            s.queue.clear();
            s.wake.notify_all();
            continue;
        }

        Request request = std::move(s.queue.front());
        s.queue.pop_front();
        s.busy = true;
        s.busySince = SteadyClock::now();
        lock.unlock();
        const bool ok = perform(conn, request);
        const bool broken = !ok && connectionBroken(conn);
        discardPendingSigpipe();
        lock.lock();
        s.busy = false;
        ++(ok ? s.counters.delivered : s.counters.failed);
        if (broken) {
            s.queue.clear();
            s.link = Link::Down;
            closeConnection();
        }
        s.wake.notify_all();
    }

    if (conn) closeConnection();
    s.exited = true;
    s.wake.notify_all();
}

}  // namespace

SpeechDispatcherDriver::SpeechDispatcherDriver(SpeechDispatcherOptions options)
    : m_options(options), m_shared(std::make_shared<Shared>(std::move(options))) {}

SpeechDispatcherDriver::~SpeechDispatcherDriver() {
    if (!m_worker.joinable()) return;
    bool exited = false;
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->queue.clear();
        m_shared->wake.notify_all();
        exited = m_shared->wake.wait_for(lock, std::chrono::milliseconds(kShutdownWaitMs),
                                         [&] { return m_shared->exited; });
    }
    if (exited) {
        m_worker.join();
    } else {
        m_worker.detach();
    }
}

void SpeechDispatcherDriver::ensureWorker() {
    if (!m_worker.joinable()) m_worker = std::thread(workerMain, m_shared);
}

bool SpeechDispatcherDriver::isAvailable() {
    ensureWorker();
    auto& s = *m_shared;
    std::unique_lock lock(s.mutex);
    s.requestConnectIfDue(SteadyClock::now());
    if (!m_firstWaitDone) {
        m_firstWaitDone = true;
        s.wake.wait_for(lock, m_options.firstConnectWait, [&] { return s.firstAttemptDone; });
    }
    return s.answering(SteadyClock::now());
}

bool SpeechDispatcherDriver::say(std::string_view text, bool interrupt) {
    ensureWorker();
    Request request{Request::Kind::Say, speakableText(text), interrupt};
    auto& s = *m_shared;
    std::lock_guard lock(s.mutex);
    const auto now = SteadyClock::now();
    s.requestConnectIfDue(now);
    if (!s.answering(now)) return false;
    if (interrupt) s.queue.clear();
    s.queue.push_back(std::move(request));
    while (s.queue.size() > std::max<std::size_t>(m_options.maxQueued, 1)) s.queue.pop_front();
    s.wake.notify_all();
    return true;
}

bool SpeechDispatcherDriver::stop() {
    ensureWorker();
    auto& s = *m_shared;
    std::lock_guard lock(s.mutex);
    const auto now = SteadyClock::now();
    s.requestConnectIfDue(now);
    if (!s.answering(now)) return false;
    s.queue.clear();
    s.queue.push_back(Request{Request::Kind::Stop, {}, false});
    s.wake.notify_all();
    return true;
}

void SpeechDispatcherDriver::unload() {
    if (!m_worker.joinable()) return;
    auto& s = *m_shared;
    std::lock_guard lock(s.mutex);
    s.queue.clear();
    s.disconnectWanted = true;
    // Unavailable from now on, and the next use connects afresh at once: a say made before the worker
    // has closed the old connection must not be queued on it and then dropped.
    s.link = Link::Never;
    s.wake.notify_all();
}

bool SpeechDispatcherDriver::waitIdle(std::chrono::milliseconds timeout) {
    if (!m_worker.joinable()) return true;
    auto& s = *m_shared;
    std::unique_lock lock(s.mutex);
    return s.wake.wait_for(lock, timeout, [&] { return s.queue.empty() && !s.busy; });
}

SpeechDispatcherDriver::Counters SpeechDispatcherDriver::counters() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->counters;
}

}  // namespace lirevo

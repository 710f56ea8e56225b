// The speech-dispatcher driver against a stand-in server on a private Unix socket: the UI-side calls
// must never wait on the server, and a server that fails or stays silent must make the driver
// unavailable. (The real server is exercised by speechd_driver_test.py.)
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lsan_suppressions.inc"
#include "speech/speech_dispatcher_linux.h"

namespace lirevo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A minimal SSIP server: answers every command with success, SPEAK with "230", and the data block
// ended by a lone "." with a message id. Behaviour after `answered` commands on a connection is set by
// `mode`: keep answering, go silent (read but never reply), or close the connection.
class FakeSsipServer {
  public:
    // In Answer mode the server keeps replying. SilentAfter still reads lines but stops replying
    // once m_answerFirst commands have been answered. CloseAfter shuts the connection on the first
    // command line past that count.
    enum class Mode { Answer, SilentAfter, CloseAfter };

    // Each server gets its own mkdtemp directory, so parallel tests never share a socket path.
    // snprintf keeps the path within sun_path.
    FakeSsipServer(Mode mode, int answerFirst) : m_mode(mode), m_answerFirst(answerFirst) {
        char tmpl[] = "/tmp/lirevo-ssip-XXXXXX";
        m_dir = mkdtemp(tmpl);
        m_path = m_dir + "/s.sock";
        m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_path.c_str());
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listen, 4);
        m_thread = std::thread([this] { acceptLoop(); });
    }
    // Order matters here. Shutting the listener ends accept4 in acceptLoop. Shutting each client
    // ends recv in its session and frees any driver worker blocked on a reply. Only then can the
    // threads be joined without hanging, and the descriptors and directory removed.
    ~FakeSsipServer() {
        m_quit = true;
        shutdown(m_listen, SHUT_RDWR);
        {
            std::lock_guard lock(m_mutex);
            for (int fd : m_clients) shutdown(fd, SHUT_RDWR);  // releases a client stuck waiting on us
        }
        m_thread.join();
        for (auto& t : m_sessions) t.join();
        for (int fd : m_clients) close(fd);
        close(m_listen);
        std::filesystem::remove_all(m_dir);
    }
    const std::string& path() const { return m_path; }
    // Returns a copy taken under the mutex, because session threads append to m_spoken
    // concurrently.
    std::vector<std::string> spoken() {
        std::lock_guard lock(m_mutex);
        return m_spoken;
    }
    // m_mode is atomic, and each session reads it again on every line, so switching the mode
    // affects connections that are already open.
    void setMode(Mode mode) { m_mode = mode; }

  private:
    // The loop ends when accept4 fails, which is what the destructor's shutdown causes.
    // Descriptors and threads are recorded under the mutex so the destructor can find every one of
    // them.
    void acceptLoop() {
        while (!m_quit) {
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard lock(m_mutex);
            m_clients.push_back(fd);
            m_sessions.emplace_back([this, fd] { session(fd); });
        }
    }
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. A partial send
    // counts as a failure.
    static bool reply(int fd, const std::string& text) {
        return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // Splits the byte stream on CRLF. The buffer may hold a partial line between reads, so only
    // complete lines are handled. answered counts the commands given a reply.
    void session(int fd) {
        std::string buffer;
        bool inData = false;
        std::string data;
        int answered = 0;
        char chunk[512];
        for (;;) {
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t eol;
            while ((eol = buffer.find("\r\n")) != std::string::npos) {
                const std::string line = buffer.substr(0, eol);
                buffer.erase(0, eol + 2);
                // Lines inside a SPEAK block are joined with "\n" and are not counted, so silence
                // or closing can only begin at a command or at the terminating ".".
                if (inData && line != ".") {
                    data += (data.empty() ? "" : "\n") + line;
                    continue;
                }
                if (answered >= m_answerFirst && m_mode == Mode::CloseAfter) {
                    shutdown(fd, SHUT_RDWR);
                    return;
                }
                // The line is read and dropped, so the client's write succeeds but its wait for an
                // answer never ends.
                if (answered >= m_answerFirst && m_mode == Mode::SilentAfter) continue;
                ++answered;
                // The "." ending a data block stores the message and sends the two-line "queued"
                // reply that carries a message id.
                if (inData) {
                    inData = false;
                    {
                        std::lock_guard lock(m_mutex);
                        m_spoken.push_back(data);
                    }
                    data.clear();
                    reply(fd, "225-1\r\n225 OK MESSAGE QUEUED\r\n");
                } else if (line == "SPEAK" || line == "speak") {
                    inData = true;
                    reply(fd, "230 OK RECEIVING DATA\r\n");
                } else {
                    reply(fd, "200 OK\r\n");
                }
            }
        }
    }

    std::atomic<Mode> m_mode;
    const int m_answerFirst;
    std::string m_dir;
    std::string m_path;
    int m_listen = -1;
    std::atomic<bool> m_quit{false};
    std::mutex m_mutex;
    std::vector<int> m_clients;
    std::vector<std::string> m_spoken;
    std::vector<std::thread> m_sessions;
    std::thread m_thread;
};

// Every timing is short, so a failure shows well within the 3 s that eventually allows.
SpeechDispatcherOptions optionsFor(const std::string& socketPath) {
    SpeechDispatcherOptions o;
    o.socketPath = socketPath;
    o.autospawn = false;
    o.firstConnectWait = 500ms;
    o.retryInterval = 200ms;
    o.answerTimeout = 400ms;
    return o;
}

// Polls every 10 ms, then makes one last check after the limit, so a condition that becomes true
// at the deadline still counts.
template <typename F>
bool eventually(F f, std::chrono::milliseconds limit = 3000ms) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return f();
}

template <typename F>
std::chrono::milliseconds timed(F f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// delivered is 2 because the say and the stop each count once, but only SPEAK data lands in the
// server's spoken list.
TEST(SpeechDispatcherDriver, SpeaksThroughAServerThatAnswers) {
    FakeSsipServer server(FakeSsipServer::Mode::Answer, 0);
    SpeechDispatcherDriver driver(optionsFor(server.path()));
    ASSERT_TRUE(driver.isAvailable());
    // Line breaks cannot reach the line-based protocol; they are spoken as blanks.
    EXPECT_TRUE(driver.say("first\nline", true));
    ASSERT_TRUE(driver.waitIdle(2000ms));
    EXPECT_TRUE(driver.stop());
    ASSERT_TRUE(driver.waitIdle(2000ms));
    EXPECT_EQ(server.spoken(), std::vector<std::string>{"first line"});
    EXPECT_EQ(driver.counters().delivered, 2u);
}

// After the first failed detection, a say plus another isAvailable must finish within 100 ms
// together, so neither call repeats a blocking connect attempt.
TEST(SpeechDispatcherDriver, NoServerIsUnavailableWithoutBlocking) {
    SpeechDispatcherDriver driver(optionsFor("/tmp/lirevo-no-such-dir/s.sock"));
    EXPECT_FALSE(driver.isAvailable());
    const auto took = timed([&] {
        EXPECT_FALSE(driver.say("x", true));
        EXPECT_FALSE(driver.isAvailable());
    });
    EXPECT_LT(took, 100ms);
}

// The server lives in a unique_ptr so it can outlast the driver. Timing its reset shows that
// shutting the client sockets frees the worker the driver left behind.
TEST(SpeechDispatcherDriver, ServerThatNeverAnswersIsUnavailableAndDoesNotHangTheOwner) {
    auto server = std::make_unique<FakeSsipServer>(FakeSsipServer::Mode::SilentAfter, 0);
    std::chrono::milliseconds took{};
    {
        SpeechDispatcherDriver driver(optionsFor(server->path()));
        took = timed([&] { EXPECT_FALSE(driver.isAvailable()); });  // bounded by firstConnectWait
        EXPECT_LT(took, 1500ms);
        EXPECT_FALSE(driver.say("x", true));
    }  // the destructor detaches the worker still waiting for the silent server
    took = timed([&] { server.reset(); });  // closing the stand-in releases the detached worker
    EXPECT_LT(took, 3000ms);
}

// Destruction may wait up to kShutdownWaitMs for the worker stuck on the silent server; 500 ms is
// slack.
TEST(SpeechDispatcherDriver, DestructionIsBoundedWhileAWorkerIsStuck) {
    FakeSsipServer server(FakeSsipServer::Mode::SilentAfter, 0);
    auto driver = std::make_unique<SpeechDispatcherDriver>(optionsFor(server.path()));
    driver->isAvailable();
    const auto took = timed([&] { driver.reset(); });
    EXPECT_LT(took, std::chrono::milliseconds(SpeechDispatcherDriver::kShutdownWaitMs + 500));
}

TEST(SpeechDispatcherDriver, ServerFallingSilentMidSessionMakesItUnavailable) {
    // Answers the client name, then nothing: the first say is accepted (queued) and its call times out.
    FakeSsipServer server(FakeSsipServer::Mode::SilentAfter, 1);
    SpeechDispatcherDriver driver(optionsFor(server.path()));
    ASSERT_TRUE(driver.isAvailable());
    // say only queues the text, so it returns within 100 ms. The driver becomes unavailable later,
    // once answerTimeout expires on the worker.
    const auto took = timed([&] { EXPECT_TRUE(driver.say("hello", true)); });
    EXPECT_LT(took, 100ms);
    EXPECT_TRUE(eventually([&] { return !driver.isAvailable(); }));
    EXPECT_FALSE(driver.say("later", true));
}

// With CloseAfter 1, the say's command closes the connection, which counts one failure. Switching
// to Answer lets the driver reconnect without help, so connects ends at 2.
TEST(SpeechDispatcherDriver, ClosedConnectionIsNoticedAndReconnectedAfterTheRetryInterval) {
    FakeSsipServer server(FakeSsipServer::Mode::CloseAfter, 1);
    SpeechDispatcherDriver driver(optionsFor(server.path()));
    ASSERT_TRUE(driver.isAvailable());
    EXPECT_TRUE(driver.say("lost", true));
    ASSERT_TRUE(eventually([&] { return !driver.isAvailable(); }));
    EXPECT_EQ(driver.counters().failed, 1u);

    server.setMode(FakeSsipServer::Mode::Answer);  // the server is back
    ASSERT_TRUE(eventually([&] { return driver.isAvailable(); }));
    EXPECT_TRUE(driver.say("back", true));
    ASSERT_TRUE(driver.waitIdle(2000ms));
    EXPECT_EQ(server.spoken(), std::vector<std::string>{"back"});
    EXPECT_EQ(driver.counters().connects, 2u);
}

// unload drops the connection, and the next isAvailable opens a new one, so connects reaches 2 and
// "again" still arrives.
TEST(SpeechDispatcherDriver, UnloadClosesAndTheNextUseReconnects) {
    FakeSsipServer server(FakeSsipServer::Mode::Answer, 0);
    SpeechDispatcherDriver driver(optionsFor(server.path()));
    ASSERT_TRUE(driver.isAvailable());
    driver.unload();
    ASSERT_TRUE(eventually([&] { return driver.isAvailable(); }));
    EXPECT_TRUE(driver.say("again", false));
    ASSERT_TRUE(driver.waitIdle(2000ms));
    EXPECT_EQ(server.spoken(), std::vector<std::string>{"again"});
    EXPECT_EQ(driver.counters().connects, 2u);
}

}  // namespace
}  // namespace lirevo

#pragma once
// One player per user: the first start holds a lock file and listens on a Unix socket in a private
// runtime folder; a later start hands its files (or a request to come forward) to it and exits.
//
// Each hand-over is one framed message (little-endian 32-bit code, 32-bit payload length, then the
// path as UTF-8) answered by one acknowledgement byte after the first instance has handled it, so the
// sender waits just as it would for a synchronous window message. Only the same user may connect, and
// only well-formed absolute paths of bounded length are accepted.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lirevo {

enum class HandOverCode : std::uint32_t { FirstFile = 1, FurtherFile = 2, Activate = 3 };

struct HandOverMessage {
    HandOverCode code = HandOverCode::Activate;
    std::string path;  // empty for Activate

    bool operator==(const HandOverMessage&) const = default;
};

inline constexpr std::size_t kMaxHandOverPath = 4096;  // bytes, as PATH_MAX

// The messages for a start with these existing paths: code 1 for the first, 2 for the rest; a lone
// Activate when there are none.
std::vector<HandOverMessage> handOverMessagesFor(const std::vector<std::string>& existingPaths);

std::string encodeHandOver(const HandOverMessage& message);

// Reads the 8-byte header; nullopt when the code or length is not acceptable.
struct HandOverHeader {
    HandOverCode code;
    std::uint32_t length;
};
std::optional<HandOverHeader> decodeHandOverHeader(std::string_view header);

// An absolute path of at most kMaxHandOverPath bytes, valid UTF-8, without NUL or line breaks.
bool isAcceptableHandOverPath(std::string_view path);

class SingleInstance {
  public:
    // folder: the private runtime folder (see runtimeFolder()); an empty folder disables the check.
    explicit SingleInstance(std::string folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the instance lock. False when another process holds it: a player already runs (or is
    // still starting, or closing).
    bool acquire();
    bool holdsLock() const { return m_lockFd >= 0; }

    // Hands the messages to the running player, each acknowledged before the next is sent. False when
    // no player answers (it is still starting or closing): the caller then starts as a normal player.
    bool handOver(const std::vector<HandOverMessage>& messages,
                  std::chrono::milliseconds ackTimeout = std::chrono::seconds(10));

    // Starts accepting hand-overs on a listener thread. handler runs on that thread, must return only
    // once the message has been dealt with, and answers whether it was accepted.
    bool listen(std::function<bool(const HandOverMessage&)> handler);
    void stopListening();

    std::string socketPath() const { return m_folder + "/instance.sock"; }

  private:
    void serve();
    void serveConnection(int fd);

    std::string m_folder;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_listener;
    std::function<bool(const HandOverMessage&)> m_handler;
};

}  // namespace lirevo

#pragma once
// The player as desktops and tools such as playerctl see it: the MPRIS interfaces on the session bus
// (org.mpris.MediaPlayer2 and its Player), through which media keys reach us where no global key grab
// exists (Wayland) and a panel shows what plays.
//
// MprisService speaks D-Bus on the UI thread's main loop; everything it needs from the player comes
// through MprisHost, called on that thread. The helpers above it are plain logic.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lirevo::mpris {

inline constexpr std::string_view kBusName = "org.mpris.MediaPlayer2.lirevo";
inline constexpr std::string_view kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

enum class Status { Playing, Paused, Stopped };

struct Track {
    std::string trackId = std::string(kNoTrack);  // an object path naming the playlist place
    std::string title;
    std::string artist;
    std::string url;            // file:// for local files
    std::int64_t lengthUs = 0;  // 0 = unknown (stations)

    bool operator==(const Track&) const = default;
};

struct State {
    Status status = Status::Stopped;
    Track track;
    double volume = 1.0;

    bool operator==(const State&) const = default;
};

// What the service asks of the player. UI thread.
class MprisHost {
  public:
    virtual ~MprisHost() = default;
    virtual State state() = 0;
    // The parts of state() a client asks for most often, without reading tags.
    virtual Status status() = 0;
    virtual double volume() = 0;
    virtual std::int64_t positionUs() = 0;
    // The program's command numbers (Play/Pause, Next, ...).
    virtual void command(int id) = 0;
    // Seconds; the caller keeps it within the track.
    virtual void seekTo(double seconds) = 0;
    virtual void setVolume(double volume) = 0;
    // A local path or an http(s) URL.
    virtual void open(const std::string& item) = 0;
    virtual void raise() = 0;
    virtual void quit() = 0;
    virtual void log(const std::string& line) = 0;
};

std::string_view statusName(Status status);

// The object path of a playlist place: "/org/lirevo/track/<index>"; kNoTrack for none.
std::string trackObjectPath(int index);

// "file:///a%20b.mp3" -> "/a b.mp3"; http and https URLs as they are; anything else (another
// scheme, a relative or malformed file URI, a NUL) nothing.
std::optional<std::string> itemForUri(std::string_view uri);

// A local path as a file URI (percent-encoded), a URL as it is.
std::string uriForItem(std::string_view item);

// Where Seek(offset) lands: nullopt past the end of a track of known length (the next track then
// plays, as MPRIS asks); before the start, 0.
std::optional<std::int64_t> seekTarget(std::int64_t positionUs, std::int64_t offsetUs, std::int64_t lengthUs);

class MprisService {
  public:
    // Claims the bus name (".instance<pid>" after it when another player holds it) without waiting;
    // with no session bus the player runs on without it (one log line).
    explicit MprisService(MprisHost& host);
    ~MprisService();
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    // Sends PropertiesChanged for what changed since the last call. Called with the status refresh.
    void refresh();
    // After a jump that was not the ordinary flow of time.
    void seeked();

    struct Impl;

  private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace lirevo::mpris

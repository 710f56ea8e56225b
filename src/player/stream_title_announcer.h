#pragma once
// How often a station's song title is spoken: at most once every kMinGap, the latest title winning.
// A station that changes its title every few bytes would otherwise talk over everything else.
//
// The window offers every new title; one that comes too soon waits, replacing any title already
// waiting, and the window asks again when waitFor() says (a one-shot timer). A title equal to the
// last one spoken is not spoken again.
//
// Thread: UI thread. The clock is injected so tests need not wait.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace lirevo {

class StreamTitleAnnouncer {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kMinGap{3000};

    explicit StreamTitleAnnouncer(Clock clock = &std::chrono::steady_clock::now);

    // A new title from the stream: the text to speak now, or "" when it waits or repeats the last one.
    std::string offer(std::string title);

    // How long until the waiting title is due; nullopt when none waits.
    std::optional<std::chrono::milliseconds> waitFor() const;

    // When the timer armed from waitFor() fires: the waiting title once it is due, else "".
    std::string due();

    // Another item was opened: nothing said before counts, nothing waiting is said.
    void reset();

  private:
    std::string speakNow(std::string title);

    Clock m_clock;
    std::optional<std::chrono::steady_clock::time_point> m_lastSpoken;
    std::string m_lastTitle;
    std::optional<std::string> m_waiting;
};

}  // namespace lirevo

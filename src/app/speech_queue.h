#pragma once
// The announcement queue: the one way the program speaks.
//
// `speak` may be called from any thread. It appends the text and wakes the UI thread, which drains the
// queue and hands the texts, joined with ", ", to the screen reader in one utterance. A burst of
// announcements made while the UI thread is busy (volume or seek steps) is therefore heard once,
// not read out long after the fact. The screen reader itself is only ever called on the UI thread.

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace lirevo {

class SpeechQueue {
  public:
    struct Output {
        std::function<bool(const std::string& text, bool interrupt)> say;
        std::function<bool()> stop;
    };

    // wake is posted once per accepted text; it must be safe to call from any thread.
    void setWake(std::function<void()> wake);
    void setOutput(Output output);

    // UI thread. Texts spoken before activate() or after shutdown() are dropped.
    void activate();
    void drain();
    void shutdown();
    // What is being said and what waits to be said are dropped (a bare Ctrl, as with a screen reader).
    void silence();

    // Any thread.
    void speak(std::string_view text, bool interrupt = true);

    // Joins texts as the drain does: oldest first, ", " between non-empty parts.
    static std::string join(const std::deque<std::string>& texts);

  private:
    struct Entry {
        std::string text;
        bool interrupt;
    };
    std::mutex m_lock;  // guards m_entries only; never held while the screen reader is called
    std::deque<Entry> m_entries;
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_shutDown{false};
    std::function<void()> m_wake;  // set before activation, constant afterwards
    Output m_output;
};

// The process-wide queue. It is never destroyed, so a worker that speaks during exit is harmless.
SpeechQueue& speechQueue();

// Shorthand for speechQueue().speak(text, interrupt).
void speak(std::string_view text, bool interrupt = true);

}  // namespace lirevo

#pragma once
// Chooses the screen reader that gets the program's announcements and hands text to it.
//
// Drivers are kept in detection order; the first available one becomes current. A current driver whose
// call fails while it no longer reports itself available is unloaded and the next one gets the text.
// Every ten seconds of use the choice is made again from the top of the table, so a product started
// later, or one earlier in the table, takes over; the previous driver is not unloaded by that.
//
// Thread: UI thread only (the announcement queue's drain); no locks.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "speech/screen_reader_driver.h"

namespace lirevo {

class ScreenReaderOutput {
  public:
    // Milliseconds from any fixed origin; must not go backwards.
    using Clock = std::function<std::uint64_t()>;

    static constexpr std::uint64_t kRedetectIntervalMs = 10000;

    // clock: empty selects the steady clock.
    explicit ScreenReaderOutput(std::vector<std::unique_ptr<ScreenReaderDriver>> drivers, Clock clock = {});

    // True when the current driver accepted the text. False when no driver is available (the text is
    // dropped) or when the current driver refused this call while staying available (it keeps its place).
    bool say(std::string_view text, bool interrupt);
    bool stopSpeech();
    bool braille(std::string_view text);

    // Index of the driver in use, -1 when none is chosen (before the first call, after a failure, and
    // after each re-detection tick).
    int currentIndex() const { return m_current; }
    const std::vector<std::unique_ptr<ScreenReaderDriver>>& drivers() const { return m_drivers; }

  private:
    bool run(const std::function<bool(ScreenReaderDriver&)>& op);
    int detect(const std::vector<bool>& skip) const;

    std::vector<std::unique_ptr<ScreenReaderDriver>> m_drivers;
    Clock m_clock;
    int m_current = -1;
    std::uint64_t m_lastReset = 0;  // clock time of the last forced re-detection
};

// The drivers of this platform in detection order (speech_drivers_<os>.cpp). On Linux: the speech log
// when LIREVO_SPEECH_LOG names a file, then speech-dispatcher.
std::vector<std::unique_ptr<ScreenReaderDriver>> makePlatformDrivers();

}  // namespace lirevo

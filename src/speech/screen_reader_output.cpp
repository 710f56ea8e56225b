/*
 * Routes each announcement to one driver chosen from an ordered list. say, stopSpeech and braille
 * all go through run, which picks the first available driver when none is current, falls through
 * to the next when the current one fails and reports itself unavailable, and periodically clears
 * the choice so detection starts again from the top.
 */
#include "speech/screen_reader_output.h"

#include <chrono>
#include <utility>

namespace lirevo {

namespace {

std::uint64_t steadyMilliseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

ScreenReaderOutput::ScreenReaderOutput(std::vector<std::unique_ptr<ScreenReaderDriver>> drivers, Clock clock)
    : m_drivers(std::move(drivers)), m_clock(clock ? std::move(clock) : Clock(steadyMilliseconds)) {}

bool ScreenReaderOutput::say(std::string_view text, bool interrupt) {
    return run([&](ScreenReaderDriver& d) { return d.say(text, interrupt); });
}

bool ScreenReaderOutput::stopSpeech() {
    return run([](ScreenReaderDriver& d) { return d.stop(); });
}

bool ScreenReaderOutput::braille(std::string_view text) {
    return run([&](ScreenReaderDriver& d) { return d.braille(text); });
}

// skip must have an entry for every driver; null entries are passed over.
int ScreenReaderOutput::detect(const std::vector<bool>& skip) const {
    for (std::size_t i = 0; i < m_drivers.size(); ++i) {
        if (!skip[i] && m_drivers[i] && m_drivers[i]->isAvailable()) return static_cast<int>(i);
    }
    return -1;
}

bool ScreenReaderOutput::run(const std::function<bool(ScreenReaderDriver&)>& op) {
    // A driver dropped during this call is not offered the same text again, even if it claims to be
    // available once more: one that flaps between the two answers would otherwise keep us here forever.
    std::vector<bool> dropped(m_drivers.size(), false);
    bool accepted = false;
    // Each pass that does not break marks one more driver dropped, so the loop ends after at most
    // as many passes as there are drivers.
    for (;;) {
        if (m_current < 0) m_current = detect(dropped);
        if (m_current < 0) return false;
        ScreenReaderDriver& driver = *m_drivers[static_cast<std::size_t>(m_current)];
        accepted = op(driver);
        // A refusal from a driver still available keeps it current and returns false.
        if (accepted || driver.isAvailable()) break;
        driver.unload();
        dropped[static_cast<std::size_t>(m_current)] = true;
        m_current = -1;
    }
    const std::uint64_t now = m_clock();
    // The clear comes after the call, so this call still used the old driver. With m_lastReset 0
    // and now 25000, 25000 ≥ 10000 resets it.
    if (now - m_lastReset >= kRedetectIntervalMs) {
        m_lastReset = now;
        m_current = -1;
    }
    return accepted;
}

}  // namespace lirevo

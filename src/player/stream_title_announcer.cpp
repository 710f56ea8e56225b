/*
 * Rate-limits spoken stream titles by remembering when and what was last spoken, and holding at
 * most one pending title.
 */
#include "player/stream_title_announcer.h"

#include <algorithm>
#include <utility>

namespace lirevo {

StreamTitleAnnouncer::StreamTitleAnnouncer(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)) {}

std::string StreamTitleAnnouncer::offer(std::string title) {
    if (title.empty()) return {};
    if (title == m_lastTitle) {
        m_waiting.reset();  // the latest title is the one already heard
        return {};
    }
    // With nothing spoken yet, at start or after reset, the first title is spoken at once.
    if (m_lastSpoken && m_clock() - *m_lastSpoken < kMinGap) {
        m_waiting = std::move(title);
        return {};
    }
    return speakNow(std::move(title));
}

std::optional<std::chrono::milliseconds> StreamTitleAnnouncer::waitFor() const {
    if (!m_waiting || !m_lastSpoken) return std::nullopt;
    // Rounded up, so a timer armed for this many milliseconds never fires just before the gap
    // ends; 1.2 ms left gives 2 ms, and a passed deadline gives 0.
    const auto left = *m_lastSpoken + kMinGap - m_clock();
    return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(left));
}

std::string StreamTitleAnnouncer::due() {
    // The gap is checked again, so a timer that fires early returns "" and keeps the title
    // waiting.
    if (!m_waiting || (m_lastSpoken && m_clock() - *m_lastSpoken < kMinGap)) return {};
    std::string title = std::move(*m_waiting);
    m_waiting.reset();
    return speakNow(std::move(title));
}

void StreamTitleAnnouncer::reset() {
    m_lastSpoken.reset();
    m_lastTitle.clear();
    m_waiting.reset();
}

std::string StreamTitleAnnouncer::speakNow(std::string title) {
    m_lastSpoken = m_clock();
    m_lastTitle = title;
    return title;
}

}  // namespace lirevo

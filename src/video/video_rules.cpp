/*
 * Keeps the video rules that need no player: a fixed cycle of aspect overrides, a small stage
 * machine that turns the player's file events into at most one load report and one end report per
 * load, and a number formatter that ignores the locale. FileEventTracker expects the player's
 * order: fileStarted, then fileLoaded, then fileEnded or eofReached. Each report carries the count
 * of starts seen so far.
 */
#include "video/video_rules.h"

#include <array>
#include <charconv>
#include <cmath>

namespace lirevo::video {

namespace {

constexpr std::array<Aspect, kAspectCount> kAspects = {{
    {"-1", "Auto"},
    {"4:3", "4:3"},
    {"16:9", "16:9"},
    {"16:10", "16:10"},
    {"2.35:1", "2.35:1"},
}};

}  // namespace

// An index outside the table restarts the cycle at 0 instead of wrapping: 4 gives (4+1)%5 = 0, and
// 7 or -1 also give 0.
int nextAspectIndex(int index) {
    if (index < 0 || index >= kAspectCount) return 0;
    return (index + 1) % kAspectCount;
}

const Aspect& aspectAt(int index) {
    if (index < 0 || index >= kAspectCount) index = 0;
    return kAspects[static_cast<std::size_t>(index)];
}

void FileEventTracker::fileStarted() {
    ++m_started;
    m_stage = Stage::Starting;
}

std::optional<VideoEvent> FileEventTracker::fileLoaded() {
    if (m_stage != Stage::Starting) return std::nullopt;
    m_stage = Stage::Playing;
    return VideoEvent{VideoEvent::Kind::Loaded, m_started, {}};
}

std::optional<VideoEvent> FileEventTracker::fileEnded(EndReason reason, const std::string& detail) {
    const Stage stage = m_stage;
    // An end with no start, or a second end for the same file (for example after eofReached
    // already reported), gives nothing.
    if (stage == Stage::None || stage == Stage::Done) return std::nullopt;
    m_stage = Stage::Done;
    // A file that ends before it was loaded could not be opened, whatever reason the player gives,
    // unless the player was told to stop it.
    if (stage == Stage::Starting) {
        if (reason == EndReason::Stop || reason == EndReason::Quit) return std::nullopt;
        return VideoEvent{VideoEvent::Kind::LoadFailed, m_started, detail};
    }
    if (reason == EndReason::Eof) return VideoEvent{VideoEvent::Kind::Ended, m_started, {}};
    if (reason == EndReason::Error) return VideoEvent{VideoEvent::Kind::Ended, m_started, detail};
    return std::nullopt;
}

// The Done stage set here silences the player's later end event for the same file.
std::optional<VideoEvent> FileEventTracker::eofReached(bool reached) {
    if (!reached || m_stage != Stage::Playing) return std::nullopt;
    m_stage = Stage::Done;
    return VideoEvent{VideoEvent::Kind::Ended, m_started, {}};
}

// Fixed notation with three decimals, so 5 gives "5.000"; NaN and infinities become "0.000".
std::string formatNumber(double value) {
    if (!std::isfinite(value)) value = 0.0;
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    return std::string(text, result.ptr);
}

}  // namespace lirevo::video

#pragma once
// The video engine's rules that need no player: the aspect ratios in their cycle, which of the
// player's file events become a report, and numbers written for the player.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "video/video_player.h"

namespace lirevo::video {

struct Aspect {
    std::string_view value;  // the player's video-aspect-override ("-1": the file's own)
    std::string_view name;   // what is said
};
inline constexpr int kAspectCount = 5;
// The aspect after index (wrapping), and its index.
int nextAspectIndex(int index);
const Aspect& aspectAt(int index);

// The player reports a file's end twice (the end-of-file event, and eof-reached when the file is kept
// open at its end) and a file that cannot be opened as an end with an error after its start. The
// tracker turns those into at most one report per file: Loaded or LoadFailed, then one Ended.
// Thread: the engine's event thread only.
class FileEventTracker {
  public:
    enum class EndReason { Eof, Stop, Quit, Error, Redirect, Other };

    // A file starts (after each load); returns the number of the load it belongs to.
    void fileStarted();
    std::optional<VideoEvent> fileLoaded();
    std::optional<VideoEvent> fileEnded(EndReason reason, const std::string& detail);
    std::optional<VideoEvent> eofReached(bool reached);
    int started() const { return m_started; }

  private:
    enum class Stage { None, Starting, Playing, Done };
    Stage m_stage = Stage::None;
    int m_started = 0;
};

// A number as the player reads it, whatever the locale ("5.0", never "5,0").
std::string formatNumber(double value);

}  // namespace lirevo::video

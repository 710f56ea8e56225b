#pragma once
// What the status bar and the window title say: pure functions over a snapshot the window takes of
// the engine, the playlist and (later) the video engine and the recorder. The window refreshes the
// status bar four times a second and after every change; a screen reader reads it on demand.

#include <array>
#include <optional>
#include <string>

namespace lirevo {

// Seconds as the status bar writes them: cut to whole seconds (negative: 0), "m:ss" below an hour,
// else "h:mm:ss".
std::string formatStatusTime(double seconds);

enum class OutputState { None, Stopped, Playing, Stalled, Paused };

struct StatusFacts {
    // Video playback, when a video is open.
    bool video = false;
    double videoPosition = 0.0;
    double videoDuration = 0.0;  // 0 or less: unknown
    bool videoPlaying = false;
    bool videoPaused = false;
    bool videoShown = false;

    // Audio: the output stream's state and the tempo processor's position and length (source seconds).
    OutputState output = OutputState::None;
    double position = 0.0;
    double length = 0.0;  // 0 or less: unknown (live streams)
    int bitrateKbps = 0;
    bool variableBitrate = false;
    bool recording = false;

    float volume = 1.0f;  // 0 .. 4
};

// The three parts: position and length, volume, state line.
std::array<std::string, 3> statusParts(const StatusFacts& facts);

struct TitleFacts {
    bool showTitle = true;  // [Playback] ShowTitleInWindow
    bool video = false;
    std::string videoTitle;                  // the video's media title; may be empty
    std::optional<std::string> currentItem;  // the playlist's current item; nullopt: index not valid
    std::string nowPlaying;                  // what key 1 speaks
};

std::string windowTitle(const TitleFacts& facts);

}  // namespace lirevo

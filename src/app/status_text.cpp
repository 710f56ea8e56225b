/*
 * Builds the status bar's three strings and the window title from plain snapshots, with no toolkit
 * or engine calls. statusParts reads the video facts instead of the audio ones whenever a video is
 * open. It writes the time part with formatStatusTime, joins the state words with appendPart and
 * rounds the volume to a whole percent. windowTitle falls back from the media's own text to the
 * current item's file name.
 */
#include "app/status_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/text.h"
#include "settings/localization.h"

namespace lirevo {

namespace {

// Puts the separator only between non-empty parts, so an empty part adds nothing and a line that
// was empty (the Stalled state) starts with the bitrate alone, as in "320 kbps".
void appendPart(std::string& line, const std::string& part) {
    if (part.empty()) return;
    if (!line.empty()) line += " | ";
    line += part;
}

}  // namespace

std::string formatStatusTime(double seconds) {
    if (!(seconds > 0.0)) seconds = 0.0;  // negative and NaN count as 0
    // The cap keeps an infinite or huge value inside long long before the cast, and the cast cuts
    // fractions, so 59.9 becomes 59.
    const long long whole = static_cast<long long>(std::min(seconds, 1e12));
    char text[48];
    if (whole < 3600) {
        // For example, 3599.5 gives "59:59", and 3725 gives 1 hour, 2 minutes and 5 seconds,
        // "1:02:05".
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    }
    return text;
}

std::array<std::string, 3> statusParts(const StatusFacts& facts) {
    // The dashes stay whenever no length is known, so a live stream keeps them even while it
    // plays.
    std::string time = "--:-- / --:--";
    std::string state;
    if (facts.video) {
        if (facts.videoDuration > 0.0)
            time = formatStatusTime(facts.videoPosition) + " / " + formatStatusTime(facts.videoDuration);
        state = Translate(facts.videoPlaying ? "Playing" : facts.videoPaused ? "Paused" : "Stopped");
        if (facts.videoShown) appendPart(state, Translate("Video"));
    } else {
        // With no output stream the time stays dashed even when a length is known.
        if (facts.output != OutputState::None && facts.length > 0.0)
            time = formatStatusTime(facts.position) + " / " + formatStatusTime(facts.length);
        switch (facts.output) {
            case OutputState::None:
            case OutputState::Stopped:
                state = Translate("Stopped");
                break;
            case OutputState::Playing:
                state = Translate("Playing");
                break;
            case OutputState::Paused:
                state = Translate("Paused");
                break;
            case OutputState::Stalled:
                break;  // buffering: no state word
        }
        if (facts.bitrateKbps > 0) {
            char rate[40];
            std::snprintf(rate, sizeof rate, facts.variableBitrate ? "~%d kbps VBR" : "%d kbps",
                          facts.bitrateKbps);
            appendPart(state, rate);
        }
    }
    // Applied after either branch, so "REC" ends the state line for video and audio alike.
    if (facts.recording) appendPart(state, Translate("REC"));

    char volume[64];
    // Adds 0.5 before the cast to round to the nearest percent: a volume of 0.126 gives 13.1,
    // written "Vol: 13%".
    std::snprintf(volume, sizeof volume, "%s: %d%%", Translate("Vol").c_str(),
                  static_cast<int>(facts.volume * 100.0f + 0.5f));
    return {time, volume, state};
}

std::string windowTitle(const TitleFacts& facts) {
    std::string title = "Lirevo";
    if (!facts.showTitle) return title;
    if (facts.video) {
        std::string text = facts.videoTitle;
        if (text.empty() && facts.currentItem) text = fileNameOf(*facts.currentItem);
        if (!text.empty()) title += " - " + text;
        return title;
    }
    // Without a valid playlist item, audio shows the program name alone.
    if (!facts.currentItem) return title;
    std::string text = facts.nowPlaying;
    // The engine's placeholder texts count as no text, so the file name is shown in their place.
    if (text.empty() || text == Translate("No title") || text == Translate("Nothing playing"))
        text = fileNameOf(*facts.currentItem);
    return title + " - " + text;
}

}  // namespace lirevo

#include "app/status_text.h"

#include <gtest/gtest.h>

#include <limits>

#include "settings/localization.h"

namespace lirevo {
namespace {

TEST(StatusText, TimesAreCutToWholeSecondsWithHoursFromAnHour) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{0.0, "0:00"},       {-5.0, "0:00"},
                 {59.9, "0:59"},      {61.0, "1:01"},
                 {3599.99, "59:59"},  {3600.0, "1:00:00"},
                 {3725.0, "1:02:05"}, {std::numeric_limits<double>::quiet_NaN(), "0:00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(formatStatusTime(c.seconds), c.text);
    }
}

TEST(StatusText, PartsForTheUsualStates) {
    setLanguage("en");
    StatusFacts nothing;
    EXPECT_EQ(statusParts(nothing), (std::array<std::string, 3>{"--:-- / --:--", "Vol: 100%", "Stopped"}));

    StatusFacts file;
    file.output = OutputState::Playing;
    file.position = 59.9;
    file.length = 3725.0;
    file.bitrateKbps = 128;
    file.volume = 0.555f;
    EXPECT_EQ(statusParts(file),
              (std::array<std::string, 3>{"0:59 / 1:02:05", "Vol: 56%", "Playing | 128 kbps"}));

    // A live stream has no length; buffering has no state word, so the bitrate stands alone.
    StatusFacts live;
    live.output = OutputState::Stalled;
    live.position = 12.0;
    live.bitrateKbps = 64;
    live.variableBitrate = true;
    live.recording = true;
    EXPECT_EQ(statusParts(live),
              (std::array<std::string, 3>{"--:-- / --:--", "Vol: 100%", "~64 kbps VBR | REC"}));

    StatusFacts video;
    video.video = true;
    video.videoPaused = true;
    video.videoShown = true;
    video.videoPosition = 5;
    video.videoDuration = 90;
    video.output = OutputState::Playing;  // ignored while a video plays
    EXPECT_EQ(statusParts(video)[0], "0:05 / 1:30");
    EXPECT_EQ(statusParts(video)[2], "Paused | Video");
}

TEST(StatusText, WindowTitleRule) {
    setLanguage("en");
    struct Case {
        const char* name;
        TitleFacts facts;
        const char* title;
    } cases[] = {
        {"title shown", {true, false, "", std::string("/music/a.mp3"), "Song"}, "Lirevo - Song"},
        {"setting off", {false, false, "", std::string("/music/a.mp3"), "Song"}, "Lirevo"},
        {"no current item", {true, false, "", std::nullopt, "Song"}, "Lirevo"},
        {"no title tag", {true, false, "", std::string("/music/a b.ogg"), "No title"}, "Lirevo - a b.ogg"},
        {"nothing playing",
         {true, false, "", std::string("/music/a.ogg"), "Nothing playing"},
         "Lirevo - a.ogg"},
        {"empty text", {true, false, "", std::string("/music/a.ogg"), ""}, "Lirevo - a.ogg"},
        {"video title", {true, true, "Clip", std::string("/v/c.mp4"), ""}, "Lirevo - Clip"},
        {"video file name", {true, true, "", std::string("/v/c.mp4"), ""}, "Lirevo - c.mp4"},
        {"video, no item", {true, true, "", std::nullopt, ""}, "Lirevo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windowTitle(c.facts), c.title);
    }
}

TEST(StatusText, FrenchInterfaceFallsBackToTheFileNameToo) {
    setLanguage("fr");
    const TitleFacts facts{true, false, "", std::string("/music/a.ogg"), Translate("No title")};
    EXPECT_EQ(windowTitle(facts), "Lirevo - a.ogg");
    setLanguage("en");
}

}  // namespace
}  // namespace lirevo

// The engine hands videos to the video engine and, while one is current, forwards the transport to
// it; the video engine's reports of an earlier file are dropped.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio_engine.h"
#include "settings/app_settings.h"

namespace lirevo {
namespace {

// Records each call as text so tests can compare order. available, created and accepts choose
// which step refuses, and currentLoad counts successful loads, which match the ids in video
// events. Position and duration are fixed at 65 s and 125 s.
struct FakeVideo : VideoPlayer {
    bool available = true;
    bool created = true;
    bool accepts = true;
    int loads = 0;
    std::vector<std::string> calls;
    double volume = -1;
    bool muted = false;
    bool paused = false;

    bool isAvailable() override { return available; }
    // The detail is what the engine should log when the library is absent.
    std::string loadFailureDetail() const override { return available ? "" : "libmpv.so.2 not found"; }
    bool ensurePlayer(std::int64_t window) override {
        calls.push_back("window " + std::to_string(window));
        return created;
    }
    // A refused load is still recorded but does not count as a load.
    bool load(const std::string& path, bool pause) override {
        calls.push_back("load " + path + (pause ? " paused" : ""));
        if (!accepts) return false;
        ++loads;
        return true;
    }
    int currentLoad() const override { return loads; }
    void stop() override { calls.push_back("stop"); }
    void setPaused(bool p) override {
        paused = p;
        calls.push_back(p ? "pause" : "resume");
    }
    void togglePause() override { setPaused(!paused); }
    void seekRelative(double s) override {
        calls.push_back("seek relative " + std::to_string(static_cast<int>(s)));
    }
    void seekAbsolute(double s) override {
        calls.push_back("seek absolute " + std::to_string(static_cast<int>(s)));
    }
    void setVolume(double factor) override { volume = factor; }
    void setMute(bool m) override { muted = m; }
    void setVideoTrackEnabled(bool) override {}
    double position() const override { return 65.0; }
    double duration() const override { return 125.0; }
    bool isPaused() const override { return paused; }
    bool isPlaying() const override { return !paused; }
    std::string mediaTitle() override { return {}; }
    TrackReport nextSubtitle() override { return {}; }
    TrackReport nextAudioTrack() override { return {}; }
    bool subtitlesOff() override { return true; }
    bool addSubtitleFile(const std::string&) override { return true; }
    std::string nextAspect() override { return "Auto"; }
    std::string screenshot() override { return {}; }
    void shutdown() override {}
};

// Collects boxes, speech, log lines, event kinds and end parameters. showVideoHost counts its
// calls and returns window id 4242, which ensurePlayer should receive.
struct Host : EngineHost {
    std::vector<std::string> boxes, spoken, log;
    std::vector<EngineEvent::Kind> events;
    std::vector<long> endParams;
    int shown = 0, hidden = 0;
    void showMessage(const std::string& text, const std::string&, Box) override { boxes.push_back(text); }
    void speak(const std::string& text) override { spoken.push_back(text); }
    void handleEvent(const EngineEvent& event) override {
        events.push_back(event.kind);
        if (event.kind == EngineEvent::Kind::Ended) endParams.push_back(event.endParam);
    }
    void logLine(const std::string& category, const std::string& message) override {
        log.push_back(category + ": " + message);
    }
    std::int64_t showVideoHost() override {
        ++shown;
        return 4242;
    }
    void hideVideoHost() override { ++hidden; }
};

class VideoForwarding : public ::testing::Test {
  protected:
    AppSettings settings_;
    Host host_;
    FakeVideo video_;
    // Declared after settings_, host_ and video_, so those are constructed before the engine and
    // destroyed after it.
    AudioEngine engine_{host_, settings_};
    void SetUp() override { engine_.setVideoPlayer(&video_); }
};

TEST_F(VideoForwarding, TheTransportFollowsTheVideo) {
    // Volume and mute set before the video opens are passed to the player on load.
    engine_.setVolume(0.5f, Announce::No);
    engine_.toggleMute();
    ASSERT_TRUE(engine_.openFile("/films/clip.MKV"));
    // Mode 2 marks a video as current.
    EXPECT_EQ(engine_.state().mode, 2);
    EXPECT_TRUE(engine_.state().videoShown);
    EXPECT_EQ(host_.shown, 1);
    EXPECT_EQ(video_.calls, (std::vector<std::string>{"window 4242", "load /films/clip.MKV"}));
    EXPECT_FLOAT_EQ(video_.volume, 0.5);
    EXPECT_TRUE(video_.muted);

    video_.calls.clear();
    engine_.pause();
    engine_.play();
    engine_.seekBy(-5);
    // A seek to -3 reaches the player as an absolute seek to 0, and 2.0 is capped at 1.0 without
    // amplification.
    engine_.seekTo(-3);
    engine_.setVolume(2.0f, Announce::No);  // no amplification: 1 at most
    EXPECT_EQ(video_.calls,
              (std::vector<std::string>{"pause", "resume", "seek relative -5", "seek absolute 0"}));
    EXPECT_FLOAT_EQ(video_.volume, 1.0);
    EXPECT_DOUBLE_EQ(engine_.currentPosition(), 65.0);
    host_.spoken.clear();
    engine_.speakElapsed();
    engine_.speakRemaining();
    engine_.speakTotal();
    // Position 65 and duration 125 give elapsed 1:05, remaining 60 s as 1:00, and total 2:05.
    EXPECT_EQ(host_.spoken, (std::vector<std::string>{"1:05", "1:00", "2:05"}));

    // Stop leaves the video; play opens it again.
    video_.calls.clear();
    engine_.stop();
    EXPECT_EQ(engine_.state().mode, 0);
    EXPECT_EQ(host_.hidden, 1);
    // Play after stop reloads the same path: the player is stopped, then the window is prepared
    // again before the load.
    engine_.play();
    EXPECT_EQ(engine_.state().mode, 2);
    EXPECT_EQ(video_.calls, (std::vector<std::string>{"stop", "window 4242", "load /films/clip.MKV"}));
}

TEST_F(VideoForwarding, OnlyTheCurrentFilesReportsCount) {
    // A second argument of true loads a.mkv playing, and false loads b.mkv paused. a is load 1 and
    // b is load 2.
    ASSERT_TRUE(engine_.openVideo("/films/a.mkv", true));
    ASSERT_TRUE(engine_.openVideo("/films/b.mkv", false));
    EXPECT_EQ(video_.calls.back(), "load /films/b.mkv paused");
    host_.events.clear();

    engine_.videoEvent({VideoEvent::Kind::Ended, 1, {}});  // a's end, after b was asked for
    // Nothing reaches the host for load 1 once load 2 is current.
    EXPECT_TRUE(host_.events.empty());
    engine_.videoEvent({VideoEvent::Kind::Loaded, 2, {}});
    settings_.playback.autoAdvance = false;
    // With auto-advance off, the end parameter is 1, as on the audio path.
    engine_.videoEvent({VideoEvent::Kind::Ended, 2, {}});
    EXPECT_EQ(host_.events,
              (std::vector<EngineEvent::Kind>{EngineEvent::Kind::VideoLoaded, EngineEvent::Kind::Ended}));
    EXPECT_EQ(host_.endParams, (std::vector<long>{1}));
}

TEST_F(VideoForwarding, AFileThatCannotOpenIsSaidAndLeft) {
    ASSERT_TRUE(engine_.openVideo("/films/broken.mkv", true));
    host_.events.clear();
    // The failure is spoken, reported as VideoFailed, and logged with path and reason. The video
    // host is hidden and mode returns to 0.
    engine_.videoEvent({VideoEvent::Kind::LoadFailed, 1, "unrecognized file format"});
    EXPECT_EQ(host_.spoken, (std::vector<std::string>{"Failed to load video"}));
    EXPECT_EQ(host_.events, (std::vector<EngineEvent::Kind>{EngineEvent::Kind::VideoFailed}));
    EXPECT_EQ(engine_.state().mode, 0);
    EXPECT_FALSE(engine_.state().videoShown);
    EXPECT_EQ(host_.hidden, 1);
    EXPECT_EQ(
        host_.log,
        (std::vector<std::string>{"MPV: video load failed: /films/broken.mkv: unrecognized file format"}));
    // Its late end changes nothing.
    engine_.videoEvent({VideoEvent::Kind::Ended, 1, {}});
    // Only the VideoFailed event remains: load 1 stops counting once it has failed.
    EXPECT_EQ(host_.events.size(), 1u);
}

TEST_F(VideoForwarding, RefusalsBeforeAnythingPlays) {
    struct Case {
        const char* what;
        bool available, created, accepts;
        std::vector<std::string> boxes, spoken;
    } cases[] = {
        {"no library",
         false,
         true,
         true,
         {"Cannot play video file:\nclip.mkv\n\nThe video playback engine could not be loaded. Please "
          "reinstall Lirevo."},
         {}},
        {"no player", true, false, true, {}, {"Failed to initialize video engine"}},
        {"load refused at once", true, true, false, {}, {"Failed to load video"}},
    };
    // The engine is reused across rows, so each row also shows that the previous refusal left mode
    // 0 and no video shown.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host_.boxes.clear();
        host_.spoken.clear();
        video_.available = c.available;
        video_.created = c.created;
        video_.accepts = c.accepts;
        // A missing library gives a box. A player that cannot be created, or a load refused at
        // once, gives speech instead.
        EXPECT_FALSE(engine_.openFile("/films/clip.mkv"));
        EXPECT_EQ(host_.boxes, c.boxes);
        EXPECT_EQ(host_.spoken, c.spoken);
        EXPECT_EQ(engine_.state().mode, 0);
        EXPECT_FALSE(engine_.state().videoShown);
    }
    // The no-library row logs the library's detail first.
    EXPECT_EQ(host_.log.front(), "MPV: video load failure detail: libmpv.so.2 not found");
}

}  // namespace
}  // namespace lirevo

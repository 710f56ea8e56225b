// The engine driving the real audio layer (SDL's dummy driver) with a fake window.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../audio/audio_fixtures.h"
#include "../audio/icy_test_server.h"
#include "../audio/wav_writer.h"
#include "engine/audio_engine.h"
#include "settings/app_settings.h"

namespace lirevo {
namespace {

namespace fs = std::filesystem;

// The end of a stream comes back as the Next command would carry it.
constexpr int kNextCommand = 204;

// Stands in for the window. It keeps every message box and spoken line, counts open announcements,
// and records the tag source each successful open reports. It turns each end of stream into the
// pair the Next command would carry. items is what playlistCount reports; with 2, the engine skips
// unplayable files without a box.
struct FakeHost : EngineHost {
    std::vector<std::string> boxes;
    std::vector<std::string> spoken;
    std::vector<std::pair<int, long>> commands;
    int items = 1;
    int opensStarted = 0;
    std::vector<audio::Handle> chapterLoads;
    void handleEvent(const EngineEvent& event) override {
        switch (event.kind) {
            case EngineEvent::Kind::OpenStarting:
                ++opensStarted;
                break;
            case EngineEvent::Kind::Opened:
                chapterLoads.push_back(event.tagSource);
                break;
            case EngineEvent::Kind::Ended:
                // The end parameter travels as the second half of the pair, so tests can check how
                // the engine chose to advance.
                commands.emplace_back(kNextCommand, event.endParam);
                break;
            default:
                break;
        }
    }
    void showMessage(const std::string& text, const std::string&, Box) override { boxes.push_back(text); }
    void speak(const std::string& text) override { spoken.push_back(text); }
    int playlistCount() const override { return items; }
};

// A 16-bit stereo WAV of a sine tone.
void writeWav(const fs::path& path, double seconds, double freq) {
    const int rate = 44100;
    // 0.2 s gives 8820 frames, which is 17640 interleaved samples. Both channels carry the same
    // tone at 12000 of 32767 full scale, about a third.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] =
            static_cast<float>(12000.0 / 32767.0 * std::sin(2 * M_PI * freq * static_cast<double>(i) / rate));
    writeWav16(path.string(), rate, 2, samples);
}

class EngineTest : public ::testing::Test {
  protected:
    // SDL_AUDIODRIVER is set before the engine starts, so the audio layer opens the dummy driver
    // and needs no sound hardware.
    void SetUp() override {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The process id keeps parallel test runs from sharing or deleting each other's files.
        dir_ = fs::temp_directory_path() / ("lirevo-engine-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        short_ = dir_ / "short.wav";
        long_ = dir_ / "long.wav";
        writeWav(short_, 0.2, 440);
        writeWav(long_, 4.0, 440);
        // 4000 bytes of text under an audio extension: a file that exists but decodes as nothing.
        std::ofstream(dir_ / "text.mp3") << std::string(4000, 'x');
        // Syncs are queued here and run when the test says, as the window's event loop would.
        audio::setSyncDispatcher([this](std::function<void()> fn) {
            std::lock_guard<std::mutex> guard(lock_);
            queued_.push_back(std::move(fn));
        });
        // The dispatcher is in place before the engine exists, so every sync from the start lands
        // in queued_.
        engine_ = std::make_unique<AudioEngine>(host_, settings_);
        ASSERT_TRUE(engine_->initialize());
    }
    void TearDown() override {
        // The engine goes first, while the dispatcher still reaches this fixture's queue. The
        // dispatcher is then cleared before lock_ and queued_, which its lambda captures, are
        // destroyed.
        engine_.reset();
        audio::setSyncDispatcher({});
        fs::remove_all(dir_);
    }
    // Takes the whole queue under the lock and runs it outside the lock, so a callback that queues
    // more can neither deadlock nor run in this pass. Returns how many callbacks ran.
    int runQueued() {
        std::deque<std::function<void()>> fns;
        {
            std::lock_guard<std::mutex> guard(lock_);
            fns.swap(queued_);
        }
        for (auto& fn : fns) fn();
        return static_cast<int>(fns.size());
    }
    // Polls every 10 ms and returns true as soon as anything is queued, without running it.
    // Returns false once the timeout passes.
    bool waitForQueued(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (!queued_.empty()) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    FakeHost host_;
    AppSettings settings_;
    std::unique_ptr<AudioEngine> engine_;
    fs::path dir_, short_, long_;
    std::mutex lock_;
    std::deque<std::function<void()>> queued_;
};

TEST_F(EngineTest, TheEndOfAStreamAsksForTheNextTrack) {
    // The 0.2 s file ends well inside the 3 s wait. Running the queued sync delivers the end,
    // whose parameter 1 means load only.
    settings_.playback.autoAdvance = false;
    ASSERT_TRUE(engine_->openFile(short_.string()));
    ASSERT_TRUE(waitForQueued(std::chrono::seconds(3)));
    runQueued();
    ASSERT_EQ(host_.commands.size(), 1u);
    EXPECT_EQ(host_.commands[0], std::make_pair(204, 1L)) << "auto-advance off and repeat off: load only";
}

TEST_F(EngineTest, AnEndQueuedBeforeAnotherOpenDoesNotSkipTheNewFile) {
    ASSERT_TRUE(engine_->openFile(short_.string()));
    ASSERT_TRUE(waitForQueued(std::chrono::seconds(3)));
    // The first file's end is already queued when the second open happens. Running it afterwards
    // must not advance past the long file, which keeps playing.
    ASSERT_TRUE(engine_->openFile(long_.string()));  // the user opens another file first
    runQueued();
    EXPECT_TRUE(host_.commands.empty());
    EXPECT_EQ(engine_->outputActivity(), audio::Activity::Playing);
}

TEST_F(EngineTest, AFailedOpenLeavesNothingPointingAtTheOldStreams) {
    ASSERT_TRUE(engine_->openFile(long_.string()));
    // The tag source is nonzero first, so the zero checks below show that the failed open cleared
    // it.
    EXPECT_NE(engine_->state().tagSource, 0u);
    EXPECT_FALSE(engine_->openFile((dir_ / "text.mp3").string()));
    const PlaybackState& s = engine_->state();
    EXPECT_EQ(s.outputStream, 0u);
    EXPECT_EQ(s.decodeStream, 0u);
    EXPECT_EQ(s.tagSource, 0u);
    EXPECT_EQ(s.bitrate, 0);
    EXPECT_EQ(s.mode, 0);
    EXPECT_FALSE(s.loading);
    ASSERT_EQ(host_.boxes.size(), 1u);
    EXPECT_EQ(host_.boxes[0], "Cannot play file:\ntext.mp3\n\nUnsupported file format.");
    // Nothing to act on now: the transport does nothing rather than touching freed handles.
    engine_->seekBy(5);
    engine_->pause();
    engine_->speakElapsed();
    // Nothing spoken confirms that speakElapsed found no stream to read a position from.
    EXPECT_TRUE(host_.spoken.empty());
}

TEST_F(EngineTest, OpenFailuresAndTheirMessages) {
    // Each row sets the playlist length before opening, because a longer list turns a failure from
    // a box into a silent skip.
    struct Case {
        const char* what;
        std::string path;
        int items;
        std::vector<std::string> boxes;
    } cases[] = {
        {"missing file",
         (dir_ / "missing.ogg").string(),
         1,
         {"Cannot play file:\nmissing.ogg\n\nCould not open the file."}},
        {"a longer playlist skips silently", (dir_ / "text.mp3").string(), 2, {}},
        {"video without a video engine",
         (dir_ / "film.MKV").string(),
         1,
         {"Cannot play video file:\nfilm.MKV\n\nThe video playback engine could not be loaded. Please "
          "reinstall Lirevo."}},
        {"ftp", "ftp://example.com/a.mp3", 1, {"Only http:// and https:// URLs are supported."}},
    };
    // film.MKV does not exist, and no video player is given to this engine. The upper-case video
    // extension alone brings the video engine's message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host_.boxes.clear();
        host_.items = c.items;
        EXPECT_FALSE(engine_->openFile(c.path));
        EXPECT_EQ(host_.boxes, c.boxes);
    }
}

TEST_F(EngineTest, TheChosenProcessorWrapsFilesAndSoundTouchTakesOverWhenItCannot) {
    // Algorithm 2 is honoured for a local file, and the engine keeps its own handle to the
    // decoding stream alongside the processor.
    settings_.advanced.tempoAlgorithm = 2;
    ASSERT_TRUE(engine_->openFile(long_.string()));
    ASSERT_NE(engine_->processor(), nullptr);
    EXPECT_EQ(engine_->processor()->algorithm(), 2);
    EXPECT_NE(engine_->state().decodeStream, 0u) << "the engine keeps the decoding stream";

    // A stretcher that cannot wrap this file: playback still starts, with SoundTouch.
    engine_->processors().setFactory(
        [](int type) -> std::unique_ptr<TempoProcessor> { return type == 0 ? makeProcessor(0) : nullptr; });
    // The factory now yields nothing for type 2, so the open falls back to type 0. The reported
    // length still matches the 4 s file.
    ASSERT_TRUE(engine_->openFile(long_.string()));
    EXPECT_EQ(engine_->processor()->algorithm(), 0);
    EXPECT_EQ(engine_->state().decodeStream, 0u) << "the tempo stream owns the decoding stream";
    EXPECT_NEAR(engine_->processor()->length(), 4.0, 0.01);
    EXPECT_EQ(engine_->outputActivity(), audio::Activity::Playing);
}

TEST_F(EngineTest, InternetStreamsAlwaysUseSoundTouch) {
    settings_.advanced.tempoAlgorithm = 2;
    // The long WAV's bytes, served by a local test server, make a stream with a fixed body over
    // HTTP.
    std::string body;
    {
        std::ifstream in(long_, std::ios::binary);
        body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    audio::test::IcyTestServer server;
    audio::test::IcyRoute route;
    route.contentType = "audio/wav";
    route.body = body;
    server.addRoute("/tone.wav", route);
    // On failure, the first box, if any, is printed to show why.
    ASSERT_TRUE(engine_->openUrl(server.url("/tone.wav"), true))
        << (host_.boxes.empty() ? "" : host_.boxes[0]);
    ASSERT_NE(engine_->processor(), nullptr);
    // The URL gets processor 0 even though the settings ask for algorithm 2, and isLive stays
    // false for this fixed-length body.
    EXPECT_EQ(engine_->processor()->algorithm(), 0);
    EXPECT_FALSE(engine_->state().isLive);
}

TEST_F(EngineTest, LegacyVolumeStaysSilentWhileMuted) {
    settings_.advanced.legacyVolume = true;
    ASSERT_TRUE(engine_->openFile(long_.string()));
    // Mute comes before the change. The new level is still announced, but the stream attribute
    // stays 0 until unmute, when 0.5 shows up as 0.25.
    engine_->toggleMute();
    engine_->setVolume(0.5f);
    float value = -1;
    // With legacy volume on, the level is read back from the output stream's volume attribute.
    ASSERT_TRUE(audio::channelGetAttribute(engine_->state().outputStream, audio::Attribute::Volume, value));
    EXPECT_EQ(value, 0.0f);
    engine_->toggleMute();
    ASSERT_TRUE(audio::channelGetAttribute(engine_->state().outputStream, audio::Attribute::Volume, value));
    EXPECT_FLOAT_EQ(value, 0.25f);
    EXPECT_EQ(host_.spoken, (std::vector<std::string>{"Muted", "Volume 50%", "Unmuted"}));
}

// The loudest sample of each block the mixing thread hands on after the volume stage.
struct LevelProbe {
    // The peak is atomic because the mixing thread updates it while the test thread reads and
    // resets it.
    std::atomic<float> peak{0.0f};
    static void measure(audio::Handle, audio::Handle, float* buffer, std::size_t frames, int channels,
                        void* user) {
        auto* self = static_cast<LevelProbe*>(user);
        // Starting from the stored peak makes the value the loudest sample since the last reset,
        // taken over every interleaved sample of each block.
        float loudest = self->peak.load();
        for (std::size_t i = 0; i < frames * static_cast<std::size_t>(channels); ++i)
            loudest = std::max(loudest, std::fabs(buffer[i]));
        self->peak.store(loudest);
    }
};

// Switching the legacy volume while a tone plays hands the gain between the volume stage and the
// stream's volume attribute: what is heard (samples after the stage x the attribute) stays the same.
TEST_F(EngineTest, TheLegacyVolumeSwitchKeepsTheLevelHeard) {
    ASSERT_TRUE(engine_->openFile(long_.string()));
    engine_->setVolume(0.5f, Announce::No);
    const audio::Handle output = engine_->state().outputStream;
    LevelProbe probe;
    // Runs after the volume stage (a lower priority runs later).
    const audio::Handle dsp = audio::channelSetDSP(output, &LevelProbe::measure, &probe, -2000000);
    ASSERT_NE(dsp, 0u);
    // Waits 150 ms so blocks mixed under the old setting pass, resets the peak, then samples for
    // 400 ms. The peak is scaled by the attribute, so the product is the same wherever the gain
    // sits.
    const auto heard = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // blocks mixed before the switch
        probe.peak.store(0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        float attribute = -1;
        EXPECT_TRUE(audio::channelGetAttribute(output, audio::Attribute::Volume, attribute));
        return probe.peak.load() * attribute;
    };
    const float before = heard();
    // A floor on the first reading, so a silent stream cannot pass the 5% comparisons with zeros.
    ASSERT_GT(before, 0.05f);
    engine_->setLegacyVolume(true);
    EXPECT_TRUE(settings_.advanced.legacyVolume);
    const float legacy = heard();
    engine_->setLegacyVolume(false);
    const float after = heard();
    EXPECT_NEAR(legacy, before, before * 0.05f);
    EXPECT_NEAR(after, before, before * 0.05f);
    // The DSP is removed before probe, a local, goes out of scope.
    audio::channelRemoveDSP(output, dsp);
}

TEST_F(EngineTest, VolumeLimitsAndRewindOnPause) {
    ASSERT_TRUE(engine_->openFile(long_.string()));
    // Without allowAmplify, 3.0 is clamped to 1.0; with it, 9.0 is clamped to 4.0.
    engine_->setVolume(3.0f);
    EXPECT_EQ(engine_->volume(), 1.0f) << "no amplification unless allowed";
    settings_.playback.allowAmplify = true;
    engine_->setVolume(9.0f);
    EXPECT_EQ(engine_->volume(), 4.0f);

    // Pausing rewinds by 2000 ms. From 1.5 s that would be -0.5 s, which is held at 0; from 3.0 s
    // it lands at 1.0 s.
    settings_.playback.rewindOnPauseMs = 2000;
    engine_->seekTo(1.5);
    engine_->pause();
    EXPECT_NEAR(engine_->currentPosition(), 0.0, 0.05) << "1.5 s minus 2 s is clamped to the start";
    engine_->play();
    engine_->seekTo(3.0);
    engine_->pause();
    EXPECT_NEAR(engine_->currentPosition(), 1.0, 0.1);
}

TEST_F(EngineTest, ADeviceSwitchReopensWhatTheEngineHadAtItsPlaceAndState) {
    // The dummy driver has one device. Paused stays paused, playing keeps playing, both at their place,
    // and what comes back is the file the engine had open.
    struct Case {
        const char* name;
        bool pause;
        audio::Activity after;
    } cases[] = {{"paused", true, audio::Activity::Paused}, {"playing", false, audio::Activity::Playing}};
    // Each row reopens the long file, so the second row starts from a fresh open and not from the
    // first row's switched device.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(engine_->openFile(long_.string()));
        engine_->seekTo(2.0);
        // The pause goes straight to the output stream, bypassing the engine's own pause.
        if (c.pause) audio::channelPause(engine_->state().outputStream);
        const double before = engine_->currentPosition();

        host_.spoken.clear();
        // Device 1 is the dummy driver's only device. Its name is spoken and stored in the
        // settings.
        engine_->switchDevice(1);
        EXPECT_EQ(host_.spoken, (std::vector<std::string>{"Switched to System audio output device"}));
        EXPECT_EQ(settings_.playback.deviceName, "System audio output device");
        EXPECT_EQ(engine_->state().currentDevice, 1);
        EXPECT_EQ(engine_->state().openedPath, long_.string());
        EXPECT_EQ(engine_->outputActivity(), c.after);
        EXPECT_NEAR(engine_->currentPosition(), before, 0.25);
    }
    // Nothing open: the device changes and nothing is opened.
    engine_->stop();
    // stop and closeForOpen together leave nothing open, so the reinit below has nothing to reopen
    // and announces no open.
    engine_->closeForOpen();
    const int opens = host_.opensStarted;
    // -1 is the default device, which stores an empty device name.
    EXPECT_TRUE(engine_->reinitDevice(-1));
    EXPECT_EQ(host_.opensStarted, opens);
    EXPECT_EQ(engine_->state().currentDevice, -1);
    EXPECT_EQ(settings_.playback.deviceName, "");
}

TEST_F(EngineTest, ASwitchToADeviceThatIsNotThereFallsBackToTheDefault) {
    ASSERT_TRUE(engine_->openFile(long_.string()));
    host_.spoken.clear();
    // Device 42 does not exist: the switch fails aloud, but the audio layer stays up.
    engine_->switchDevice(42);
    EXPECT_EQ(host_.spoken, (std::vector<std::string>{"Failed to switch audio device"}));
    EXPECT_TRUE(audio::isInitialized());

    // The reinitialisation itself: the default device comes back, without the item.
    settings_.playback.deviceName = "Gone";
    // Falling back also clears the stored name, and the open file is dropped instead of reopened.
    EXPECT_FALSE(engine_->reinitDevice(42));
    EXPECT_TRUE(audio::isInitialized());
    EXPECT_EQ(engine_->state().currentDevice, -1);
    EXPECT_EQ(settings_.playback.deviceName, "");
    EXPECT_EQ(engine_->state().outputStream, 0u);
}

TEST_F(EngineTest, EveryOpenAttemptIsAnnouncedBeforeItCanFail) {
    // The window clears the last item's chapters here, so a failed open must announce itself too.
    const struct {
        std::string path;
        bool opens;
    } cases[] = {
        {long_.string(), true},
        {(dir_ / "text.mp3").string(), false},
        {(dir_ / "missing.wav").string(), false},
        {"ftp://example.com/a.mp3", false},
        {"http://127.0.0.1:9/nothing-listens", false},
    };
    host_.items = 2;  // no boxes: a longer list skips what it cannot play
    // The failing rows cover a non-audio file, a missing file, an unsupported scheme, and an HTTP
    // URL with nothing listening on port 9.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Counts are taken per row, since every attempt adds one announcement but only a success
        // adds a chapter load.
        const int before = host_.opensStarted;
        const std::size_t loads = host_.chapterLoads.size();
        EXPECT_EQ(engine_->openFile(c.path), c.opens);
        EXPECT_EQ(host_.opensStarted, before + 1) << "exactly once, also when a URL goes through openUrl";
        EXPECT_EQ(host_.chapterLoads.size(), loads + (c.opens ? 1 : 0));
        if (c.opens) {
            EXPECT_EQ(host_.chapterLoads.back(), engine_->state().tagSource);
        }
    }
}

TEST_F(EngineTest, AQuietVolumeChangeSpeaksNothing) {
    ASSERT_TRUE(engine_->openFile(long_.string()));
    // Saved first, because the setting must not follow the live volume.
    const float inTheRecord = settings_.playback.volume;
    engine_->setVolume(0.5f, Announce::No);
    EXPECT_EQ(engine_->volume(), 0.5f);
    // The record gets the volume when it is saved (the player collects it), not as it changes.
    EXPECT_EQ(settings_.playback.volume, inTheRecord);
    EXPECT_TRUE(host_.spoken.empty());
    // With an announcement, 0.6 is spoken as 60%.
    engine_->setVolume(0.6f);
    EXPECT_EQ(host_.spoken, (std::vector<std::string>{"Volume 60%"}));
}

TEST_F(EngineTest, AVariableBitrateFileIsKnownAsSuch) {
    const struct {
        const char* name;
        const char* encoding;
        bool variable;
    } cases[] = {
        {"vbr.mp3", "-c:a libmp3lame -q:a 4", true},      // lame writes a Xing header
        {"cbr.mp3", "-c:a libmp3lame -b:a 128k", false},  // ...and an Info header for constant rates
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir_ / c.name).string();
        // ffmpeg builds each file from a generated 2 s, 440 Hz sine, so these rows need an ffmpeg
        // with libmp3lame.
        ASSERT_TRUE(audio::test::runFfmpeg("-f lavfi -i 'sine=frequency=440:duration=2' " +
                                           std::string(c.encoding) + " '" + path + "'"));
        ASSERT_TRUE(engine_->openFile(path));
        EXPECT_EQ(engine_->state().variableBitrate, c.variable);
    }
}

}  // namespace
}  // namespace lirevo

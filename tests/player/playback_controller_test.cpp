// The playback decisions of the player core, driven as the window would drive them: the real engine,
// layer and store, SDL's dummy output, the layer's events pumped by hand, and a view that records.

#include "player/playback_controller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "../audio/audio_fixtures.h"
#include "../audio/icy_test_server.h"
#include "../audio/wav_writer.h"
#include "audio/audio_layer.h"
#include "effects/effect_params.h"
#include "engine/audio_engine.h"
#include "player/player.h"
#include "playlist/playlist.h"
#include "playlist/playlist_files.h"
#include "settings/app_settings.h"
#include "settings/ini_file.h"
#include "store/store.h"

namespace lirevo {
namespace {

namespace fs = std::filesystem;

struct FakeView : PlayerView {
    std::vector<std::string> spoken;
    std::vector<std::string> boxes;
    std::function<void(std::function<void()>)> poster;  // the test's event queue
    std::function<void(const std::string&)> onSpeak;    // sees the player as it is when a text is said
    void speak(const std::string& text) override {
        if (onSpeak) onSpeak(text);
        spoken.push_back(text);
    }
    void showMessage(const std::string& text, const std::string&, Box) override { boxes.push_back(text); }
    void post(std::function<void()> fn) override { poster(std::move(fn)); }
};

// A mono tone; small rates keep the long files small.
void writeTone(const fs::path& path, double seconds, int rate = 8000) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / rate));
    writeWav16(path.string(), rate, 1, samples);
}

class PlaybackControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        dir_ = fs::temp_directory_path() / ("lirevo-player-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        for (const char* name : {"a.wav", "b.wav", "c.wav"}) writeTone(dir_ / name, 0.2);
        writeTone(dir_ / "long.wav", 65.0);
        auto queue = [this](std::function<void()> fn) {
            std::lock_guard<std::mutex> guard(lock_);
            queued_.push_back(std::move(fn));
        };
        audio::setSyncDispatcher(queue);
        view_.poster = queue;
        player_ = std::make_unique<Player>(view_, settings_,
                                           PlayerPaths{(dir_ / "Lirevo.ini").string(), dir_.string(), ""});
        ASSERT_TRUE(player_->start());
        // These tests read what an open did as soon as the list returns; on a busy machine a quick
        // open can outlast the program's short wait. The slow-file test sets the program's wait.
        player_->controller().setLocalOpenGrace(std::chrono::seconds(20));
    }
    void TearDown() override {
        player_.reset();
        audio::setSyncDispatcher({});
        fs::remove_all(dir_);
    }

    std::string item(const char* name) const { return (dir_ / name).string(); }

    // Waits until the layer has queued an event, then runs what is queued as the window's loop would.
    bool pumpAfterEvent(std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (pending() > 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pending() == 0) return false;
        std::deque<std::function<void()>> fns;
        {
            std::lock_guard<std::mutex> guard(lock_);
            fns.swap(queued_);
        }
        for (auto& fn : fns) fn();
        return true;
    }
    // Runs the window's loop (queued calls, the status tick) until done() holds or the time is up.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            pumpAfterEvent(std::chrono::milliseconds(50));
            player_->controller().tick();
            if (done()) return true;
        }
        return false;
    }
    std::size_t pending() {
        std::lock_guard<std::mutex> guard(lock_);
        return queued_.size();
    }

    FakeView view_;
    AppSettings settings_;
    std::unique_ptr<Player> player_;
    fs::path dir_;
    std::mutex lock_;
    std::deque<std::function<void()>> queued_;
};

TEST_F(PlaybackControllerTest, TheEndOfAStreamDecidesWhatFollows) {
    const struct {
        const char* name;
        std::vector<const char*> items;
        int repeatMode;
        bool autoAdvance;
        int expectedIndex;
        const char* expectedOpen;  // what the engine has open afterwards
        audio::Activity expectedActivity;
    } cases[] = {
        {"advances to the next item", {"a.wav", "b.wav"}, 0, true, 1, "b.wav", audio::Activity::Playing},
        {"stops at the end without repeat", {"a.wav"}, 0, true, 0, "a.wav", audio::Activity::Stopped},
        {"repeat all wraps around", {"a.wav", "b.wav"}, 2, true, 0, "a.wav", audio::Activity::Playing},
        {"auto-advance off loads the next item paused",
         {"a.wav", "b.wav"},
         0,
         false,
         1,
         "b.wav",
         audio::Activity::Paused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.playback.repeatMode = c.repeatMode;
        settings_.playback.autoAdvance = c.autoAdvance;
        std::vector<std::string> items;
        for (const char* name : c.items) items.push_back(item(name));
        // Repeat all starts from the last item, so its end wraps to the first.
        const int start = c.repeatMode == 2 ? static_cast<int>(items.size()) - 1 : 0;
        player_->controller().playNewList(items, start);
        ASSERT_TRUE(pumpAfterEvent()) << "no end of stream came";
        // On a busy machine the open itself may have gone to a worker (it took over 200 ms): then the
        // first event is its result, and the end comes after.
        runUntil(
            [&] {
                return player_->playlist().currentIndex() == c.expectedIndex &&
                       player_->engine().state().openedPath == item(c.expectedOpen) &&
                       player_->engine().outputActivity() == c.expectedActivity;
            },
            std::chrono::seconds(5));
        EXPECT_EQ(player_->playlist().currentIndex(), c.expectedIndex);
        EXPECT_EQ(player_->engine().state().openedPath, item(c.expectedOpen));
        EXPECT_EQ(player_->engine().outputActivity(), c.expectedActivity);
        // What the last case left playing must not end into the next case.
        player_->engine().stop();
        while (pumpAfterEvent(std::chrono::milliseconds(300))) {
        }
    }
    EXPECT_TRUE(view_.boxes.empty());
}

TEST_F(PlaybackControllerTest, AFileBesideTheListRepeatsItselfWithRepeatTrack) {
    player_->controller().playNewList({item("long.wav"), item("b.wav")}, 0);
    runUntil([&] { return player_->engine().state().openedPath == item("long.wav"); },
             std::chrono::seconds(5));
    settings_.playback.repeatMode = 1;
    ASSERT_TRUE(player_->controller().playBesideList(item("a.wav")));
    // a.wav lasts 0.2 s: it ends a few times meanwhile, and each time comes back.
    runUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(player_->engine().state().openedPath, item("a.wav"));
    EXPECT_EQ(player_->engine().outputActivity(), audio::Activity::Playing);
    EXPECT_EQ(player_->playlist().currentIndex(), 0);
    // Without repeat the list goes on from its own item.
    settings_.playback.repeatMode = 0;
    runUntil([&] { return player_->engine().state().openedPath == item("b.wav"); }, std::chrono::seconds(5));
    EXPECT_EQ(player_->engine().state().openedPath, item("b.wav"));
    EXPECT_EQ(player_->playlist().currentIndex(), 1);
}

TEST_F(PlaybackControllerTest, AnEndOfAStreamSinceReplacedIsIgnored) {
    player_->controller().playNewList({item("a.wav"), item("b.wav")}, 0);
    for (int i = 0; i < 300 && pending() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(pending(), 0u) << "the first item's end was never queued";
    // The user opens something else before the queued end is handled.
    player_->controller().playNewList({item("long.wav")}, 0);
    pumpAfterEvent(std::chrono::milliseconds(100));
    EXPECT_EQ(player_->playlist().currentIndex(), 0);
    EXPECT_EQ(player_->engine().state().openedPath, item("long.wav"));
    EXPECT_EQ(player_->engine().outputActivity(), audio::Activity::Playing);
}

TEST_F(PlaybackControllerTest, LeavingALongFileKeepsItsPlace) {
    settings_.playback.rememberPosMinutes = 1;
    player_->controller().playNewList({item("long.wav")}, 0);
    player_->engine().seekTo(30.0);
    player_->controller().playNewList({item("a.wav")}, 0);
    EXPECT_NEAR(player_->store().loadPosition(item("long.wav")), 30.0, 1.0);

    // Coming back to it starts where it was left.
    player_->controller().playNewList({item("long.wav")}, 0);
    EXPECT_NEAR(player_->engine().currentPosition(), 30.0, 1.0);
}

// An episode heard from its server comes back at its place too (its URL is the key); a station, with
// no length, is never resumed.
TEST_F(PlaybackControllerTest, LeavingALongStreamedFileKeepsItsPlace) {
    settings_.playback.rememberPosMinutes = 1;
    audio::test::IcyTestServer server;
    audio::test::IcyRoute file;
    file.contentType = "audio/wav";
    file.body = audio::test::readFile(item("long.wav"));
    server.addRoute("/long.wav", file);
    const std::string url = server.url("/long.wav");
    const auto play = [&] {
        player_->controller().playNewList({url}, 0);
        return runUntil([&] { return player_->engine().state().openedPath == url; },
                        std::chrono::seconds(10));
    };
    ASSERT_TRUE(play());
    EXPECT_NEAR(player_->engine().currentPosition(), 0.0, 1.0);
    player_->engine().seekTo(30.0);
    player_->controller().playNewList({item("a.wav")}, 0);
    EXPECT_NEAR(player_->store().loadPosition(url), 30.0, 1.0);

    ASSERT_TRUE(play());
    EXPECT_NEAR(player_->engine().currentPosition(), 30.0, 1.0);
    player_->engine().stop();
}

// Volume, tempo and an effect value each live in one place while the player runs; the settings file
// gets them at the save, whichever way they were changed (the volume keys go through the engine).
TEST_F(PlaybackControllerTest, TheSaveWritesTheValuesAsTheyAreNow) {
    { std::ofstream(dir_ / "Lirevo.ini") << "[Playback]\nVolume=0.8\n"; }
    player_->engine().setVolume(0.5f, Announce::No);
    player_->effects().setParam(param::kTempo, 25.0f);
    player_->effects().setParam(14, 450.0f);
    EXPECT_FLOAT_EQ(player_->effects().paramValue(param::kVolume), 0.5f) << "one value, one home";
    player_->controller().saveSettings();

    IniFile ini;
    ASSERT_TRUE(ini.load((dir_ / "Lirevo.ini").string()));
    AppSettings saved;
    loadSettings(ini, saved);
    loadEffectsAndRecent(ini, saved);
    EXPECT_FLOAT_EQ(saved.playback.volume, 0.5f);
    EXPECT_EQ(saved.playback.tempo, 25.0);
    EXPECT_EQ(saved.dspParams.get("EchoDelay"), 450.0);
    EXPECT_EQ(saved.dspParams.get("EchoMix"), std::nullopt) << "a default is not written as a value";
}

TEST_F(PlaybackControllerTest, TheSeekKeysMoveByTheCurrentUnit) {
    constexpr int kOneTrack = 9, kTenSeconds = 2;
    const struct {
        const char* name;
        int unit;
        bool withChapters;
        int expectedIndex;
        double expectedPosition;  // seconds, in the item that is then current
    } cases[] = {
        {"ten seconds", kTenSeconds, false, 0, 20.0},
        {"one track", kOneTrack, false, 1, 0.0},
        {"one chapter", kChapterUnit, true, 0, 25.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.movement.currentSeek = c.unit;
        if (c.withChapters)
            player_->chapters().setProvidedChapters({{0.0, "Intro"}, {25.0, "Middle"}, {40.0, "End"}});
        player_->controller().playNewList({item("long.wav"), item("b.wav")}, 0);
        player_->engine().pause();
        player_->engine().seekTo(10.0);
        player_->controller().seekForward();
        EXPECT_EQ(player_->playlist().currentIndex(), c.expectedIndex);
        EXPECT_NEAR(player_->engine().currentPosition(), c.expectedPosition, 0.5);
    }
    EXPECT_FALSE(view_.spoken.empty()) << "a chapter move says the chapter";
}

TEST_F(PlaybackControllerTest, AStreamOpensWhileTheListKeepsAnswering) {
    std::string body;
    {
        std::ifstream in(dir_ / "long.wav", std::ios::binary);
        body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    audio::test::IcyTestServer server;
    audio::test::IcyRoute tone;
    tone.contentType = "audio/wav";
    tone.body = body;
    server.addRoute("/tone.wav", tone);
    audio::test::IcyRoute silent;
    silent.neverAnswer = true;
    server.addRoute("/silent", silent);

    // A server that never answers: the open is under way when the list returns, says so after a
    // second, and Stop gives it up; nothing it might still deliver is played.
    player_->controller().playNewList({server.url("/silent")}, 0);
    ASSERT_TRUE(player_->controller().connecting()) << "the open waited for the server";
    player_->controller().tick();
    EXPECT_TRUE(view_.spoken.empty()) << "too early to say anything";
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    player_->controller().tick();
    player_->controller().tick();
    EXPECT_EQ(view_.spoken, (std::vector<std::string>{"Connecting..."}));
    player_->controller().stop();
    EXPECT_FALSE(player_->controller().connecting());
    EXPECT_EQ(view_.spoken.back(), "Connection cancelled");
    player_->controller().joinWorkers();  // the cancelled open ends at once, not at its deadline
    pumpAfterEvent(std::chrono::milliseconds(200));
    EXPECT_EQ(player_->engine().state().outputStream, 0u);
    EXPECT_TRUE(view_.boxes.empty()) << "a cancelled open reports nothing";

    // A server that answers: the stream plays once its result comes back to this thread.
    player_->controller().playNewList({server.url("/tone.wav")}, 0);
    ASSERT_TRUE(pumpAfterEvent(std::chrono::seconds(10))) << "the open never came back";
    EXPECT_FALSE(player_->controller().connecting());
    EXPECT_EQ(player_->engine().state().openedPath, server.url("/tone.wav"));
    const audio::Activity activity = player_->engine().outputActivity();
    EXPECT_TRUE(activity == audio::Activity::Playing ||
                activity == audio::Activity::Stalled)  // filling its buffer
        << static_cast<int>(activity);
    EXPECT_TRUE(view_.boxes.empty()) << (view_.boxes.empty() ? "" : view_.boxes[0]);

    // Another output device while it plays: the switch returns at once, the stream reconnects on a
    // worker and plays on, and only the switch is said.
    const std::size_t said = view_.spoken.size();
    player_->controller().switchDevice(1);
    EXPECT_TRUE(player_->controller().connecting()) << "the reconnection waited for the server";
    ASSERT_TRUE(pumpAfterEvent(std::chrono::seconds(10))) << "the stream never came back";
    EXPECT_FALSE(player_->controller().connecting());
    EXPECT_EQ(player_->engine().state().currentDevice, 1);
    EXPECT_EQ(player_->engine().state().openedPath, server.url("/tone.wav"));
    EXPECT_NE(player_->engine().outputActivity(), audio::Activity::Stopped);
    EXPECT_EQ(std::vector<std::string>(view_.spoken.begin() + static_cast<std::ptrdiff_t>(said),
                                       view_.spoken.end()),
              (std::vector<std::string>{"Switched to System audio output device"}));
}

TEST_F(PlaybackControllerTest, AnOpenReplacedByAnotherIsDropped) {
    audio::test::IcyTestServer server;
    audio::test::IcyRoute silent;
    silent.neverAnswer = true;
    server.addRoute("/silent", silent);
    player_->controller().playNewList({server.url("/silent")}, 0);
    ASSERT_TRUE(player_->controller().connecting());
    // The user picks a local file meanwhile: it plays, and the station can no longer take over.
    player_->controller().playNewList({item("long.wav")}, 0);
    EXPECT_FALSE(player_->controller().connecting());
    EXPECT_EQ(player_->engine().state().openedPath, item("long.wav"));
    EXPECT_EQ(player_->engine().outputActivity(), audio::Activity::Playing);
}

TEST_F(PlaybackControllerTest, ItemsThatCannotPlayAreSkippedAndSaidOnce) {
    std::vector<std::string> tenMissing;
    for (int i = 0; i < 10; ++i) tenMissing.push_back(item(("gone" + std::to_string(i) + ".wav").c_str()));
    auto withTail = tenMissing;
    withTail.push_back(item("a.wav"));
    const struct {
        const char* name;
        std::vector<std::string> items;
        int start;
        std::vector<std::string> wantSpoken;
        std::string wantOpen;  // what plays afterwards, "" for nothing
    } cases[] = {
        {"one bad item in a list",
         {item("a.wav"), item("gone.wav"), item("b.wav")},
         1,
         {"Cannot play gone.wav, skipped."},
         item("b.wav")},
        {"ten bad in a row", withTail, 0, {"No playable items found"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view_.spoken.clear();
        player_->controller().playNewList(c.items, c.start);
        EXPECT_EQ(view_.spoken, c.wantSpoken);
        EXPECT_EQ(player_->engine().state().openedPath, c.wantOpen);
        EXPECT_TRUE(view_.boxes.empty()) << "a list skips without a box";
        player_->engine().stop();
        while (pumpAfterEvent(std::chrono::milliseconds(300))) {
        }
    }
}

// What the command line can name besides files: nothing waits on them (a FIFO without a writer would
// block its open forever), and they cannot play like any other unplayable file.
TEST_F(PlaybackControllerTest, FifosDevicesAndFoldersCannotPlayAndNeverWait) {
    const std::string fifo = item("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = item("empty");
    fs::create_directories(folder);
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    player_->controller().playNewList({fifo, folder, "/dev/zero", item("a.wav")}, 0);
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(2));
    EXPECT_EQ(view_.spoken,
              std::vector<std::string>{"Cannot play pipe.wav, skipped. Cannot play empty, skipped. "
                                       "Cannot play zero, skipped."});
    EXPECT_EQ(player_->engine().state().openedPath, item("a.wav"));
    EXPECT_TRUE(view_.boxes.empty());

    // Alone, each gets the box any file that cannot play gets.
    for (const std::string& path : {fifo, folder, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        view_.boxes.clear();
        player_->controller().playNewList({path}, 0);
        ASSERT_EQ(view_.boxes.size(), 1u);
        EXPECT_EQ(view_.boxes[0].rfind("Cannot play file:\n" + fs::path(path).filename().string() + "\n", 0),
                  0u)
            << view_.boxes[0];
    }
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(3));
}

TEST_F(PlaybackControllerTest, AHugeListOfMissingFilesIsGivenUpOnQuickly) {
    constexpr int kEntries = 100000;
    {
        std::ofstream m3u(dir_ / "missing.m3u", std::ios::binary);
        m3u << "#EXTM3U\n";
        for (int i = 0; i < kEntries; ++i) m3u << "nowhere/track" << i << ".mp3\n";
    }
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    std::vector<std::string> items = readPlaylistFile((dir_ / "missing.m3u").string());
    ASSERT_EQ(items.size(), static_cast<std::size_t>(kEntries));
    const auto read = Clock::now();
    player_->controller().playNewList(std::move(items), 0);
    const auto opened = Clock::now();
    EXPECT_EQ(view_.spoken, std::vector<std::string>{"No playable items found"});
    // Each B tries the next ten and says so again, no slower.
    player_->playlist().next();
    const auto pressed = Clock::now();
    EXPECT_EQ(view_.spoken.size(), 2u);
    EXPECT_EQ(player_->playlist().currentIndex(), 19);
    EXPECT_TRUE(view_.boxes.empty());
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    std::printf("100,000 missing entries: read in %lld ms, given up on in %lld ms; B in %lld ms\n",
                static_cast<long long>(ms(read - began)), static_cast<long long>(ms(opened - read)),
                static_cast<long long>(ms(pressed - opened)));
    // Giving up costs ten failed opens whatever the list's length; reading the list is the rest.
    EXPECT_LT(ms(opened - read), 500);
    EXPECT_LT(ms(pressed - opened), 500);
    EXPECT_LT(ms(opened - began), 10000);
}

TEST_F(PlaybackControllerTest, ADroppedStationIsSaidAndRetriedOnce) {
    audio::test::TempDir tones;
    const std::string mp3 = tones.file("live.mp3");
    ASSERT_TRUE(audio::test::makeTone(mp3, 440, 1.0, 44100,
                                      "-c:a libmp3lame -b:a 64k -id3v2_version 0 -write_xing 0"));
    // A station without a length whose server closes the connection after a second of sound.
    audio::test::IcyRoute live;
    live.body = audio::test::readFile(mp3);
    live.sendContentLength = false;
    auto server = std::make_unique<audio::test::IcyTestServer>();
    server->addRoute("/live", live);
    const std::string url = server->url("/live");
    const auto endedCount = [&] {
        return std::count(view_.spoken.begin(), view_.spoken.end(), "Stream ended");
    };
    using Clock = std::chrono::steady_clock;

    // The server answers again: the drop is said, the station comes back after two seconds, and a
    // second drop soon after is said and not retried.
    player_->controller().playNewList({url}, 0);
    ASSERT_TRUE(runUntil([&] { return player_->engine().state().isLive; }, std::chrono::seconds(10)));
    ASSERT_TRUE(runUntil([&] { return endedCount() == 1; }, std::chrono::seconds(10)))
        << "the drop was not said";
    const auto dropped = Clock::now();
    ASSERT_TRUE(runUntil([&] { return server->requests() == 2; }, std::chrono::seconds(5))) << "no retry";
    const double retryAfter = std::chrono::duration<double>(Clock::now() - dropped).count();
    std::printf("retry %.2f s after the drop was said\n", retryAfter);
    EXPECT_GE(retryAfter, 1.9);
    EXPECT_LT(retryAfter, 3.0);
    ASSERT_TRUE(runUntil([&] { return player_->engine().state().isLive; }, std::chrono::seconds(10)))
        << "the retry did not play";
    ASSERT_TRUE(runUntil([&] { return endedCount() == 2; }, std::chrono::seconds(10)));
    runUntil([] { return false; }, std::chrono::milliseconds(2500));
    EXPECT_EQ(server->requests(), 2) << "a station that drops right after its retry is not retried again";
    EXPECT_TRUE(view_.boxes.empty());

    // The server is gone by the time of the retry: its failure is said, without a box.
    view_.spoken.clear();
    player_->controller().playNewList({url}, 0);
    ASSERT_TRUE(runUntil([&] { return player_->engine().state().isLive; }, std::chrono::seconds(10)));
    server.reset();
    ASSERT_TRUE(runUntil([&] { return endedCount() == 1; }, std::chrono::seconds(10)));
    ASSERT_TRUE(runUntil([&] { return view_.spoken.size() >= 2; }, std::chrono::seconds(8)));
    const int error = player_->engine().state().urlOpenError;
    EXPECT_NE(error, 0);
    EXPECT_EQ(view_.spoken[1], urlFailureReason(error));
    std::printf("failed retry says: %s\n", view_.spoken[1].c_str());
    EXPECT_FALSE(player_->controller().connecting());
    EXPECT_EQ(player_->engine().state().outputStream, 0u);
    EXPECT_TRUE(view_.boxes.empty()) << (view_.boxes.empty() ? "" : view_.boxes[0]);
}

TEST_F(PlaybackControllerTest, AStationsSongsGoIntoTheHistoryBeforeTheyAreSaid) {
    audio::test::TempDir tones;
    const std::string mp3 = tones.file("station.mp3");
    ASSERT_TRUE(audio::test::makeTone(mp3, 440, 3.0, 44100,
                                      "-c:a libmp3lame -b:a 64k -id3v2_version 0 -write_xing 0"));
    // 8192 bytes at 64 kbps are about a second: the first song outlasts what the player reads ahead
    // (ten seconds), so it is the one on the air at the tuning in, and the second comes soon after.
    audio::test::IcyRoute live;
    live.body = audio::test::readFile(mp3);
    live.loop = true;
    live.sendContentLength = false;
    live.metaInt = 8192;
    live.titles = {"Alpha Band - First Song", "Beta Band - Second Song"};
    live.blocksPerTitle = 12;
    audio::test::IcyRoute beta = live;
    beta.titles = {"Beta Band - Second Song"};
    audio::test::IcyTestServer server;
    server.addRoute("/live", live);
    server.addRoute("/beta", beta);
    settings_.speech.trackChange = true;
    Store& store = player_->store();
    const auto history = [&] {
        std::vector<std::string> titles;
        for (const SongTitle& song : store.listSongHistory()) titles.push_back(song.title);
        return titles;
    };
    // Each title is in the history by the time it is said.
    std::vector<std::pair<std::string, std::vector<std::string>>> saidWith;
    view_.onSpeak = [&](const std::string& text) {
        if (text.find(" Band - ") != std::string::npos) saidWith.emplace_back(text, history());
    };

    player_->controller().playNewList({server.url("/live")}, 0);
    ASSERT_TRUE(runUntil([&] { return history().size() == 2; }, std::chrono::seconds(20)))
        << "history: " << ::testing::PrintToString(history());
    ASSERT_TRUE(runUntil([&] { return saidWith.size() >= 2; }, std::chrono::seconds(5)))
        << ::testing::PrintToString(view_.spoken);
    EXPECT_EQ(history(), (std::vector<std::string>{"Beta Band - Second Song", "Alpha Band - First Song"}));
    ASSERT_EQ(saidWith.size(), 2u) << ::testing::PrintToString(view_.spoken);
    EXPECT_EQ(saidWith[0].first, "Alpha Band - First Song");
    EXPECT_EQ(saidWith[0].second, (std::vector<std::string>{"Alpha Band - First Song"}));
    EXPECT_EQ(saidWith[1].first, "Beta Band - Second Song");
    EXPECT_EQ(saidWith[1].second.size(), 2u);

    // Tuning in to a station on the song stored last adds no row; a song that comes back after another
    // is kept again; with track changes silent the songs are still kept.
    settings_.speech.trackChange = false;
    const auto onAir = [&](const std::string& url, const std::string& title) {
        return runUntil(
            [&] {
                return player_->engine().state().openedPath == url &&
                       static_cast<PlaylistHost&>(player_->controller()).streamTitle() == title;
            },
            std::chrono::seconds(20));
    };
    player_->controller().playNewList({server.url("/beta")}, 0);
    ASSERT_TRUE(onAir(server.url("/beta"), "Beta Band - Second Song"));
    runUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(history().size(), 2u) << ::testing::PrintToString(history());
    player_->controller().playNewList({server.url("/live")}, 0);
    ASSERT_TRUE(runUntil([&] { return history().size() == 4; }, std::chrono::seconds(20)))
        << ::testing::PrintToString(history());
    EXPECT_EQ(history(), (std::vector<std::string>{"Beta Band - Second Song", "Alpha Band - First Song",
                                                   "Beta Band - Second Song", "Alpha Band - First Song"}));

    // With the store closed nothing is kept, and nothing fails.
    ASSERT_TRUE(store.clearSongHistory());
    store.close();
    player_->controller().playNewList({server.url("/live")}, 0);
    ASSERT_TRUE(onAir(server.url("/live"), "Beta Band - Second Song"));
    runUntil([] { return false; }, std::chrono::milliseconds(500));  // its change reported
    ASSERT_TRUE(store.open(dir_.string()));
    EXPECT_TRUE(history().empty()) << ::testing::PrintToString(history());
    EXPECT_TRUE(view_.boxes.empty()) << (view_.boxes.empty() ? "" : view_.boxes[0]);
}

// A file over HTTP (it announces its length: not a station) whose connection breaks halfway is said
// like a dropped station, not retried, and the list moves on; one that comes whole ends in silence.
TEST_F(PlaybackControllerTest, AFileWhoseConnectionBreaksIsSaidAndNotRetried) {
    writeTone(dir_ / "three.wav", 3.0);
    const std::string body = audio::test::readFile((dir_ / "three.wav").string());
    const struct {
        const char* name;
        std::size_t closeAfter;
        std::vector<std::string> wantSpoken;
    } cases[] = {
        {"cut at half its bytes", body.size() / 2, {"Stream ended"}},
        {"whole", std::string::npos, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        audio::test::IcyTestServer server;
        audio::test::IcyRoute file;
        file.contentType = "audio/wav";
        file.body = body;
        file.closeAfter = c.closeAfter;
        server.addRoute("/three.wav", file);
        view_.spoken.clear();
        player_->controller().playNewList({server.url("/three.wav"), item("long.wav")}, 0);
        ASSERT_TRUE(runUntil([&] { return player_->engine().state().openedPath == server.url("/three.wav"); },
                             std::chrono::seconds(10)));
        EXPECT_FALSE(player_->engine().state().isLive);
        const int requests = server.requests();
        ASSERT_TRUE(runUntil([&] { return player_->engine().state().openedPath == item("long.wav"); },
                             std::chrono::seconds(10)))
            << "the list did not move on";
        EXPECT_EQ(view_.spoken, c.wantSpoken);
        runUntil([] { return false; }, std::chrono::milliseconds(2500));  // past a station's retry delay
        EXPECT_EQ(server.requests(), requests) << "a file is not retried";
        EXPECT_EQ(player_->engine().state().openedPath, item("long.wav"));
        EXPECT_TRUE(view_.boxes.empty());
        player_->engine().stop();
    }
}

TEST_F(PlaybackControllerTest, ASlowFileOpensWithoutHoldingTheKeys) {
    // A file on a slow mount: every open takes a second before it reads anything.
    player_->controller().setFileOpener([](const std::string& path, const audio::FileSourceOptions& options) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return audio::openFileSource(path, options);
    });
    player_->controller().setLocalOpenGrace(PlaybackController::kLocalOpenGrace);
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };

    // The list returns after the short wait and the open goes on; a seek asked meanwhile (as the
    // restored position is) is where the file starts.
    auto began = Clock::now();
    player_->controller().playNewList({item("long.wav"), item("b.wav")}, 0);
    const auto returnedAfter = Clock::now() - began;
    std::printf("a one-second open hands the keys back after %lld ms\n", ms(returnedAfter));
    EXPECT_LT(returnedAfter, std::chrono::milliseconds(700));
    ASSERT_TRUE(player_->controller().connecting());
    static_cast<PlaylistHost&>(player_->controller()).seekTo(30.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    player_->controller().tick();
    EXPECT_TRUE(view_.spoken.empty()) << "a file is not a connection: " << view_.spoken[0];
    ASSERT_TRUE(pumpAfterEvent(std::chrono::seconds(5))) << "the open never came back";
    EXPECT_FALSE(player_->controller().connecting());
    EXPECT_EQ(player_->engine().state().openedPath, item("long.wav"));
    EXPECT_EQ(player_->engine().outputActivity(), audio::Activity::Playing);
    EXPECT_NEAR(player_->engine().currentPosition(), 30.0, 1.0);

    // A missing file in a list is skipped when its failure comes back; the next one opens the same way.
    player_->controller().playNewList({item("gone.wav"), item("a.wav")}, 0);
    ASSERT_TRUE(pumpAfterEvent(std::chrono::seconds(5)));
    EXPECT_EQ(view_.spoken, std::vector<std::string>{"Cannot play gone.wav, skipped."});
    EXPECT_TRUE(player_->controller().connecting()) << "a.wav is opening";
    ASSERT_TRUE(pumpAfterEvent(std::chrono::seconds(5)));
    EXPECT_EQ(player_->engine().state().openedPath, item("a.wav"));
    player_->engine().stop();

    // Stop gives a slow open up without a word; its late result is dropped.
    view_.spoken.clear();
    player_->controller().playNewList({item("long.wav")}, 0);
    ASSERT_TRUE(player_->controller().connecting());
    player_->controller().stop();
    EXPECT_FALSE(player_->controller().connecting());
    player_->controller().joinWorkers();
    pumpAfterEvent(std::chrono::milliseconds(200));
    EXPECT_EQ(player_->engine().state().outputStream, 0u);
    EXPECT_TRUE(view_.spoken.empty());
    EXPECT_TRUE(view_.boxes.empty());
}

TEST_F(PlaybackControllerTest, ClosingDoesNotWaitForAnOpenStuckOnAHungMount) {
    // A file on a hung mount: its open returns only when the test lets it, long after the player is gone.
    std::promise<void> unblock;
    std::shared_future<void> hung = unblock.get_future().share();
    auto returned = std::make_shared<std::atomic<bool>>(false);
    player_->controller().setFileOpener(
        [hung, returned](const std::string& path, const audio::FileSourceOptions& options) {
            hung.wait();
            audio::SourceResult result = audio::openFileSource(path, options);
            returned->store(true);
            return result;
        });
    player_->controller().setLocalOpenGrace(PlaybackController::kLocalOpenGrace);
    player_->controller().playNewList({item("long.wav")}, 0);
    ASSERT_TRUE(player_->controller().connecting());

    // Closing as the window does: the player's last step, then the player itself.
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    player_->shutdown();
    player_.reset();
    const auto closedAfter = Clock::now() - began;
    std::printf(
        "closing with a hung open took %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(closedAfter).count()));
    EXPECT_LT(closedAfter, PlaybackController::kShutdownGrace + std::chrono::milliseconds(1500));

    // The open comes back after all: its result is freed where it is, and nothing reaches the view
    // or the controller (the sanitizers would see a freed one touched).
    const std::size_t queuedBefore = pending();
    unblock.set_value();
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!returned->load() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(returned->load());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the worker's last steps
    EXPECT_EQ(pending(), queuedBefore) << "a worker posted after the player was gone";
}

}  // namespace
}  // namespace lirevo

// Recordings made through the mixing layer as the program plays (SDL's dummy driver at real time),
// decoded back with the ffmpeg command.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <numbers>
#include <thread>

#include "audio/audio_fixtures.h"
#include "audio/audio_layer.h"
#include "audio/layer_fakes.h"
#include "recording/file_writer.h"
#include "recording/recorder.h"
#include "recording/recording_file.h"
#include "recording/recording_name.h"

extern char** environ;

namespace lirevo::recording {
namespace {

using namespace std::chrono_literals;
using audio::Handle;
using audio::test::TempDir;

constexpr double kToneHz = 440.0;

// The file as mono 44.1 kHz floats.
std::vector<float> decodeMono(const std::string& path, const TempDir& dir) {
    const std::string raw = dir.file("decoded.raw");
    if (!audio::test::runFfmpeg("-i '" + path + "' -f f32le -ac 1 -ar 44100 '" + raw + "'")) return {};
    const std::string bytes = audio::test::readFile(raw);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

int probeRate(const std::string& path) {
    const std::string command =
        "/usr/bin/ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate "
        "-of csv=p=0 '" +
        path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    int rate = 0;
    if (std::fscanf(pipe, "%d", &rate) != 1) rate = 0;
    ::pclose(pipe);
    return rate;
}

double rms(const std::vector<float>& v) {
    double sum = 0;
    for (float x : v) sum += double(x) * x;
    return v.empty() ? 0.0 : std::sqrt(sum / double(v.size()));
}

// A stereo sine of `seconds` (endless for 0) at the source rate, playing on its own channel.
Handle toneChannel(int rate, double seconds) {
    auto sine = [](std::int64_t frame, int r) {
        return 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * kToneHz * double(frame) / r));
    };
    return audio::streamCreateFromSource(
        std::make_unique<audio::test::GeneratorSource>(sine, rate, 2, seconds > 0 ? seconds : 3600.0),
        audio::kFlagFloat);
}

// The engine's mute: its volume stage silencing everything, and the legacy Volume attribute at 0.
void muteLikeTheEngine(Handle channel) {
    audio::channelSetDSP(
        channel,
        [](Handle, Handle, float* buffer, std::size_t frames, int channels, void*) {
            std::fill_n(buffer, frames * static_cast<std::size_t>(channels), 0.0f);
        },
        nullptr, -1000000);
    audio::channelSetAttribute(channel, audio::Attribute::Volume, 0.0f);
}

class RecordingLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        audio::setSyncDispatcher(nullptr);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        audio::setConfig({100, 20});
        ASSERT_TRUE(audio::init(-1)) << audio::errorGetCode();
    }
    void TearDown() override {
        if (audio::isInitialized()) audio::free();
    }

    // Starts a recording of `channel` in this format into the test's folder.
    int startRecording(Recorder& recorder, int format, Handle channel, std::string& path) {
        NewFile file = createRecordingFile(m_dir.path(), std::string("take") + formatExtension(format));
        if (file.fd < 0) return file.error;
        path = file.path;
        audio::ChannelInfo info;
        audio::channelGetInfo(channel, info);
        return recorder.start(file.fd, file.path, fileSpecFor(format, info.freq, info.channels, 192),
                              channel);
    }

    TempDir m_dir;
};

// Each format records a 1.5 s tone played muted to its end; with the playback rate at 1.25 the file
// holds the faster, higher tone; a 96 kHz source goes into MP3 at 48 kHz.
TEST_F(RecordingLayer, EveryFormatRecordsWhatPlaysAfterRateAndBeforeVolume) {
    const struct {
        int format;
        int sourceRate;
        float rateFactor;
        int fileRate;
    } rows[] = {
        {kWav, 44100, 1.0f, 44100},  {kMp3, 44100, 1.0f, 44100},  {kOgg, 44100, 1.0f, 44100},
        {kFlac, 44100, 1.0f, 44100}, {kMp3, 44100, 1.25f, 44100}, {kFlac, 44100, 1.25f, 44100},
        {kMp3, 96000, 1.0f, 48000},
    };
    constexpr double kSeconds = 1.5;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(formatExtension(row.format)) + " at " + std::to_string(row.sourceRate) +
                     " Hz, rate x" + std::to_string(row.rateFactor));
        const Handle channel = toneChannel(row.sourceRate, kSeconds);
        ASSERT_NE(channel, 0u);
        muteLikeTheEngine(channel);
        audio::channelSetAttribute(channel, audio::Attribute::Freq, row.sourceRate * row.rateFactor);
        Recorder recorder;
        std::string path;
        ASSERT_EQ(startRecording(recorder, row.format, channel, path), 0);
        EXPECT_TRUE(recorder.recording());
        ASSERT_TRUE(audio::channelPlay(channel));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (audio::channelIsActive(channel) == audio::Activity::Playing &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(recorder.droppedBlocks(), 0u);
        EXPECT_EQ(recorder.stop(), 0);
        EXPECT_FALSE(recorder.recording());
        audio::streamFree(channel);

        EXPECT_EQ(probeRate(path), row.fileRate);
        const std::vector<float> mono = decodeMono(path, m_dir);
        const double expected = kSeconds / row.rateFactor;
        EXPECT_NEAR(double(mono.size()) / 44100.0, expected, 0.06);
        EXPECT_NEAR(audio::test::dominantFrequency(mono, 1, 44100), kToneHz * row.rateFactor, 3.0);
        EXPECT_GT(rms(mono), 0.3);  // heard in the file though muted on the device
        std::filesystem::remove(path);
    }
}

// One recording is one file: when playback moves to another stream, the tap follows it and the file
// keeps its rate and channels (a mono 22.05 kHz item into a 44.1 kHz stereo file).
TEST_F(RecordingLayer, TheTapFollowsTheNextOutputIntoTheSameFile) {
    const Handle first = toneChannel(44100, 0.8);
    auto low = [](std::int64_t frame, int r) {
        return 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 880.0 * double(frame) / r));
    };
    const Handle second = audio::streamCreateFromSource(
        std::make_unique<audio::test::GeneratorSource>(low, 22050, 1, 0.8), audio::kFlagFloat);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    Recorder recorder;
    std::string path;
    ASSERT_EQ(startRecording(recorder, kWav, first, path), 0);
    for (Handle channel : {first, second}) {
        recorder.followOutput(channel);
        ASSERT_TRUE(audio::channelPlay(channel));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (audio::channelIsActive(channel) == audio::Activity::Playing &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        audio::streamFree(channel);          // the tap goes with its stream
        std::this_thread::sleep_for(200ms);  // nothing plays: nothing is written
    }
    // Ended as the window ends it: the tap off at once, the rest on the recorder's own thread.
    std::promise<int> closed;
    recorder.stopInBackground([&closed](int error) { closed.set_value(error); });
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(closed.get_future().get(), 0);
    EXPECT_EQ(probeRate(path), 44100);
    const std::vector<float> mono = decodeMono(path, m_dir);
    EXPECT_NEAR(double(mono.size()) / 44100.0, 1.6, 0.06);
    const std::size_t half = mono.size() / 2;
    EXPECT_NEAR(audio::test::dominantFrequency({mono.begin(), mono.begin() + half}, 1, 44100), 440.0, 3.0);
    EXPECT_NEAR(audio::test::dominantFrequency({mono.begin() + half, mono.end()}, 1, 44100), 880.0, 3.0);
}

// ---- Recordings cut short, in a child process of this binary ------------------------------------------

// LIREVO_RECORDING_CHILD="<kill|full>:<format>:<folder>": records an endless tone into the folder.
// "kill" writes <folder>/started once the recording runs and waits to be killed; "full" limits the
// file size to 48 KiB first, and exits 0 once the recording has stopped on its write error.
TEST(RecordingChild, Run) {
    const char* job = std::getenv("LIREVO_RECORDING_CHILD");
    if (job == nullptr) GTEST_SKIP() << "runs as a child of the tests below";
    char mode[8] = {};
    int format = 0;
    char folder[4096] = {};
    ASSERT_EQ(std::sscanf(job, "%7[^:]:%d:%4095[^\n]", mode, &format, folder), 3);
    const bool full = std::string(mode) == "full";
    if (full) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        const rlimit limit{48 * 1024, 48 * 1024};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    audio::setConfig({100, 20});
    ASSERT_TRUE(audio::init(-1));
    const Handle channel = toneChannel(44100, 0);
    NewFile file = createRecordingFile(folder, std::string("take") + formatExtension(format));
    ASSERT_GE(file.fd, 0);
    Recorder recorder;
    ASSERT_EQ(recorder.start(file.fd, file.path, fileSpecFor(format, 44100, 2, 192), channel), 0);
    ASSERT_TRUE(audio::channelPlay(channel));
    if (!full) {
        std::ofstream(std::string(folder) + "/started") << "1";
        std::this_thread::sleep_for(60s);
        FAIL() << "not killed";
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (recorder.writeError() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    // libsndfile reports the errno, FFmpeg its AVERROR.
    const int error = recorder.writeError();
    EXPECT_EQ(std::abs(error), EFBIG);
    EXPECT_EQ(recorder.stop(), error);
    audio::free();
    std::_Exit(std::abs(error) == EFBIG && !::testing::Test::HasFailure() ? 0 : 1);
}

pid_t spawnChild(const std::string& job) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("LIREVO_RECORDING_CHILD=" + job);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=RecordingChild.Run";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

// Killed with SIGKILL after about 3 s of recording, the file still decodes to within 2 s of that.
TEST(RecordingCutShort, AKilledRecordingPlaysUpToItsLastSecond) {
    for (int format : {kWav, kMp3, kOgg, kFlac}) {
        SCOPED_TRACE(formatExtension(format));
        TempDir dir;
        const pid_t pid = spawnChild("kill:" + std::to_string(format) + ":" + dir.path());
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!std::filesystem::exists(dir.file("started")) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        const auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(3s);
        ::kill(pid, SIGKILL);
        const double recorded =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string path = dir.file(std::string("take") + formatExtension(format));
        const std::vector<float> mono = decodeMono(path, dir);
        const double seconds = double(mono.size()) / 44100.0;
        EXPECT_NEAR(seconds, recorded, 2.0);
        EXPECT_NEAR(audio::test::dominantFrequency(mono, 1, 44100), kToneHz, 3.0);
    }
}

// A full disk (the file size limit) ends the recording with its error; the file decodes.
TEST(RecordingCutShort, AWriteFailureEndsTheRecordingWithAValidFile) {
    for (int format : {kWav, kMp3, kOgg, kFlac}) {
        SCOPED_TRACE(formatExtension(format));
        TempDir dir;
        const pid_t pid = spawnChild("full:" + std::to_string(format) + ":" + dir.path());
        ASSERT_GT(pid, 0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string path = dir.file(std::string("take") + formatExtension(format));
        EXPECT_LE(std::filesystem::file_size(path), 48u * 1024u);
        const std::vector<float> mono = decodeMono(path, dir);
        EXPECT_GT(mono.size(), 44100u / 10);
        EXPECT_NEAR(audio::test::dominantFrequency(mono, 1, 44100), kToneHz, 3.0);
    }
}

}  // namespace
}  // namespace lirevo::recording

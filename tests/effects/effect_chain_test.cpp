// The effect chain on a real layer channel: a decoding pull stream whose data passes through what the
// chain attached (the layer applies a decoding channel's effects in channelGetData).

#include "effects/effect_chain.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "audio/wav_writer.h"
#include "settings/app_settings.h"

namespace lirevo {
namespace {

namespace fs = std::filesystem;

// The stream is created at this rate, and toneProc uses it for the phase, so the two agree.
constexpr int kRate = 44100;

// The source: a sine of `freq` Hz at `level` on both channels, or on the left only.
struct Tone {
    double freq = 440.0;
    float level = 0.25f;
    bool leftOnly = false;
    // The count of frames already produced is kept across callbacks so the sine stays continuous.
    // Copying a Tone snapshots its phase, which lets a reference stream reproduce the same
    // samples.
    std::uint64_t frame = 0;
};

// This is the pull callback. It fills interleaved stereo from the absolute frame count and always
// returns the full `frames`, so the stream never ends. Level and leftOnly are read on every call,
// so a test can change them between pulls.
std::size_t toneProc(audio::Handle, float* buffer, std::size_t frames, void* user) {
    auto* t = static_cast<Tone*>(user);
    for (std::size_t i = 0; i < frames; ++i, ++t->frame) {
        const float s = t->level * static_cast<float>(std::sin(2.0 * std::numbers::pi * t->freq *
                                                               static_cast<double>(t->frame) / kRate));
        buffer[2 * i] = s;
        buffer[2 * i + 1] = t->leftOnly ? 0.0f : s;
    }
    return frames;
}

// Returns the RMS of one channel of interleaved stereo by stepping through every other sample. An
// empty buffer gives 0.
double rms(const std::vector<float>& v, int channel) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = static_cast<std::size_t>(channel); i < v.size(); i += 2, ++n)
        sum += double(v[i]) * v[i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// Converts an amplitude ratio, not a power ratio, to dB.
double db(double ratio) {
    return 20.0 * std::log10(ratio);
}

class EffectChainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory name includes the process id so that separate test processes do not share
        // files.
        dir_ = fs::temp_directory_path() / ("lirevo-chain-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // The stream is a decoding, float stream pulled through toneProc with this fixture's Tone.
        // ASSERT ends SetUp if creation fails.
        stream_ = audio::streamCreate(kRate, 2, audio::kFlagDecode | audio::kFlagFloat, &toneProc, &tone_);
        ASSERT_NE(stream_, 0u);
    }
    void TearDown() override {
        // The chain is destroyed before the stream is freed, so whatever it attached goes away
        // while the handle is still valid.
        chain_.reset();
        audio::streamFree(stream_);
        fs::remove_all(dir_);
    }
    void makeChain(std::string hrtf = {}) {
        // The message-box callback records each box as "caption: text" so tests can check the
        // reported errors. An empty HRTF path is the default.
        chain_ = std::make_unique<EffectChain>(
            params_, settings_,
            [this](const std::string& text, const std::string& caption) {
                boxes_.push_back(caption + ": " + text);
            },
            std::move(hrtf));
    }
    // `frames` stereo frames through the channel and whatever is attached to it.
    std::vector<float> pull(std::size_t frames) { return pullFrom(stream_, frames); }
    // channelGetData can return fewer bytes than asked for, so this loops until the buffer is
    // full. It stops at a zero or negative return, and `n` counts bytes. The result is shortened
    // to what arrived.
    static std::vector<float> pullFrom(audio::Handle stream, std::size_t frames) {
        std::vector<float> out(frames * 2);
        std::size_t got = 0;
        while (got < out.size()) {
            const std::int64_t n =
                audio::channelGetData(stream, out.data() + got, (out.size() - got) * sizeof(float));
            if (n <= 0) break;
            got += static_cast<std::size_t>(n) / sizeof(float);
        }
        out.resize(got);
        return out;
    }
    // The value goes into the shared store before the chain is told, so a running effect that
    // reads the store sees it.
    void set(int id, float value) {
        params_.store(id, value);
        chain_->paramChanged(id, value);
    }

    fs::path dir_;
    Tone tone_;
    audio::Handle stream_ = 0;
    EffectParamStore params_;
    AppSettings settings_;
    std::vector<std::string> boxes_;
    std::unique_ptr<EffectChain> chain_;
};

TEST_F(EffectChainTest, NothingSwitchedOnLeavesTheAudioAlone) {
    makeChain();
    chain_->attach(stream_);
    // The copy is taken before any pull, so the reference starts at the same frame.
    Tone reference = tone_;
    const std::vector<float> got = pull(4096);
    std::vector<float> expected(got.size());
    toneProc(0, expected.data(), got.size() / 2, &reference);
    // With nothing switched on, the output must be bit-identical to the source.
    EXPECT_EQ(got, expected);
}

TEST_F(EffectChainTest, GroupsAttachAndDetachOnTheRunningStream) {
    makeChain();
    chain_->attach(stream_);
    tone_.leftOnly = true;
    // Width 0 is stored before the group is switched on, so the effect starts already at mono.
    params_.store(26, 0.0f);  // Stereo Width 0 %: mono
    EXPECT_EQ(chain_->setGroup(dsp_group::kStereoWidth, true), DspState::Running);
    std::vector<float> out = pull(2048);
    // Left-only input with width 0 must come out equal on both sides. The check on the right
    // channel shows the left content really reached it.
    EXPECT_NEAR(rms(out, 0), rms(out, 1), 1e-6);
    EXPECT_GT(rms(out, 1), 0.05);
    EXPECT_EQ(chain_->setGroup(dsp_group::kStereoWidth, false), DspState::Off);
    out = pull(2048);
    // Once the group is off, the silent right input comes out exactly silent again.
    EXPECT_EQ(rms(out, 1), 0.0);

    // Without a stream a switch is kept for the next one, and attaching picks it up.
    chain_->detach();
    EXPECT_EQ(chain_->setGroup(dsp_group::kStereoWidth, true), DspState::Running);
    // The settings record is set by hand, because attach enables what the settings say, as the EQ
    // test also relies on.
    settings_.dspEffects.stereoWidth = true;
    chain_->attach(stream_);
    out = pull(2048);
    EXPECT_NEAR(rms(out, 0), rms(out, 1), 1e-6);
}

TEST_F(EffectChainTest, EqChangesReachTheRunningBands) {
    makeChain();
    tone_.freq = 50.0;
    tone_.level = 0.1f;
    settings_.dspEffects.eq = true;
    chain_->attach(stream_);
    // The first half second is discarded before the flat level is taken.
    pull(kRate / 2);
    const double flat = rms(pull(kRate / 2), 0);
    set(param::kEqBass, 12.0f);
    pull(kRate / 2);  // the filter settles
    // The tolerance here is ±0.5 dB.
    EXPECT_NEAR(db(rms(pull(kRate / 2), 0) / flat), 12.0, 0.5);
    set(17, -6.0f);  // the preamp
    pull(kRate / 4);
    EXPECT_NEAR(db(rms(pull(kRate / 2), 0) / flat), 6.0, 0.5);
    set(param::kEqBass, 0.0f);
    set(17, 0.0f);
    pull(kRate / 2);
    // Putting both values back to 0 must return the level to within 0.2 dB of flat.
    EXPECT_NEAR(db(rms(pull(kRate / 2), 0) / flat), 0.0, 0.2);
}

TEST_F(EffectChainTest, ReverbFollowsTheChosenAlgorithm) {
    makeChain();
    chain_->attach(stream_);
    for (int algorithm : {1, 2, 3}) {
        SCOPED_TRACE(algorithm);
        EXPECT_EQ(chain_->setReverbAlgorithm(algorithm), DspState::Running);
        // A quarter second of tone fills the reverb before the input goes silent.
        pull(kRate / 4);
        tone_.level = 0.0f;  // silence in: the tail rings on
        // The 50 ms right after the input goes silent (2205 frames) must still carry tail energy.
        EXPECT_GT(rms(pull(kRate / 20), 0), 1e-4);
        tone_.level = 0.25f;
    }
    EXPECT_EQ(chain_->setReverbAlgorithm(0), DspState::Off);
    pull(kRate / 4);
    tone_.level = 0.0f;
    // With the reverb off, the silent input must come out exactly silent, so no tail is left
    // behind.
    EXPECT_EQ(rms(pull(1024), 0), 0.0) << "no reverb left running";

    // A switch replaces the reverb: what comes out afterwards is the new algorithm's alone, as from a
    // chain that never had the old one (left attached, the old one would go on colouring the sound).
    tone_.level = 0.25f;
    for (const auto& [from, to] : {std::pair{1, 2}, std::pair{2, 3}, std::pair{3, 1}}) {
        SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
        chain_->setReverbAlgorithm(from);
        pull(kRate / 4);
        ASSERT_EQ(chain_->setReverbAlgorithm(to), DspState::Running);
        // The copy is taken right after the switch, so a second stream starting from it produces
        // the same input from here on.
        Tone same = tone_;  // the same input from here on
        const audio::Handle other =
            audio::streamCreate(kRate, 2, audio::kFlagDecode | audio::kFlagFloat, &toneProc, &same);
        ASSERT_NE(other, 0u);
        // This chain has the same parameters and settings, no message boxes and no HRTF, and has
        // only ever run the new algorithm.
        EffectChain alone(params_, settings_, [](const std::string&, const std::string&) {}, {});
        alone.attach(other);
        ASSERT_EQ(alone.setReverbAlgorithm(to), DspState::Running);
        const std::vector<float> got = pull(kRate / 4);
        const std::vector<float> want = pullFrom(other, kRate / 4);
        ASSERT_EQ(got.size(), want.size());
        double worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, double(std::abs(got[i] - want[i])));
        // Every sample must match the lone chain within 1e-6. This holds only if the switch left
        // nothing of the old reverb or its state in the stream's chain.
        EXPECT_LT(worst, 1e-6) << "the old reverb is still in the chain";
        // The lone chain is detached before its stream is freed.
        alone.detach();
        audio::streamFree(other);
    }
}

TEST_F(EffectChainTest, AMissingHrtfFileKeeps3dAudioOffWithTheReason) {
    makeChain((dir_ / "missing.sofa").string());
    // The setting is on, so attaching tries to start 3D audio with an HRTF path that does not
    // exist.
    settings_.dspEffects.spatialAudio = true;
    chain_->attach(stream_);
    const std::string box = "3D Audio Error: 3D audio could not be initialized. Please reinstall Lirevo.";
    // Attaching reports exactly one box with the reason.
    EXPECT_EQ(boxes_, std::vector<std::string>{box});
    // The failure also clears the setting.
    EXPECT_FALSE(settings_.dspEffects.spatialAudio);
    EXPECT_EQ(chain_->setGroup(dsp_group::kSpatial, true), DspState::Off);
    // Switching 3D audio on again refuses and adds a second box.
    EXPECT_EQ(boxes_.size(), 2u);
    chain_->detach();
    // The HRTF is checked even without a stream, so the switch answers Off and does not store it.
    EXPECT_EQ(chain_->setGroup(dsp_group::kSpatial, true), DspState::Off)
        << "checked even with nothing playing";
}

TEST_F(EffectChainTest, ImpulseResponsesLoadThroughTheLayer) {
    makeChain();
    std::string error;
    // A file that does not exist fails with a non-empty error.
    EXPECT_FALSE(chain_->loadImpulseResponse((dir_ / "none.wav").string(), error));
    EXPECT_FALSE(error.empty());

    // A one-sample response at full scale: the wet signal is the dry one, one 1024-frame block late.
    std::vector<float> impulse(64, 0.0f);
    // This is the largest positive 16-bit value, so the sample is full scale in the written file.
    impulse[0] = 32767.0f / 32768.0f;
    writeWav16((dir_ / "impulse.wav").string(), kRate, 1, impulse);
    ASSERT_TRUE(chain_->loadImpulseResponse((dir_ / "impulse.wav").string(), error)) << error;
    // A successful load records the file's path in the settings.
    EXPECT_EQ(settings_.dspEffects.convolutionIR, (dir_ / "impulse.wav").string());

    // Longer than real-time convolution allows: refused, the loaded one stays.
    writeWav16((dir_ / "long.wav").string(), kRate, 1,
               std::vector<float>(static_cast<std::size_t>(kRate) * 21, 0.01f));
    EXPECT_FALSE(chain_->loadImpulseResponse((dir_ / "long.wav").string(), error));
    EXPECT_NE(error.find("20"), std::string::npos) << error;
    // The refused file does not replace the recorded path.
    EXPECT_EQ(settings_.dspEffects.convolutionIR, (dir_ / "impulse.wav").string());

    // With 28 at 100 and 29 at 0, the checks below expect only the delayed copy of the input.
    params_.store(28, 100.0f);  // all wet
    params_.store(29, 0.0f);
    settings_.dspEffects.convolution = true;
    chain_->attach(stream_);
    Tone reference = tone_;
    const std::vector<float> got = pull(4096);
    std::vector<float> dry(got.size());
    toneProc(0, dry.data(), dry.size() / 2, &reference);
    // The first 1024 frames (2048 floats) are silent while the convolution fills its first block.
    for (std::size_t i = 0; i < 1024 * 2; ++i) ASSERT_EQ(got[i], 0.0f) << i;
    // After that, each sample must match the dry signal from 1024 frames earlier, within 1e-3.
    for (std::size_t i = 1024 * 2; i < got.size(); ++i) ASSERT_NEAR(got[i], dry[i - 1024 * 2], 1e-3) << i;
}

}  // namespace
}  // namespace lirevo

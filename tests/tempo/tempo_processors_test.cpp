// The three tempo processors against the real audio layer: synthetic decoding sources in, decoding
// output streams read with channelGetData out (no device needed).

#include <gtest/gtest.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_layer.h"
#include "audio/layer_fakes.h"
#include "tempo/rubberband_processor.h"
#include "tempo/soundtouch_processor.h"
#include "tempo/speech_like.h"
#include "tempo/speedy_processor.h"
#include "tempo/tempo_processor.h"

namespace lirevo {
namespace {

using audio::Handle;
using audio::test::channelOf;
using audio::test::sine;
using audio::test::zeroCrossingFrequency;

constexpr int kRate = 44100;

struct Maker {
    std::string name;
    std::function<std::unique_ptr<TempoProcessor>()> make;
};

// Settings live as long as the test binary; each processor reads its own section.
SoundTouchSettings g_soundTouch;
SpeedySettings g_speedyNonlinear{true};
SpeedySettings g_speedyPlain{false};
SignalsmithSettings g_rubberBandFiner{0, 0};
SignalsmithSettings g_rubberBandFaster{1, 0};

template <typename P, typename S>
std::function<std::unique_ptr<TempoProcessor>()> offline(const S& settings) {
    return [&settings] {
        auto p = std::make_unique<P>(settings);
        p->setDecodeOutput(true);
        return std::unique_ptr<TempoProcessor>(std::move(p));
    };
}

std::vector<Maker> allProcessors() {
    return {
        {"SoundTouch", offline<SoundTouchProcessor>(g_soundTouch)},
        {"Speedy nonlinear", offline<SpeedyProcessor>(g_speedyNonlinear)},
        {"Speedy plain", offline<SpeedyProcessor>(g_speedyPlain)},
        {"Rubber Band R3", offline<RubberBandProcessor>(g_rubberBandFiner)},
        {"Rubber Band R2", offline<RubberBandProcessor>(g_rubberBandFaster)},
    };
}

Handle decoder(std::unique_ptr<audio::DecodeSource> source) {
    return audio::streamCreateFromSource(std::move(source), audio::kFlagDecode);
}

// Reads the output stream to its end (or `maxSeconds` of output); interleaved samples.
std::vector<float> render(Handle output, int channels, double maxSeconds = 60.0) {
    std::vector<float> out;
    std::vector<float> block(4096 * channels);
    const auto limit = static_cast<std::size_t>(maxSeconds * kRate * channels);
    while (out.size() < limit) {
        const std::int64_t got = audio::channelGetData(output, block.data(), block.size() * sizeof(float));
        if (got < 0) break;
        out.insert(out.end(), block.begin(), block.begin() + got / static_cast<std::int64_t>(sizeof(float)));
    }
    return out;
}

// A processor with its own source, released and freed at the end of the test.
struct Rig {
    std::unique_ptr<TempoProcessor> processor;
    Handle source = 0;
    Handle output = 0;

    Rig(const Maker& maker, std::unique_ptr<audio::DecodeSource> src, float tempo, float pitch = 0.0f) {
        processor = maker.make();
        source = decoder(std::move(src));
        processor->setTempo(tempo);
        processor->setPitch(pitch);
        output = processor->createStream(source, static_cast<float>(kRate));
    }
    ~Rig() {
        const bool ownsSource = processor->algorithm() != 0;  // SoundTouch frees it with its stream
        processor->release();
        if (ownsSource) audio::streamFree(source);
    }
};

float tempoFor(double speed) {
    return static_cast<float>((speed - 1.0) * 100.0);
}

TEST(TempoProcessors, OutputLengthIsInputOverSpeedAfterTheEnd) {
    constexpr double kSeconds = 8.0;
    constexpr int kChannels = 2;
    for (const Maker& maker : allProcessors()) {
        for (const double speed : {0.5, 1.0, 1.5, 2.0, 3.0}) {
            SCOPED_TRACE(maker.name + " at " + std::to_string(speed) + "x");
            Rig rig(maker, sine(440.0, kRate, kChannels, kSeconds), tempoFor(speed));
            ASSERT_NE(rig.output, 0u);
            const std::vector<float> out = render(rig.output, kChannels);
            const double seconds = static_cast<double>(out.size()) / kChannels / kRate;
            EXPECT_NEAR(seconds, kSeconds / speed, 0.02 * kSeconds / speed);
        }
    }
}

TEST(TempoProcessors, TwelveSemitonesUpDoublesATonesFrequencyAtTheSameLength) {
    constexpr double kSeconds = 4.0;
    for (const Maker& maker : allProcessors()) {
        SCOPED_TRACE(maker.name);
        Rig rig(maker, sine(440.0, kRate, 1, kSeconds), 0.0f, 12.0f);
        ASSERT_NE(rig.output, 0u);
        const std::vector<float> out = render(rig.output, 1);
        EXPECT_NEAR(static_cast<double>(out.size()) / kRate, kSeconds, 0.02 * kSeconds);
        // Away from the start and the flushed end.
        ASSERT_GT(out.size(), static_cast<std::size_t>(3 * kRate));
        const std::vector<float> middle(out.begin() + kRate / 2, out.begin() + 3 * kRate);
        EXPECT_NEAR(zeroCrossingFrequency(middle, kRate), 880.0, 4.0);
    }
}

// Seeking after the source was read to its end (as while paused at the end) empties the queue and
// clears `ended`, so the rest of the file plays again from the new point.
TEST(TempoProcessors, SeekWhilePausedEmptiesTheQueueAndClearsTheEnd) {
    constexpr double kSeconds = 4.0;
    for (const Maker& maker : allProcessors()) {
        SCOPED_TRACE(maker.name);
        Rig rig(maker, sine(330.0, kRate, 2, kSeconds), tempoFor(2.0));
        ASSERT_NE(rig.output, 0u);
        // Part of the way: something waits in the queue.
        std::vector<float> block(1000 * 2);
        ASSERT_GT(audio::channelGetData(rig.output, block.data(), block.size() * sizeof(float)), 0);
        auto& pull = dynamic_cast<PullProcessor&>(*rig.processor);
        const auto queued = [&] { return pull.queuedSamples(); };
        const auto ended = [&] { return pull.ended(); };
        EXPECT_GT(queued(), 0u);
        rig.processor->seek(1.0);
        EXPECT_EQ(queued(), 0u);
        EXPECT_FALSE(ended());
        EXPECT_NEAR(rig.processor->position(), 1.0, 0.01);

        // To the end, then back.
        render(rig.output, 2);
        EXPECT_TRUE(ended());
        rig.processor->seek(2.0);
        EXPECT_EQ(queued(), 0u);
        EXPECT_FALSE(ended());
        audio::channelSetPosition(rig.output, 0, true);  // the output stream restarts after its end
        const std::vector<float> rest = render(rig.output, 2);
        EXPECT_NEAR(static_cast<double>(rest.size()) / 2 / kRate, 1.0, 0.15);
    }
}

TEST(TempoProcessors, LengthAndPositionOfAnUnknownLengthSourceAreZero) {
    for (const Maker& maker : allProcessors()) {
        SCOPED_TRACE(maker.name);
        Rig rig(maker, std::make_unique<audio::test::NetworkSource>(), 0.0f);
        ASSERT_NE(rig.output, 0u);
        EXPECT_EQ(rig.processor->length(), 0.0);
        EXPECT_GE(rig.processor->position(), 0.0);
        audio::streamFree(rig.source);  // the engine frees it first on a failed open
        EXPECT_EQ(rig.processor->length(), 0.0);
        EXPECT_EQ(rig.processor->position(), 0.0);
        rig.source = 0;
    }
}

// A failed createStream leaves no lock held: release and a second createStream work (a deadlock would
// trip the time-out).
TEST(TempoProcessors, FailedCreateLeavesTheProcessorUsable) {
    for (const Maker& maker : allProcessors()) {
        SCOPED_TRACE(maker.name);
        auto done = std::async(std::launch::async, [&maker] {
            auto p = maker.make();
            const Handle gone = decoder(sine(440.0, kRate, 2, 1.0));
            audio::streamFree(gone);
            const bool failedOnBadSource = p->createStream(gone, kRate) == 0;
            const Handle source = decoder(sine(440.0, kRate, 2, 1.0));
            // The output stream cannot be made at this rate, after the stretcher was.
            const bool failedOnOutput = p->createStream(source, 800000.0f) == 0;
            p->release();
            const bool recovered = p->createStream(source, kRate) != 0 && p->isActive();
            p->release();
            audio::streamFree(source);  // SoundTouch has freed it already
            return failedOnBadSource && failedOnOutput && recovered;
        });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "deadlock";
        EXPECT_TRUE(done.get());
    }
}

// Sources shorter than the stretcher's output latency, and empty ones: the priming read takes what is
// really there, and the output ends with about the input's length.
TEST(TempoProcessors, ShortAndEmptySourcesEnd) {
    for (const Maker& maker : allProcessors()) {
        for (const double seconds : {0.0, 0.01, 0.3}) {
            SCOPED_TRACE(maker.name + " " + std::to_string(seconds) + " s");
            Rig rig(maker, sine(440.0, kRate, 2, seconds), 0.0f);
            ASSERT_NE(rig.output, 0u);
            const std::vector<float> out = render(rig.output, 2, 5.0);
            EXPECT_LE(static_cast<double>(out.size()) / 2 / kRate, seconds + 0.1);
        }
    }
}

// The [SoundTouch] options reach SoundTouch when the stream is made; tempo reads back as set.
TEST(SoundTouchProcessor, OptionsReachSoundTouch) {
    SoundTouchSettings settings;
    settings.aaFilterLength = 64;
    settings.sequenceMs = 82;
    settings.overlapMs = 8;
    settings.quickAlgorithm = true;
    SoundTouchProcessor p(settings);
    p.setDecodeOutput(true);
    ASSERT_NE(p.createStream(decoder(sine(440.0, kRate, 2, 1.0)), kRate), 0u);
    p.setTempo(25.0f);
    EXPECT_FLOAT_EQ(p.getTempo(), 25.0f);
    struct Case {
        const char* name;
        int id;
        int expected;
    } cases[] = {{"AA filter length", SETTING_AA_FILTER_LENGTH, 64},
                 {"sequence ms", SETTING_SEQUENCE_MS, 82},
                 {"overlap ms", SETTING_OVERLAP_MS, 8},
                 {"quick seek", SETTING_USE_QUICKSEEK, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(p.soundTouchSetting(c.id), c.expected);
    }
    p.release();
}

TEST(ProcessorSlot, TypesMakeTheirProcessorsAndUnknownTypesSoundTouch) {
    struct Case {
        int type;
        int algorithm;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 0}, {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ProcessorSlot slot;
        slot.setProcessorType(c.type);
        TempoProcessor* p = slot.currentProcessor();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->algorithm(), c.algorithm);
        EXPECT_FALSE(p->isActive());
    }
}

TEST(RubberBandProcessor, PresetChoosesTheEngine) {
    struct Case {
        int preset;
        RubberBandStretch::Engine engine;
    };
    const Case cases[] = {{0, RubberBandStretch::Engine::Finer},
                          {1, RubberBandStretch::Engine::Faster},
                          {7, RubberBandStretch::Engine::Faster},
                          {-3, RubberBandStretch::Engine::Finer}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        const SignalsmithSettings settings{c.preset, 0};
        RubberBandProcessor p(settings);
        p.setDecodeOutput(true);
        const Handle source = decoder(sine(440.0, kRate, 2, 1.0));
        ASSERT_NE(p.createStream(source, kRate), 0u);
        EXPECT_EQ(p.engine(), c.engine);
        p.release();
        audio::streamFree(source);
    }
}

// The limit (Hz in the settings) becomes a fraction of the sample rate with every transposition set
// from the settings; a seek drops it until the next pitch change.
TEST(RubberBandProcessor, TonalityLimitRules) {
    struct Case {
        int limitHz;
        float expected;
    };
    const Case cases[] = {{8000, 8000.0f / kRate}, {0, 0.0f}, {-5, 0.0f}, {30000, 20000.0f / kRate}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limitHz);
        const SignalsmithSettings settings{0, c.limitHz};
        RubberBandProcessor p(settings);
        p.setDecodeOutput(true);
        p.setPitch(3.0f);
        const Handle source = decoder(sine(440.0, kRate, 2, 3.0));
        ASSERT_NE(p.createStream(source, kRate), 0u);
        EXPECT_FLOAT_EQ(p.tonalityLimit(), c.expected);
        EXPECT_EQ(p.formantsPreserved(), c.expected > 0.0f);
        p.seek(1.0);
        EXPECT_FLOAT_EQ(p.tonalityLimit(), 0.0f);
        EXPECT_FALSE(p.formantsPreserved());
        p.setPitch(-2.0f);
        EXPECT_FLOAT_EQ(p.tonalityLimit(), c.expected);
        p.release();
        audio::streamFree(source);
    }
}

// Tempo 200 % is a speed of 3; above the processors' ranges the speed holds at 10 (Rubber Band) and 6
// (Speedy).
TEST(TempoProcessors, SpeedIsHeldAtTheProcessorsRange) {
    struct Case {
        std::string name;
        float tempo;
        float rate;
        double speed;
    };
    const Case cases[] = {{"Rubber Band R3", 200.0f, 1.0f, 3.0},
                          {"Rubber Band R3", 200.0f, 4.0f, 10.0},
                          {"Speedy plain", 200.0f, 4.0f, 6.0}};
    constexpr double kSeconds = 12.0;
    const std::vector<Maker> makers = allProcessors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " rate " + std::to_string(c.rate));
        // A row naming no processor (one since renamed) fails rather than checking nothing.
        const auto maker =
            std::find_if(makers.begin(), makers.end(), [&c](const Maker& m) { return m.name == c.name; });
        ASSERT_NE(maker, makers.end()) << "no processor is named " << c.name;
        auto p = maker->make();
        p->setRate(c.rate);
        p->setTempo(c.tempo);
        const Handle source = decoder(sine(440.0, kRate, 1, kSeconds));
        const Handle output = p->createStream(source, kRate);
        ASSERT_NE(output, 0u);
        const double seconds = static_cast<double>(render(output, 1).size()) / kRate;
        EXPECT_NEAR(seconds, kSeconds / c.speed, 0.03 * kSeconds / c.speed);
        p->release();
        audio::streamFree(source);
    }
}

// A minute of speech-like input at 2x with the nonlinear speed-up: the output is half as long within
// 5 %, so the varying speed averages to the requested one through Sonic too.
TEST(SpeedyProcessor, NonlinearSpeedupKeepsTheAverageOverAMinuteOfSpeech) {
    auto speech = std::make_shared<std::vector<float>>(test::speechLike(60.0, kRate));
    auto source = std::make_unique<audio::test::GeneratorSource>(
        [speech](std::int64_t frame, int) { return (*speech)[static_cast<std::size_t>(frame)]; }, kRate, 1,
        static_cast<double>(speech->size()) / kRate);
    Rig rig({"Speedy nonlinear", offline<SpeedyProcessor>(g_speedyNonlinear)}, std::move(source), 100.0f);
    ASSERT_NE(rig.output, 0u);
    const double seconds = static_cast<double>(render(rig.output, 1, 120.0).size()) / kRate;
    EXPECT_NEAR(seconds, 30.0, 0.05 * 30.0);
}

}  // namespace
}  // namespace lirevo

/*
 * Tests CenterCanceller::process, which changes interleaved audio in place. Zero or negative
 * strength blends each frame towards the mid of its two channels with no delay. Positive strength
 * removes the centre in kFrame-sized frames and delays the output by kFrame - 1 frames, whatever
 * block sizes arrive. Switching away from removal, or calling reset, discards what was buffered.
 */
#include "effects/procedures/center_canceller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

#include "procedures_test_support.h"

namespace lirevo {
namespace {

constexpr std::size_t kLatency = CenterCanceller::kFrame - 1;  // output frame n carries input n - 4095

TEST(CenterCanceller, ZeroPassesAndNegativeBlendsTowardsTheMid) {
    const std::vector<float> input = test::noise(2 * 3000, 0.8f, 11);
    for (float strength : {0.0f, -0.5f, -1.0f}) {
        SCOPED_TRACE(strength);
        CenterCanceller canceller;
        std::vector<float> out = input;
        canceller.process(out.data(), out.size() / 2, 2, strength);
        for (std::size_t i = 0; i < out.size(); i += 2) {
            const float mid = (input[i] + input[i + 1]) / 2;
            // keep = 1 + strength: with L 0.6 and R 0.2 the mid is 0.4, and strength -0.5 gives L
            // 0.5 and R 0.3; -1 turns both channels into the mid.
            const float keep = 1.0f + strength;
            ASSERT_NEAR(out[i], mid + (input[i] - mid) * keep, 1e-6f) << "frame " << i / 2;
            ASSERT_NEAR(out[i + 1], mid + (input[i + 1] - mid) * keep, 1e-6f) << "frame " << i / 2;
        }
    }
}

TEST(CenterCanceller, RemovalStartsWithExactly4096SilentFrames) {
    CenterCanceller canceller;
    std::vector<float> out = test::stereoTone(8192, 1000.0, 0.5f, 0.0f);  // left only: survives
    canceller.process(out.data(), out.size() / 2, 2, 1.0f);
    const auto firstSound = std::find_if(out.begin(), out.end(), [](float v) { return v != 0.0f; });
    // The output stays exactly zero until the first full frame has been collected.
    EXPECT_EQ((firstSound - out.begin()) / 2, CenterCanceller::kFrame);
    EXPECT_GT(test::channelRms(out, 0, 6000, 8192), 0.1);
}

// A barely-there strength leaves every bin at (almost) unity gain: the frames add back up to the
// input at its own level, 4095 frames late, whatever pieces the mixer hands over.
TEST(CenterCanceller, WeakRemovalReconstructsTheInputLateAtUnityGain) {
    const std::vector<float> input = test::noise(2 * 20000, 0.5f, 5);
    // Block sizes range from single frames to blocks larger than kFrame, so reassembly across
    // calls is covered.
    for (std::size_t block : {1u, 441u, 1024u, 5000u}) {
        SCOPED_TRACE(block);
        CenterCanceller canceller;
        std::vector<float> out = input;
        test::inBlocks(out, block,
                       [&](float* data, std::size_t frames) { canceller.process(data, frames, 2, 1e-5f); });
        double worst = 0.0;
        // The first two frames are skipped as warm-up before the output is compared with the
        // delayed input.
        for (std::size_t n = 2 * CenterCanceller::kFrame; n < out.size() / 2; ++n)
            for (std::size_t c = 0; c < 2; ++c)
                worst = std::max(
                    worst, static_cast<double>(std::abs(out[2 * n + c] - input[2 * (n - kLatency) + c])));
        EXPECT_LT(worst, 2e-3);
    }
}

TEST(CenterCanceller, FullRemovalCutsTheCentreAndKeepsTheSides) {
    struct Case {
        const char* name;
        float left, right;
        double minDb, maxDb;  // output level against input level, per channel with signal
    };
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"centre", 0.5f, 0.5f, -kInf, -20.0},
        {"left only", 0.5f, 0.0f, -4.0, 0.5},
        {"right only", 0.0f, 0.5f, -4.0, 0.5},
        {"opposite phase", 0.5f, -0.5f, -1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CenterCanceller canceller;
        std::vector<float> out = test::stereoTone(44100, 440.0, c.left, c.right);
        const std::vector<float> input = out;
        test::inBlocks(out, 1024,
                       [&](float* data, std::size_t frames) { canceller.process(data, frames, 2, 1.0f); });
        for (int channel = 0; channel < 2; ++channel) {
            const double in = test::channelRms(input, channel, 0, 44100);
            // A silent input channel is skipped to avoid dividing by zero.
            if (in == 0.0) continue;
            const double db =
                test::decibels(test::channelRms(out, channel, 3 * CenterCanceller::kFrame, 44100) / in);
            EXPECT_GE(db, c.minDb) << "channel " << channel;
            EXPECT_LE(db, c.maxDb) << "channel " << channel;
        }
    }
}

// Audio buffered before removal paused (or before the glue reset the canceller) never comes out
// after it resumes: feeding silence afterwards yields silence.
TEST(CenterCanceller, NothingBufferedSurvivesAPause) {
    struct Case {
        const char* name;
        std::function<void(CenterCanceller&, std::vector<float>&)> pause;
    };
    const Case cases[] = {
        {"strength 0",
         [](CenterCanceller& cc, std::vector<float>& b) { cc.process(b.data(), b.size() / 2, 2, 0.0f); }},
        {"keep centre",
         [](CenterCanceller& cc, std::vector<float>& b) { cc.process(b.data(), b.size() / 2, 2, -0.5f); }},
        {"mono buffer",
         [](CenterCanceller& cc, std::vector<float>& b) { cc.process(b.data(), b.size(), 1, 1.0f); }},
        {"reset", [](CenterCanceller& cc, std::vector<float>&) { cc.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CenterCanceller canceller;
        // More than three frames of loud tone, so the canceller's buffers are full when the pause
        // comes.
        std::vector<float> loud = test::stereoTone(3 * CenterCanceller::kFrame + 500, 300.0, 0.9f, 0.1f);
        canceller.process(loud.data(), loud.size() / 2, 2, 1.0f);
        ASSERT_GT(test::channelRms(loud, 0, loud.size() / 2 - 1000, loud.size() / 2), 0.1);

        // Nonzero audio passed during the pause must not leak through afterwards either.
        std::vector<float> between(2 * 256, 0.25f);
        c.pause(canceller, between);

        std::vector<float> after(2 * 3 * CenterCanceller::kFrame, 0.0f);
        canceller.process(after.data(), after.size() / 2, 2, 1.0f);
        // The largest magnitude in the output must be exactly zero, not just small.
        EXPECT_EQ(*std::max_element(after.begin(), after.end(),
                                    [](float a, float b) { return std::abs(a) < std::abs(b); }),
                  0.0f);
    }
}

}  // namespace
}  // namespace lirevo

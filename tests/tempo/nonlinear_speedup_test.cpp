/*
 * Drives NonlinearSpeedup hop by hop over synthetic speech. configure() takes the rate and channel
 * count, then nextSpeed() is called for each hop of hopFrames() frames with the requested speed.
 * The tests check four things. The time-weighted average matches the request while pauses run
 * faster than syllables. Speeds at or below 1 pass unchanged. Results stay within kMinSpeed and
 * kMaxSpeed. An instance that was never configured passes the clamped request through.
 */
#include "tempo/nonlinear_speedup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tempo/speech_like.h"

namespace lirevo {
namespace {

constexpr int kRate = 44100;

// Over a minute of speech-like input, the planned output is input / requested within 5 %, and pauses
// go faster than the syllables.
TEST(NonlinearSpeedup, AverageSpeedHoldsOverAMinuteOfSpeech) {
    const std::vector<float> speech = test::speechLike(60.0, kRate);
    for (const float requested : {1.25f, 1.5f, 2.0f, 3.0f, 4.0f}) {
        SCOPED_TRACE(requested);
        NonlinearSpeedup speedup;
        ASSERT_TRUE(speedup.configure(kRate, 1));
        const int hop = speedup.hopFrames();
        double output = 0.0;
        double quietSpeed = 0.0, loudSpeed = 0.0;
        int quietHops = 0, loudHops = 0;
        float lowest = 100.0f, highest = 0.0f;
        for (std::size_t at = 0; at < speech.size(); at += hop) {
            const int n = static_cast<int>(std::min<std::size_t>(hop, speech.size() - at));
            const float speed = speedup.nextSpeed(speech.data() + at, n, requested);
            // Output time is each hop's frames divided by its speed, so the average is the input
            // length over the total output. For example, 1000 frames at 2.0 give 500.
            output += n / speed;
            lowest = std::min(lowest, speed);
            highest = std::max(highest, speed);
            double energy = 0.0;
            for (int i = 0; i < n; ++i) energy += speech[at + i] * speech[at + i];
            // A mean square below 1e-8 counts as a pause and one above 1e-3 as a syllable. Hops in
            // between count as neither.
            if (energy / n < 1e-8) {
                quietSpeed += speed;
                ++quietHops;
            } else if (energy / n > 1e-3) {
                loudSpeed += speed;
                ++loudHops;
            }
        }
        const double average = static_cast<double>(speech.size()) / output;
        EXPECT_NEAR(average, requested, 0.05 * requested);
        ASSERT_GT(quietHops, 0);
        ASSERT_GT(loudHops, 0);
        // Pauses must run on average more than 15 % faster than syllables.
        EXPECT_GT(quietSpeed / quietHops, 1.15 * loudSpeed / loudHops);
        EXPECT_GE(lowest, NonlinearSpeedup::kMinSpeed);
        EXPECT_LE(highest, NonlinearSpeedup::kMaxSpeed);
    }
}

// At or below normal speed nothing varies; requests outside the stretcher's range come back clamped.
TEST(NonlinearSpeedup, PlainAtOrBelowNormalSpeedAndClamped) {
    const std::vector<float> speech = test::speechLike(3.0, kRate);
    struct Case {
        float requested;
        float expected;
    };
    // 0.01 lies below the stretcher's range and comes back as kMinSpeed.
    const Case cases[] = {{1.0f, 1.0f}, {0.5f, 0.5f}, {0.01f, NonlinearSpeedup::kMinSpeed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        NonlinearSpeedup speedup;
        ASSERT_TRUE(speedup.configure(kRate, 1));
        for (std::size_t at = 0; at + speedup.hopFrames() <= speech.size(); at += speedup.hopFrames()) {
            ASSERT_FLOAT_EQ(speedup.nextSpeed(speech.data() + at, speedup.hopFrames(), c.requested),
                            c.expected);
        }
    }
    NonlinearSpeedup speedup;
    ASSERT_TRUE(speedup.configure(kRate, 1));
    for (std::size_t at = 0; at + speedup.hopFrames() <= speech.size(); at += speedup.hopFrames()) {
        // 50 is far above the range, so every hop must stay at or under kMaxSpeed.
        ASSERT_LE(speedup.nextSpeed(speech.data() + at, speedup.hopFrames(), 50.0f),
                  NonlinearSpeedup::kMaxSpeed);
    }
}

TEST(NonlinearSpeedup, RefusesFormatsItCannotAnalyse) {
    NonlinearSpeedup speedup;
    // A zero rate or zero channels are refused.
    EXPECT_FALSE(speedup.configure(0, 2));
    EXPECT_FALSE(speedup.configure(44100, 0));
    // Unconfigured, it passes the request through (clamped) instead of reading the frames.
    const float frame[2] = {0.0f, 0.0f};
    EXPECT_FLOAT_EQ(speedup.nextSpeed(frame, 1, 2.0f), 2.0f);
}

}  // namespace
}  // namespace lirevo

// The echo: where an impulse comes back, how loud, and on which side.

#include "effects/builtin/echo.h"

#include <gtest/gtest.h>

#include "signal_support.h"

namespace lirevo {
namespace {

TEST(Echo, ImpulseRepeatsAtTheDelayWithWetLevelThenFeedback) {
    struct Case {
        const char* name;
        int channels;
        bool stereo;
        float delay;
        int rate;
        // Expected left/right at 0, D and 2D frames.
        float l0, r0, lD, rD, l2D, r2D;
    };
    const float dry = 0.7f, wet = 0.3f, fb = 0.5f;
    const Case cases[] = {
        {"stereo crosses", 2, true, 0.3f, 44100, dry, 0, wet, 0, 0, wet * fb},
        {"stereo off keeps sides", 2, false, 0.3f, 44100, dry, 0, wet, 0, wet * fb, 0},
        {"mono", 1, true, 0.25f, 48000, dry, 0, wet, 0, wet * fb, 0},
        {"longest delay", 2, true, 2.0f, 44100, dry, 0, wet, 0, 0, wet * fb},
        {"shortest delay", 2, false, 0.001f, 44100, dry, 0, wet, 0, wet * fb, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Echo echo;
        echo.prepare(c.rate, c.channels);
        echo.setParameters({dry, wet, fb, c.delay, c.stereo});
        const std::size_t d = static_cast<std::size_t>(std::lround(c.delay * c.rate));
        std::vector<float> buffer = test::impulse(c.channels, 3 * d);  // up to the third repeat
        test::run(echo, buffer, c.channels, c.rate, 512);
        const auto left = test::channelOf(buffer, c.channels, 0);
        const auto right =
            c.channels > 1 ? test::channelOf(buffer, c.channels, 1) : std::vector<float>(left.size());
        EXPECT_FLOAT_EQ(left[0], c.l0);
        EXPECT_FLOAT_EQ(right[0], c.r0);
        EXPECT_FLOAT_EQ(left[d], c.lD);
        EXPECT_FLOAT_EQ(right[d], c.rD);
        EXPECT_FLOAT_EQ(left[2 * d], c.l2D);
        EXPECT_FLOAT_EQ(right[2 * d], c.r2D);
        // Nothing anywhere else.
        double other = 0.0;
        for (std::size_t i = 1; i < left.size(); ++i)
            if (i != d && i != 2 * d) other += std::fabs(left[i]) + std::fabs(right[i]);
        EXPECT_EQ(other, 0.0);
    }
}

TEST(Echo, ResetClearsTheRepeats) {
    Echo echo;
    echo.prepare(44100, 2);
    std::vector<float> buffer = test::impulse(2, 1000);
    test::run(echo, buffer, 2, 44100);
    echo.reset();
    std::vector<float> after(2 * 44100, 0.0f);
    test::run(echo, after, 2, 44100);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float v) { return v == 0.0f; }));
}

}  // namespace
}  // namespace lirevo

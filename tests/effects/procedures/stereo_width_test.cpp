/*
 * Checks that applyStereoWidth keeps mid = (L + R) / 2 and multiplies side = (L - R) / 2 by the
 * width. It also checks that stereo width, CenterCanceller and Convolver each leave mono and
 * six-channel buffers bit for bit unchanged.
 */
#include "effects/procedures/stereo_width.h"

#include <gtest/gtest.h>

#include <cstring>

#include "effects/procedures/center_canceller.h"
#include "effects/procedures/convolver.h"
#include "procedures_test_support.h"

namespace lirevo {
namespace {

TEST(StereoWidth, KeepsTheMidAndScalesTheSide) {
    const std::vector<float> input = test::noise(2 * 512, 0.8f, 7);
    // Width 0 removes the side entirely, 1 keeps it, and 2 doubles it.
    for (float width : {0.0f, 0.5f, 1.0f, 2.0f}) {
        SCOPED_TRACE(width);
        std::vector<float> out = input;
        applyStereoWidth(out.data(), out.size() / 2, 2, width);
        for (std::size_t i = 0; i < out.size(); i += 2) {
            // Mid and side of the dry frame, for example L = 0.5 and R = 0.1 give mid 0.3 and side
            // 0.2.
            const float inMid = (input[i] + input[i + 1]) / 2, inSide = (input[i] - input[i + 1]) / 2;
            const float outMid = (out[i] + out[i + 1]) / 2, outSide = (out[i] - out[i + 1]) / 2;
            ASSERT_NEAR(outMid, inMid, 1e-6f) << "frame " << i / 2;
            ASSERT_NEAR(outSide, width * inSide, 1e-6f) << "frame " << i / 2;
        }
        if (width == 0.0f) {
            // With no side left, both channels must be exactly equal, not merely close.
            for (std::size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]);
        }
    }
}

// Every procedure works on stereo only: a mono (or multichannel) buffer comes out bit for bit.
TEST(Procedures, NonStereoBuffersPassUntouched) {
    ImpulseResponse ir;
    // A stereo response of unequal lengths, so a stereo buffer would really be changed.
    ir.left = {0.5f, 0.25f};
    ir.right = {0.1f};
    std::string error;
    auto convolver = Convolver::create(ir, error);
    ASSERT_TRUE(convolver) << error;
    CenterCanceller canceller;

    for (int channels : {1, 6}) {
        SCOPED_TRACE(channels);
        // 6000 frames of noise for each channel count.
        const std::vector<float> input = test::noise(static_cast<std::size_t>(channels) * 6000, 0.9f, 3);
        const std::size_t frames = input.size() / static_cast<std::size_t>(channels);
        std::vector<float> out = input;
        applyStereoWidth(out.data(), frames, channels, 2.0f);
        // Strengths include -1, outside the usual range, to show the channel check comes before
        // the strength is used.
        for (float strength : {-1.0f, 0.5f, 1.0f}) canceller.process(out.data(), frames, channels, strength);
        convolver->process(out.data(), frames, channels, 1.0f, 6.0f);
        // memcmp compares bits, so even a sign flip on zero would fail.
        EXPECT_EQ(std::memcmp(out.data(), input.data(), sizeof(float) * input.size()), 0);
    }
}

}  // namespace
}  // namespace lirevo

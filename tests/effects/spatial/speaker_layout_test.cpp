/*
 * Checks the spatial layout helpers against worked numbers. speakerDirection turns a speaker
 * azimuth and a listener offset into a unit vector from the listener to the speaker. The layout
 * builders give each mode its speaker count, output gain, azimuths, upmix weights and per-speaker
 * gains. Table rows run under SCOPED_TRACE so a failure names its row.
 */
#include "effects/spatial/speaker_layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lirevo {
namespace {

TEST(SpeakerDirection, PointsFromTheListenerToTheSpeaker) {
    // h is the square root of one half, the size of each component of a unit vector lying halfway
    // between two axes.
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* name;
        float azimuth, x, y, z;
        Vec3 want;
    };
    // The rows imply a speaker one unit from the centre, with azimuth 0 at -z. Moving the listener
    // to x = -1 gives (1, 0, -1), which normalises to (h, 0, -h). A listener on the speaker, or
    // within 0.00005 of it, still gets straight ahead.
    const Case cases[] = {
        {"ahead", 0, 0, 0, 0, {0, 0, -1}},
        {"right", 90, 0, 0, 0, {1, 0, 0}},
        {"left", -90, 0, 0, 0, {-1, 0, 0}},
        {"behind", 180, 0, 0, 0, {0, 0, 1}},
        {"listener moved left: ahead turns right", 0, -1, 0, 0, {h, 0, -h}},
        {"listener raised: the speaker is below", 0, 0, 1, 0, {0, -h, -h}},
        {"listener far back: ahead stays ahead", 0, 0, 0, 50, {0, 0, -1}},
        {"listener on the speaker", 90, 1, 0, 0, {0, 0, -1}},
        {"listener almost on the speaker", 0, 0, 0, -0.99995f, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 v = speakerDirection(c.azimuth, c.x, c.y, c.z);
        EXPECT_NEAR(v.x, c.want.x, 1e-5f);
        EXPECT_NEAR(v.y, c.want.y, 1e-5f);
        EXPECT_NEAR(v.z, c.want.z, 1e-5f);
    }
}

// The NaN fallback is compared exactly, not within a tolerance, so it must be precisely (0, 0,
// -1).
TEST(SpeakerDirection, NotANumberFallsBackToAhead) {
    const Vec3 v = speakerDirection(std::nanf(""), 0, 0, 0);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, -1.0f);
}

TEST(SpeakerLayout, ModesPlaceTheirSpeakersAndScaleTheEars) {
    struct Case {
        const char* name;
        SpeakerLayout layout;
        int count;
        float outputGain;
        float azimuths[6];
    };
    // Width 60, rotation 10: the sides sit at 180 - 30 = 150 with the rear speaker, 60 x 0.33 + 90 =
    // 109.8 without.
    const Case cases[] = {
        {"binaural", binauralLayout(60, 10), 2, 0.707f, {-70, 50}},
        {"surround with rear centre", surroundLayout(60, 10, true), 6, 0.33f, {-50, 70, 10, -140, 160, 190}},
        {"surround without rear centre",
         surroundLayout(60, 10, false),
         5,
         0.38f,
         {-50, 70, 10, -99.8f, 119.8f}},
    };
    // The binaural ears shift by minus the rotation (-60 - 10, 60 - 10), while the surround fronts
    // shift by plus it (-60 + 10, 60 + 10). The ASSERT on the count stops a row before the azimuth
    // loop reads entries that row does not have.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.layout.count, c.count);
        EXPECT_FLOAT_EQ(c.layout.outputGain, c.outputGain);
        for (int s = 0; s < c.count; ++s)
            EXPECT_NEAR(c.layout.speakers[s].azimuth, c.azimuths[s], 1e-4f) << s;
    }
}

TEST(SpeakerLayout, SurroundUpMixFeedsEachSpeakerItsShare) {
    // L = 1, R = 0.25: front left 1, front right 0.25, centre 0.6 x 1.25 / 2, side left
    // 0.5 + 0.375, side right 0.125 - 0.375, rear centre 0.9 x 1.25 / 2.
    const float left = 1.0f, right = 0.25f;
    // The speakers run front left, front right, centre, side left, side right, rear centre. Each
    // feed is checked before the speaker's own gain, which the second loop checks separately.
    const float want[6] = {1.0f, 0.25f, 0.375f, 0.875f, -0.25f, 0.5625f};
    const SpeakerLayout layout = surroundLayout(45, 0, true);
    for (int s = 0; s < layout.count; ++s) {
        const VirtualSpeaker& speaker = layout.speakers[s];
        EXPECT_NEAR(speaker.fromLeft * left + speaker.fromRight * right, want[s], 1e-6f) << s;
    }
    const float gains[6] = {0.9f, 0.9f, 0.7f, 1.0f, 1.0f, 1.0f};
    for (int s = 0; s < layout.count; ++s) EXPECT_FLOAT_EQ(layout.speakers[s].gain, gains[s]) << s;
}

}  // namespace
}  // namespace lirevo

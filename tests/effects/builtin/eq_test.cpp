// The EQ: preamp gain and peaking bands, measured on steady tones after the filters settle.

#include <gtest/gtest.h>

#include "effects/builtin/gain_stage.h"
#include "effects/builtin/peaking_eq.h"
#include "signal_support.h"

namespace lirevo {
namespace {

// Level change (dB) a band makes on a tone, per channel.
std::vector<double> bandGainDb(const PeakEqParams& params, double toneHz, int rate, int channels = 2) {
    PeakingEq eq;
    eq.prepare(rate, channels);
    eq.setParameters(params);
    const std::size_t frames = static_cast<std::size_t>(rate);  // 1 s: the narrowest band here settles
    std::vector<float> buffer = test::tone(toneHz, 0.25, rate, channels, frames);
    const std::vector<float> input = buffer;
    test::run(eq, buffer, channels, rate);
    std::vector<double> out;
    for (int c = 0; c < channels; ++c) {
        const auto in = test::channelOf(input, channels, c);
        const auto got = test::channelOf(buffer, channels, c);
        out.push_back(test::rmsDb(got, frames / 2, frames) - test::rmsDb(in, frames / 2, frames));
    }
    return out;
}

TEST(PeakingEq, RaisesAndCutsAroundItsCentre) {
    struct Case {
        const char* name;
        PeakEqParams params;
        double toneHz;
        int rate;
        double expectDb;
    };
    const Case cases[] = {
        {"bass +12 dB at its centre", {0, 2.5f, 0.0f, 50.0f, 12.0f}, 50.0, 44100, 12.0},
        {"bass +12 dB leaves 5 kHz", {0, 2.5f, 0.0f, 50.0f, 12.0f}, 5000.0, 44100, 0.0},
        {"bass +12 dB at 96 kHz", {0, 2.5f, 0.0f, 50.0f, 12.0f}, 50.0, 96000, 12.0},
        {"mid -9 dB at its centre", {0, 2.5f, 0.0f, 1000.0f, -9.0f}, 1000.0, 48000, -9.0},
        {"mid -9 dB leaves 50 Hz", {0, 2.5f, 0.0f, 1000.0f, -9.0f}, 40.0, 48000, 0.0},
        {"a band edge is half the gain in dB", {0, 2.0f, 0.0f, 1000.0f, 12.0f}, 2000.0, 48000, 6.0},
        {"Q overrides the bandwidth", {0, 2.5f, 10.0f, 1000.0f, 12.0f}, 2000.0, 48000, 0.2},
        {"treble +6 dB at 12 kHz", {0, 2.5f, 0.0f, 12000.0f, 6.0f}, 12000.0, 44100, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (double db : bandGainDb(c.params, c.toneHz, c.rate)) EXPECT_NEAR(db, c.expectDb, 0.5);
    }
}

TEST(PeakingEq, TrebleCentreAboveNyquistStaysStableAndReadsBack) {
    // The default treble band (12 kHz) on 22.05 kHz audio: the design keeps the centre below
    // Nyquist, so the band still lifts the top of the spectrum and leaves the lows alone.
    const PeakEqParams treble{0, 2.5f, 0.0f, 12000.0f, 12.0f};
    PeakingEq eq;
    eq.prepare(22050, 2);
    eq.setParameters(treble);
    EXPECT_EQ(eq.parameters().center, 12000.0f);

    std::vector<float> buffer = test::noise(0.5, 2, 22050 * 4);
    test::run(eq, buffer, 2, 22050);
    ASSERT_TRUE(test::allFinite(buffer));
    EXPECT_LT(test::peakDb(buffer, 0, buffer.size()), 20.0);

    for (double db : bandGainDb(treble, 100.0, 22050)) EXPECT_NEAR(db, 0.0, 0.5);
    for (double db : bandGainDb(treble, 9000.0, 22050)) {
        EXPECT_GT(db, 3.0);
        EXPECT_LT(db, 12.5);
    }
}

TEST(PeakingEq, BandsNearNyquistStayInTheHighs) {
    // Wide bands centred high up: the lows stay where they were and the top is lifted.
    struct Case {
        float center;
        int rate;
    };
    for (const Case c :
         {Case{20000.0f, 44100}, Case{16000.0f, 44100}, Case{12000.0f, 22050}, Case{5000.0f, 8000}}) {
        SCOPED_TRACE(c.center);
        const PeakEqParams band{0, 2.5f, 0.0f, c.center, 12.0f};
        for (double db : bandGainDb(band, 100.0, c.rate)) EXPECT_NEAR(db, 0.0, 0.5);
        for (double db : bandGainDb(band, 0.4 * c.rate, c.rate)) EXPECT_GT(db, 6.0);
    }
}

TEST(PeakingEq, OneSelectedChannelAlone) {
    const auto gains = bandGainDb({0, 2.5f, 0.0f, 1000.0f, 10.0f, 1}, 1000.0, 44100);
    EXPECT_NEAR(gains[0], 0.0, 1e-6);
    EXPECT_NEAR(gains[1], 10.0, 0.5);
    const auto mono = bandGainDb({0, 2.5f, 0.0f, 1000.0f, 10.0f}, 1000.0, 44100, 1);
    EXPECT_NEAR(mono[0], 10.0, 0.5);
}

TEST(GainStage, ScalesTheSelectedChannels) {
    struct Case {
        const char* name;
        GainParams params;
        float left, right;
    };
    const Case cases[] = {
        {"every channel", {0.5f}, 0.5f, 0.5f},
        {"right only", {0.25f, 1}, 1.0f, 0.25f},
        {"a channel the signal lacks", {0.25f, 2}, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GainStage gain;
        gain.prepare(44100, 2);
        gain.setParameters(c.params);
        std::vector<float> buffer(2 * 100, 0.8f);
        gain.process(buffer.data(), 100, 2, 44100);
        EXPECT_FLOAT_EQ(buffer[198], 0.8f * c.left);
        EXPECT_FLOAT_EQ(buffer[199], 0.8f * c.right);
    }
}

}  // namespace
}  // namespace lirevo

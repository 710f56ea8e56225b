// The compressor's static curve on steady tones, its time constants and its stereo link.

#include "effects/builtin/compressor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "signal_support.h"

namespace lirevo {
namespace {

constexpr int kRate = 44100;

TEST(Compressor, SteadyTonesFollowTheStaticCurve) {
    struct Case {
        const char* name;
        CompressorParams params;
        double inDb, expectDb;  // peak levels
    };
    const Case cases[] = {
        {"above threshold", {0.0f, -20.0f, 4.0f, 20.0f, 200.0f}, -6.0, -16.5},
        {"below threshold untouched", {0.0f, -20.0f, 4.0f, 20.0f, 200.0f}, -30.0, -30.0},
        {"makeup above threshold", {6.0f, -20.0f, 4.0f, 20.0f, 200.0f}, -6.0, -10.5},
        {"makeup below threshold", {6.0f, -20.0f, 4.0f, 20.0f, 200.0f}, -30.0, -24.0},
        {"ratio 2 from full scale", {0.0f, -10.0f, 2.0f, 5.0f, 100.0f}, 0.0, -5.0},
        {"ratio 1 does nothing", {0.0f, -40.0f, 1.0f, 5.0f, 100.0f}, -6.0, -6.0},
        {"high ratio limits", {0.0f, -30.0f, 20.0f, 1.0f, 500.0f}, -3.0, -28.65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Compressor comp;
        comp.prepare(kRate, 2);
        comp.setParameters(c.params);
        std::vector<float> buffer = test::tone(1000.0, std::pow(10.0, c.inDb / 20.0), kRate, 2, kRate * 2);
        test::run(comp, buffer, 2, kRate);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(test::peakDb(test::channelOf(buffer, 2, ch), kRate, kRate * 2), c.expectDb, 0.3);
    }
}

TEST(Compressor, AttackAndReleaseSetHowFastTheGainMoves) {
    // A quiet tone, then 0.5 s loud, then quiet again. Attack 10 ms, release 300 ms.
    Compressor comp;
    comp.prepare(kRate, 1);
    comp.setParameters({0.0f, -20.0f, 4.0f, 10.0f, 300.0f});
    const std::size_t segment = kRate / 2;
    std::vector<float> buffer = test::tone(1000.0, 0.05, kRate, 1, 3 * segment);  // -26 dB
    for (std::size_t i = segment; i < 2 * segment; ++i) buffer[i] *= 10.0f;       // -6 dB
    test::run(comp, buffer, 1, kRate);
    auto peakAt = [&](double seconds) {
        const std::size_t at = static_cast<std::size_t>(seconds * kRate);
        return test::peakDb(buffer, at, at + kRate / 200);  // 5 ms window
    };
    EXPECT_GT(peakAt(0.5), -10.0);                // onset: not yet reduced
    EXPECT_NEAR(peakAt(0.5 + 0.06), -16.5, 0.5);  // six attack times later: settled
    // The quiet part: the 10.5 dB reduction falls back as exp(-t / release).
    EXPECT_LT(peakAt(1.0), -35.0);
    EXPECT_NEAR(peakAt(1.15), -26.0 - 10.5 * std::exp(-0.15 / 0.3), 1.0);
    EXPECT_NEAR(peakAt(1.45), -26.0 - 10.5 * std::exp(-0.45 / 0.3), 1.0);
}

TEST(Compressor, LinkedChannelsShareOneGain) {
    Compressor comp;
    comp.prepare(kRate, 2);
    comp.setParameters({0.0f, -20.0f, 4.0f, 20.0f, 200.0f});
    std::vector<float> buffer = test::tone(1000.0, 0.5, kRate, 2, kRate);  // -6 dB
    for (std::size_t i = 0; i < kRate; ++i) buffer[2 * i + 1] *= 0.01f;    // right at -46 dB
    test::run(comp, buffer, 2, kRate);
    EXPECT_NEAR(test::peakDb(test::channelOf(buffer, 2, 0), kRate / 2, kRate), -16.5, 0.3);
    EXPECT_NEAR(test::peakDb(test::channelOf(buffer, 2, 1), kRate / 2, kRate), -56.5, 0.3);
}

TEST(Compressor, OneSelectedChannelIsDetectedAndProcessedAlone) {
    Compressor comp;
    comp.prepare(kRate, 2);
    comp.setParameters({0.0f, -20.0f, 4.0f, 20.0f, 200.0f, 1});
    std::vector<float> buffer = test::tone(1000.0, 0.5, kRate, 2, kRate);
    for (std::size_t i = 0; i < kRate; ++i) buffer[2 * i + 1] *= 0.05f;  // right at -32 dB: below
    const std::vector<float> input = buffer;
    test::run(comp, buffer, 2, kRate);
    EXPECT_EQ(test::channelOf(buffer, 2, 0), test::channelOf(input, 2, 0));
    EXPECT_NEAR(test::peakDb(test::channelOf(buffer, 2, 1), kRate / 2, kRate), -32.0, 0.1);
}

}  // namespace
}  // namespace lirevo

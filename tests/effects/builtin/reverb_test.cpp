// The reverbs' tails: decay times measured from impulse responses (Schroeder energy decay, a line
// through -5 .. -25 dB extrapolated to -60 dB), where the first reflections land, their levels, and
// Freeverb's room size and freeze.

#include <gtest/gtest.h>

#include "effects/builtin/dx_reverb.h"
#include "effects/builtin/freeverb.h"
#include "effects/builtin/i3dl2_reverb.h"
#include "signal_support.h"

namespace lirevo {
namespace {

// The wet left and right impulse responses of an effect whose dry path is unity (or `dry`), for an
// impulse on both channels.
template <class Effect>
std::pair<std::vector<float>, std::vector<float>> wetResponse(Effect& effect, int rate, double seconds,
                                                              float dry = 1.0f) {
    // Two channels are prepared because the impulse and both responses below are stereo.
    effect.prepare(rate, 2);
    const std::size_t frames = static_cast<std::size_t>(seconds * rate);
    // test::impulse puts its 1.0 only at index 0, the left sample of frame 0. Setting index 1 as
    // well makes both channels start with an impulse.
    std::vector<float> buffer = test::impulse(2, frames);
    buffer[1] = 1.0f;
    // The effect rewrites the buffer in place, 1024 frames per process call.
    test::run(effect, buffer, 2, rate);
    // Only frame 0 holds input, so the dry path can only show up there. Subtracting `dry` from
    // both samples of that frame leaves the wet response alone. This holds if the dry path passes
    // through sample-aligned at that gain. With `dry` 0, for a mix that has no dry signal, nothing
    // is taken off.
    buffer[0] -= dry;
    buffer[1] -= dry;
    // The responses are split into separate left and right vectors so rt60 and the band filters
    // can take mono input.
    return {test::channelOf(buffer, 2, 0), test::channelOf(buffer, 2, 1)};
}

TEST(DxReverb, TailDecaysInTheReverbTime) {
    struct Case {
        float timeMs;
        int rate;
    };
    // The cases cover short and long times at three sample rates, so the decay cannot depend on a
    // fixed sample count.
    for (const Case c : {Case{500.0f, 44100}, Case{2000.0f, 48000}, Case{3000.0f, 22050}}) {
        SCOPED_TRACE(c.timeMs);
        DxReverb reverb;
        // The third field is the reverb time in ms. A last field near 1 keeps the highs decaying
        // about as long as the lows (compare the 0.4 case below), so the full-band RT60 should
        // match the set time.
        reverb.setParameters({0.0f, -10.0f, c.timeMs, 0.999f});
        // The response runs 1.5 times the reverb time plus 0.3 s so the energy curve passes -25 dB
        // well before the end. For example, 2000 ms gives 3.3 s, which is 158400 frames at 48000
        // Hz.
        const auto [left, right] = wetResponse(reverb, c.rate, 1.5 * c.timeMs / 1000.0 + 0.3);
        const double expected = c.timeMs / 1000.0;
        // A 20 % tolerance means the 500 ms case accepts 0.4 to 0.6 s.
        EXPECT_NEAR(test::rt60(left, c.rate), expected, 0.2 * expected);
        EXPECT_NEAR(test::rt60(right, c.rate), expected, 0.2 * expected);
        // The two outputs are different tails, not one copied.
        EXPECT_NE(left, right);
    }
}

TEST(DxReverb, HighFrequencyRatioShortensTheHighsOnly) {
    constexpr int kRate = 44100;
    DxReverb reverb;
    // A 2000 ms time with a ratio of 0.4 should leave 2.0 s at low frequencies and 0.4 × 2.0 = 0.8
    // s at the high-frequency reference.
    reverb.setParameters({0.0f, 0.0f, 2000.0f, 0.4f});
    const auto [left, right] = wetResponse(reverb, kRate, 3.3);
    // A Q of 2 band isolates each region before measuring. The 200 Hz band keeps the full time,
    // within ±0.4 s.
    EXPECT_NEAR(test::rt60(test::bandPass(left, 200.0, 2.0, kRate), kRate), 2.0, 0.4);
    EXPECT_NEAR(test::rt60(test::bandPass(left, DxReverb::kHfReference, 2.0, kRate), kRate), 0.8, 0.2);
}

TEST(DxReverb, MixSetsTheWetLevelAndInputGainFeedsIt) {
    constexpr int kRate = 44100;
    // The wet level is measured as the RMS in dB of the whole one-second left response. Each call
    // builds a fresh reverb, so one measurement cannot affect another.
    auto wetEnergyDb = [](DxReverbParams p) {
        DxReverb reverb;
        reverb.setParameters(p);
        const auto [left, right] = wetResponse(reverb, kRate, 1.0);
        return test::rmsDb(left, 0, left.size());
    };
    const double reference = wetEnergyDb({0.0f, -10.0f, 1000.0f, 0.5f});
    // Lowering the second field from -10 to -22 must lower the wet level by exactly 12 dB (0.01
    // tolerance), so that field acts as a plain dB gain on the wet signal.
    EXPECT_NEAR(wetEnergyDb({0.0f, -22.0f, 1000.0f, 0.5f}) - reference, -12.0, 0.01);
    // A first field of -6 must take exactly 6 dB off, on top of the same second field.
    EXPECT_NEAR(wetEnergyDb({-6.0f, -10.0f, 1000.0f, 0.5f}) - reference, -6.0, 0.01);
}

TEST(I3dl2Reverb, TailDecaysInTheDecayTime) {
    struct Case {
        const char* name;
        float decay, diffusion, density;
        int rate;
    };
    // The cases pair a short, dense tail, a long, sparse one, and a 22 kHz rate, each checked
    // against its decay time.
    const Case cases[] = {
        {"short, dense", 0.8f, 100.0f, 100.0f, 44100},
        {"long, sparse", 3.0f, 50.0f, 30.0f, 48000},
        {"default room at 22 kHz", 1.49f, 100.0f, 100.0f, 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        I3dl2Reverb reverb;
        I3dl2ReverbParams p;
        p.decayTime = c.decay;
        // A ratio of 1 makes the highs decay like the lows, so one full-band RT60 applies.
        p.decayHFRatio = 1.0f;
        p.diffusion = c.diffusion;
        p.density = c.density;
        // At -10000 the early reflections are effectively silent (the tail-silencing case below
        // notes -100 dB for the same value), so the measured energy curve comes from the late tail
        // alone. Otherwise the early reflections would shape its top part.
        p.reflections = -10000;  // the tail alone
        reverb.setParameters(p);
        // The response length follows the same 1.5 × decay + 0.3 s rule. For example, a 3.0 s
        // decay gives 4.8 s.
        const auto [left, right] = wetResponse(reverb, c.rate, 1.5 * c.decay + 0.3);
        EXPECT_NEAR(test::rt60(left, c.rate), c.decay, 0.2 * c.decay);
        EXPECT_NEAR(test::rt60(right, c.rate), c.decay, 0.2 * c.decay);
    }
}

TEST(I3dl2Reverb, DecayHfRatioHoldsAtTheReferenceFrequency) {
    constexpr int kRate = 48000;
    I3dl2Reverb reverb;
    I3dl2ReverbParams p;
    p.decayTime = 2.0f;
    // A ratio of 0.5 at a 3000 Hz reference should give 1.0 s there and leave 2.0 s at 150 Hz.
    p.decayHFRatio = 0.5f;
    p.hfReference = 3000.0f;
    p.reflections = -10000;
    reverb.setParameters(p);
    const auto [left, right] = wetResponse(reverb, kRate, 3.3);
    EXPECT_NEAR(test::rt60(test::bandPass(left, 150.0, 2.0, kRate), kRate), 2.0, 0.4);
    EXPECT_NEAR(test::rt60(test::bandPass(left, 3000.0, 2.0, kRate), kRate), 1.0, 0.25);
}

TEST(I3dl2Reverb, ReflectionsStartAfterTheirDelayAtTheirLevel) {
    constexpr int kRate = 44100;
    struct Case {
        const char* name;
        int room, reflections;
        float reflectionsDelay;
        // The energy is in dB. Room and reflections are millibels, so they add and divide by 100.
        // For example, -1000 + -2602 = -3602 mB, which is -36.02 dB, and -10000 + 1000 gives -90
        // dB.
        double expectDb;  // energy of the reflections
    };
    const Case cases[] = {
        {"unit reflections", 0, 0, 0.02f, 0.0},
        {"room level applies", -600, 0, 0.007f, -6.0},
        {"both add up", -1000, -2602, 0.0f, -36.02},
        {"room muted", -10000, 1000, 0.1f, -90.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        I3dl2Reverb reverb;
        I3dl2ReverbParams p;
        p.room = c.room;
        p.reflections = c.reflections;
        p.reflectionsDelay = c.reflectionsDelay;
        // With the tail silent, everything that comes out is the reflections.
        p.reverb = -10000;  // silences the tail (-100 dB + room)
        reverb.setParameters(p);
        const auto [left, right] = wetResponse(reverb, kRate, 0.2);
        // The first reflection's frame is rounded to the nearest frame. For example, 0.02 s gives
        // 882, 0.007 s gives 308.7 rounded to 309, and 0.1 s gives 4410.
        const std::size_t first = static_cast<std::size_t>(std::lround(c.reflectionsDelay * kRate));
        // Every frame before the delay must be exactly zero. ASSERT ends the case at the first one
        // that is not.
        for (std::size_t i = 0; i < first; ++i) ASSERT_EQ(left[i], 0.0f) << i;
        // The reflections must begin on the expected frame itself, not later.
        EXPECT_NE(left[first], 0.0f);
        double energy = 0.0;
        // The energy is a sum of squares, not a mean, so the expected dB does not depend on the
        // 0.2 s response length.
        for (float v : left) energy += double(v) * v;
        EXPECT_NEAR(10.0 * std::log10(energy), c.expectDb, 0.5);
    }
}

TEST(I3dl2Reverb, RoomHfCutsTheHighsOfTheReverb) {
    constexpr int kRate = 44100;
    // This measures the RMS in dB of the left output in a narrow (Q 4) band, with the room at 0 dB
    // and the tail silenced.
    auto bandEnergyDb = [](int roomHF, double hz) {
        I3dl2Reverb reverb;
        I3dl2ReverbParams p;
        p.room = 0;
        p.roomHF = roomHF;
        p.reverb = -10000;
        reverb.setParameters(p);
        auto [left, right] = wetResponse(reverb, kRate, 0.2);
        const auto band = test::bandPass(left, hz, 4.0, kRate);
        return test::rmsDb(band, 0, band.size());
    };
    // A roomHF of -1200 mB should cut the 5 kHz band by about 12 dB compared with 0.
    EXPECT_NEAR(bandEnergyDb(-1200, 5000.0) - bandEnergyDb(0, 5000.0), -12.0, 2.0);
    // The 100 Hz band must stay within 0.5 dB of its level at roomHF 0.
    EXPECT_NEAR(bandEnergyDb(-1200, 100.0) - bandEnergyDb(0, 100.0), 0.0, 0.5);
}

TEST(Freeverb, LargerRoomsRingLonger) {
    constexpr int kRate = 44100;
    // It starts at 0 so the smallest room only has to ring at all.
    double previous = 0.0;
    for (float room : {0.1f, 0.5f, 0.8f, 1.0f}) {
        SCOPED_TRACE(room);
        Freeverb reverb;
        FreeverbParams p;
        // There is no dry signal, so wetResponse is called with `dry` 0 and subtracts nothing.
        p.dryMix = 0.0f;
        p.roomSize = room;
        reverb.setParameters(p);
        // A 12 s response leaves room for the largest room's curve to reach -25 dB.
        const auto [left, right] = wetResponse(reverb, kRate, 12.0, 0.0f);
        const double t = test::rt60(left, kRate);
        // Each larger room must ring at least 20 % longer than the one before it.
        EXPECT_GT(t, previous * 1.2);
        previous = t;
    }
}

TEST(Freeverb, FreezeHoldsTheTailAndTakesNoInput) {
    constexpr int kRate = 44100;
    // Two runs: an impulse, 0.3 s of tail, then frozen; the second run gets a loud burst while frozen.
    auto frozenOutput = [](bool burst) {
        Freeverb reverb;
        FreeverbParams p;
        p.dryMix = 0.0f;
        reverb.setParameters(p);
        // The buffers are run directly, so prepare is called here rather than through wetResponse.
        reverb.prepare(kRate, 2);
        // This is 0.3 s of stereo frames (13230) with the impulse at frame 0 on the left.
        std::vector<float> start = test::impulse(2, kRate * 3 / 10);
        test::run(reverb, start, 2, kRate);
        // Mode 1 is set mid-stream without preparing again, so the tail built so far carries into
        // the held part.
        p.mode = 1;
        reverb.setParameters(p);
        std::vector<float> held =
            burst ? test::noise(1.0, 2, kRate * 4) : std::vector<float>(kRate * 8, 0.0f);
        test::run(reverb, held, 2, kRate);
        return held;
    };
    const std::vector<float> quiet = frozenOutput(false);
    const auto left = test::channelOf(quiet, 2, 0);
    // The early window is 0.5 to 1 s into the held part, and the late window is 3.5 to 4 s.
    const double early = test::rmsDb(left, kRate / 2, kRate);
    const double late = test::rmsDb(left, kRate * 7 / 2, kRate * 4);
    EXPECT_GT(early, -90.0);  // a tail, not silence
    // Three seconds apart, the levels must stay within 1 dB, so the frozen tail does not decay.
    EXPECT_NEAR(late, early, 1.0);
    // A full-scale burst while frozen changes no sample of the output.
    EXPECT_EQ(frozenOutput(true), quiet);  // dry 0: the output is the frozen tail alone
}

TEST(Freeverb, MonoGetsTheLeftReverbOfTheSameInput) {
    constexpr int kRate = 44100;
    Freeverb stereo;
    Freeverb mono;
    // Both reverbs run with default parameters and differ only in channel count.
    stereo.prepare(kRate, 2);
    mono.prepare(kRate, 1);
    // Both buffers hold the same 440 Hz sine, duplicated across the stereo channels, 0.5 s long.
    std::vector<float> two = test::tone(440.0, 0.5, kRate, 2, kRate / 2);
    std::vector<float> one = test::tone(440.0, 0.5, kRate, 1, kRate / 2);
    test::run(stereo, two, 2, kRate);
    test::run(mono, one, 1, kRate);
    const auto left = test::channelOf(two, 2, 0);
    // The mono output must equal the stereo left output within 1e-6 at every frame.
    for (std::size_t i = 0; i < one.size(); ++i) ASSERT_NEAR(one[i], left[i], 1e-6f) << i;
}

TEST(Freeverb, WidthZeroGivesBothSidesTheSameWet) {
    constexpr int kRate = 44100;
    Freeverb reverb;
    FreeverbParams p;
    p.dryMix = 0.0f;
    // Width 0 should make both outputs carry the same wet signal.
    p.width = 0.0f;
    reverb.setParameters(p);
    const auto [left, right] = wetResponse(reverb, kRate, 0.5, 0.0f);
    // The two outputs must be equal sample for sample.
    EXPECT_EQ(left, right);
    // This rules out equality caused by both sides being silent.
    EXPECT_GT(test::rmsDb(left, 0, left.size()), -60.0);
}

}  // namespace
}  // namespace lirevo

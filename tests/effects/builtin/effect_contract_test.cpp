// What every built-in effect promises the audio layer: audio in a format it was not prepared for
// passes untouched, parameters read back as set (clamped when out of range), nothing allocates after
// prepare, and extreme settings on loud noise stay finite.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <tuple>

#include "effects/builtin/compressor.h"
#include "effects/builtin/dx_reverb.h"
#include "effects/builtin/echo.h"
#include "effects/builtin/freeverb.h"
#include "effects/builtin/gain_stage.h"
#include "effects/builtin/i3dl2_reverb.h"
#include "effects/builtin/peaking_eq.h"
#include "signal_support.h"

// Counts allocations while a test asks for it: the mixing thread and the locked parameter update must
// never allocate once an effect is prepared.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace lirevo {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Per effect: settings inside the ranges (that must read back exactly), settings outside them with
// what they must read back as, and the fields to compare.
template <class Effect>
struct Traits;

template <>
struct Traits<Freeverb> {
    using Params = FreeverbParams;
    static Params inRange() { return {0.5f, 1.5f, 0.8f, 0.3f, 0.6f, 0, 1}; }
    static Params outOfRange() { return {2.0f, 9.0f, -1.0f, kNaN, 5.0f, 3, -7}; }
    static Params clamped() { return {1.0f, 3.0f, 0.0f, 0.5f, 1.0f, 1, kAllChannels}; }
    static auto tie(const Params& p) {
        return std::tie(p.dryMix, p.wetMix, p.roomSize, p.damp, p.width, p.mode, p.channel);
    }
};

template <>
struct Traits<DxReverb> {
    using Params = DxReverbParams;
    static Params inRange() { return {-3.0f, -20.0f, 2500.0f, 0.25f}; }
    static Params outOfRange() { return {10.0f, -200.0f, 0.0f, 2.0f}; }
    static Params clamped() { return {0.0f, -96.0f, 1.0f, 0.999f}; }
    static auto tie(const Params& p) {
        return std::tie(p.inGain, p.reverbMix, p.reverbTime, p.highFreqRtRatio);
    }
};

template <>
struct Traits<I3dl2Reverb> {
    using Params = I3dl2ReverbParams;
    static Params inRange() {
        return {-500, -300, 1.0f, 4.0f, 0.6f, -1000, 0.02f, 500, 0.05f, 60.0f, 40.0f, 3000.0f};
    }
    static Params outOfRange() {
        return {500, -20000, 20.0f, 100.0f, 0.0f, 5000, 1.0f, -20000, -1.0f, 150.0f, -5.0f, 1e6f};
    }
    static Params clamped() {
        return {0, -10000, 10.0f, 20.0f, 0.1f, 1000, 0.3f, -10000, 0.0f, 100.0f, 0.0f, 20000.0f};
    }
    static auto tie(const Params& p) {
        return std::tie(p.room, p.roomHF, p.roomRolloffFactor, p.decayTime, p.decayHFRatio, p.reflections,
                        p.reflectionsDelay, p.reverb, p.reverbDelay, p.diffusion, p.density, p.hfReference);
    }
};

template <>
struct Traits<Echo> {
    using Params = EchoParams;
    static Params inRange() { return {0.5f, 0.5f, 0.9f, 2.0f, false, 0}; }
    static Params outOfRange() { return {-1.0f, 4.0f, 1.5f, 10.0f, true, -3}; }
    static Params clamped() { return {0.0f, 1.0f, 0.99f, 2.0f, true, kAllChannels}; }
    static auto tie(const Params& p) {
        return std::tie(p.dryMix, p.wetMix, p.feedback, p.delay, p.stereo, p.channel);
    }
};

template <>
struct Traits<GainStage> {
    using Params = GainParams;
    static Params inRange() { return {0.25f, 1}; }
    static Params outOfRange() { return {-2.0f, kAllChannels}; }
    static Params clamped() { return {0.0f, kAllChannels}; }
    static auto tie(const Params& p) { return std::tie(p.gain, p.channel); }
};

template <>
struct Traits<PeakingEq> {
    using Params = PeakEqParams;
    // A treble centre above Nyquist reads back as set; only the filter design keeps below it.
    static Params inRange() { return {2, 1.0f, 0.0f, 30000.0f, -15.0f, 0}; }
    static Params outOfRange() { return {1, 0.0f, -3.0f, kNaN, 80.0f, kAllChannels}; }
    static Params clamped() { return {1, 0.01f, 0.0f, 1000.0f, 30.0f, kAllChannels}; }
    static auto tie(const Params& p) {
        return std::tie(p.band, p.bandwidth, p.q, p.center, p.gain, p.channel);
    }
};

template <>
struct Traits<Compressor> {
    using Params = CompressorParams;
    static Params inRange() { return {6.0f, -40.0f, 20.0f, 0.01f, 2000.0f, 1}; }
    static Params outOfRange() { return {99.0f, 12.0f, 0.5f, 0.0f, 1e9f, kAllChannels}; }
    static Params clamped() { return {40.0f, 0.0f, 1.0f, 0.01f, 5000.0f, kAllChannels}; }
    static auto tie(const Params& p) {
        return std::tie(p.gain, p.threshold, p.ratio, p.attack, p.release, p.channel);
    }
};

template <class Effect>
class BuiltinEffectContract : public ::testing::Test {};

using Effects = ::testing::Types<Freeverb, DxReverb, I3dl2Reverb, Echo, GainStage, PeakingEq, Compressor>;
TYPED_TEST_SUITE(BuiltinEffectContract, Effects);

// An effect that changes a tone in the default settings (the EQ needs a gain for that).
template <class Effect>
void configureAudible(Effect& effect) {
    typename Traits<Effect>::Params p{};
    if constexpr (std::is_same_v<Effect, PeakingEq>) p.gain = 6.0f;
    if constexpr (std::is_same_v<Effect, GainStage>) p.gain = 0.5f;
    if constexpr (std::is_same_v<Effect, Compressor>) p.threshold = -30.0f;
    effect.setParameters(p);
}

TYPED_TEST(BuiltinEffectContract, AudioInAnotherFormatPassesUntouched) {
    struct Case {
        const char* name;
        int preparedRate, preparedChannels;  // 0: never prepared
        int rate, channels;
    };
    const Case cases[] = {
        {"never prepared", 0, 0, 44100, 2},
        {"other sample rate", 44100, 2, 48000, 2},
        {"other channel count", 44100, 2, 44100, 1},
        {"prepared with a bad format", -1, 2, 44100, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam effect;
        configureAudible(effect);
        if (c.preparedRate != 0) effect.prepare(c.preparedRate, c.preparedChannels);
        const std::vector<float> input = test::tone(1000.0, 0.5, c.rate, c.channels, 8192);
        std::vector<float> buffer = input;
        test::run(effect, buffer, c.channels, c.rate);
        EXPECT_EQ(buffer, input);
    }
    // The same effect does change audio in its own format, so the cases above test the guard.
    TypeParam effect;
    configureAudible(effect);
    effect.prepare(44100, 2);
    std::vector<float> buffer = test::tone(1000.0, 0.5, 44100, 2, 8192);
    const std::vector<float> input = buffer;
    test::run(effect, buffer, 2, 44100);
    EXPECT_NE(buffer, input);
}

TYPED_TEST(BuiltinEffectContract, ParametersReadBackClampedToTheirRanges) {
    using T = Traits<TypeParam>;
    struct Case {
        const char* name;
        typename T::Params set, expected;
    };
    const Case cases[] = {
        {"defaults", typename T::Params{}, typename T::Params{}},
        {"inside the ranges", T::inRange(), T::inRange()},
        {"outside the ranges", T::outOfRange(), T::clamped()},
    };
    for (bool prepared : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (prepared ? ", prepared" : ", not prepared"));
            TypeParam effect;
            if (prepared) effect.prepare(44100, 2);
            effect.setParameters(c.set);
            EXPECT_EQ(T::tie(effect.parameters()), T::tie(c.expected));
        }
    }
}

TYPED_TEST(BuiltinEffectContract, NothingAllocatesOncePrepared) {
    using T = Traits<TypeParam>;
    TypeParam effect;
    effect.prepare(48000, 2);
    std::vector<float> buffer = test::noise(0.5, 2, 4096);

    g_allocations = 0;
    g_counting = true;
    effect.setParameters(T::inRange());
    effect.process(buffer.data(), 4096, 2, 48000);
    effect.setParameters(T::outOfRange());
    effect.process(buffer.data(), 4096, 2, 48000);
    effect.reset();
    effect.setParameters(typename T::Params{});
    effect.process(buffer.data(), 4096, 2, 48000);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
}

TYPED_TEST(BuiltinEffectContract, ExtremeSettingsOnLoudNoiseStayFinite) {
    using T = Traits<TypeParam>;
    for (const auto& params : {T::clamped(), T::inRange()}) {
        for (int rate : {8000, 22050, 192000}) {
            SCOPED_TRACE(rate);
            TypeParam effect;
            effect.prepare(rate, 2);
            effect.setParameters(params);
            std::vector<float> buffer = test::noise(1.0, 2, static_cast<std::size_t>(rate) * 2);
            test::run(effect, buffer, 2, rate, 333);
            ASSERT_TRUE(test::allFinite(buffer));
            // Then silence: the tails die away (or hold, when frozen) without blowing up.
            std::vector<float> silence(static_cast<std::size_t>(rate) * 2 * 2, 0.0f);
            test::run(effect, silence, 2, rate);
            ASSERT_TRUE(test::allFinite(silence));
            EXPECT_LT(test::peakDb(silence, 0, silence.size()), 40.0);
        }
    }
}

}  // namespace
}  // namespace lirevo

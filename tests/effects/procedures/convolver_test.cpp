/*
 * Checks Convolver and ConvolverSlot against signals whose right output can be worked out by hand.
 * Single-sample responses must give the dry signal delayed by one block plus the impulse position,
 * blended by mix and scaled by gain. Dense responses must match a direct sum for any call size.
 * prepare must drop earlier audio, and create must refuse responses that are empty, have no rate,
 * run over 20 seconds or are too large. ConvolverSlot is checked on its handover: install queues a
 * convolver, process takes it only while the retired place is empty, and collectRetired frees that
 * place.
 */
#include "effects/procedures/convolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "procedures_test_support.h"

namespace lirevo {
namespace {

// Every expected output below is shifted by this one block of latency.
constexpr std::size_t kBlock = Convolver::kBlock;

// Response of position + 1 samples, all zero except the last one, which carries the amplitude.
std::vector<float> impulseAt(std::size_t position, float amplitude) {
    std::vector<float> ir(position + 1, 0.0f);
    ir[position] = amplitude;
    return ir;
}

// EXPECT_TRUE reports the create error but does not stop the test, so callers still ASSERT on the
// returned pointer, which is null on failure.
std::unique_ptr<Convolver> make(const ImpulseResponse& ir) {
    std::string error;
    auto c = Convolver::create(ir, error);
    EXPECT_TRUE(c) << error;
    return c;
}

// out[n] = sum_k ir[k] x in[n - k], one channel of interleaved stereo.
std::vector<double> directConvolution(const std::vector<float>& in, int channel,
                                      const std::vector<float>& ir) {
    // Interleaved stereo, so the frame count is half the sample count.
    const std::size_t frames = in.size() / 2;
    std::vector<double> out(frames, 0.0);
    // Stopping at k <= n keeps n - k from wrapping below zero. The sum is causal and has no block
    // latency, which the test adds by shifting later.
    for (std::size_t n = 0; n < frames; ++n)
        for (std::size_t k = 0; k < ir.size() && k <= n; ++k)
            out[n] += static_cast<double>(ir[k]) * in[2 * (n - k) + static_cast<std::size_t>(channel)];
    return out;
}

// Impulses as responses: the wet signal is the dry one, scaled and late by one block plus the
// impulse's position; mix blends and the gain scales only the wet part.
TEST(Convolver, ImpulsesDelayBlendAndScale) {
    // leftAt and rightAt are impulse positions in frames; amplitude applies to both channels.
    struct Case {
        const char* name;
        std::size_t leftAt, rightAt;  // rightAt == npos: a mono response
        float amplitude, mix, gainDb;
    };
    // npos can never be a real position here, so it works as the mono marker.
    constexpr std::size_t kMono = std::string::npos;
    const Case cases[] = {
        {"impulse at 0", 0, kMono, 1.0f, 1.0f, 0.0f}, {"second partition", 1500, kMono, 1.0f, 1.0f, 0.0f},
        {"half mix", 0, kMono, 1.0f, 0.5f, 0.0f},     {"minus 6 dB", 0, kMono, 1.0f, 1.0f, -6.0f},
        {"dry only", 700, kMono, 1.0f, 0.0f, 12.0f},  {"stereo response", 0, 2600, 0.5f, 0.75f, 6.0f},
    };
    // 12000 frames of fixed-seed noise, long enough to pass several blocks of latency.
    const std::vector<float> input = test::noise(2 * 12000, 0.7f, 21);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImpulseResponse ir;
        ir.left = impulseAt(c.leftAt, c.amplitude);
        // Mono cases set one channel and leave right empty, so the expected delay for the right
        // output reuses leftAt.
        if (c.rightAt == kMono) {
            ir.channels = 1;
        } else {
            ir.right = impulseAt(c.rightAt, c.amplitude);
        }
        auto convolver = make(ir);
        ASSERT_TRUE(convolver);
        // Partitions follow the latest impulse. For the stereo case the right impulse at 2600
        // counts, and with a block of 1024 that gives 2600 / 1024 + 1 = 3.
        EXPECT_EQ(convolver->partitions(),
                  static_cast<int>(std::max(c.leftAt, c.rightAt == kMono ? 0 : c.rightAt) / kBlock + 1));
        std::vector<float> out = input;
        // Calls of 1024 frames, as a mixer would hand them over.
        test::inBlocks(out, 1024, [&](float* data, std::size_t frames) {
            convolver->process(data, frames, 2, c.mix, c.gainDb);
        });

        // Linear wet factor. For "minus 6 dB": 1 × 10^(-6/20) × 1 ≈ 0.501. For "half mix" it is 1
        // × 1 × 0.5 = 0.5.
        const float wetGain = c.amplitude * std::pow(10.0f, c.gainDb / 20.0f) * c.mix;
        // Latency per channel is one block plus that channel's impulse position, for example
        // kBlock + 1500 in "second partition".
        const std::size_t delay[2] = {kBlock + c.leftAt,
                                      kBlock + (c.rightAt == kMono ? c.leftAt : c.rightAt)};
        for (std::size_t n = 0; n < out.size() / 2; ++n) {
            for (std::size_t ch = 0; ch < 2; ++ch) {
                // Before its delay a channel has no wet signal yet, so only the dry part is
                // expected.
                const float wet = n >= delay[ch] ? input[2 * (n - delay[ch]) + ch] : 0.0f;
                // The dry part is scaled by 1 - mix only. In "dry only" mix is 0, so the 12 dB
                // gain must leave the output equal to the input.
                const float want = input[2 * n + ch] * (1.0f - c.mix) + wet * wetGain;
                // ASSERT stops at the first wrong sample, so a failure reports one frame rather
                // than thousands.
                ASSERT_NEAR(out[2 * n + ch], want, 1e-5f) << "frame " << n << " channel " << ch;
            }
        }
    }
}

// A dense response spanning several partitions matches the direct sum, whatever pieces the mixer
// hands over.
TEST(Convolver, MatchesDirectConvolutionInAnyBlockSize) {
    // 3100 taps on the left and 2000 on the right: the left response sets the partition count of 4
    // expected below.
    ImpulseResponse ir;
    ir.left = test::noise(3100, 0.05f, 1);
    ir.right = test::noise(2000, 0.05f, 2);
    const std::vector<float> input = test::noise(2 * 9000, 0.8f, 3);
    // Each channel is convolved with its own response; the doubles keep the reference free of
    // float rounding.
    const std::vector<double> want[2] = {directConvolution(input, 0, ir.left),
                                         directConvolution(input, 1, ir.right)};
    // A single frame, 333 (which divides no power-of-two block), exactly 1024, and 4096 (larger
    // than one block): the output must not depend on how calls split the stream.
    for (std::size_t block : {1u, 333u, 1024u, 4096u}) {
        SCOPED_TRACE(block);
        // A fresh convolver for each call size, so no history carries over between runs.
        auto convolver = make(ir);
        ASSERT_TRUE(convolver);
        EXPECT_EQ(convolver->partitions(), 4);
        std::vector<float> out = input;
        test::inBlocks(out, block, [&](float* data, std::size_t frames) {
            convolver->process(data, frames, 2, 1.0f, 0.0f);
        });
        for (std::size_t n = 0; n < out.size() / 2; ++n)
            for (std::size_t ch = 0; ch < 2; ++ch) {
                // The first kBlock frames of output must be silent; after that, frame n equals the
                // direct sum at n - kBlock.
                const double expected = n >= kBlock ? want[ch][n - kBlock] : 0.0;
                // The tolerance is looser than in the impulse test because each output sums
                // thousands of products.
                ASSERT_NEAR(out[2 * n + ch], expected, 1e-4) << "frame " << n << " channel " << ch;
            }
    }
}

TEST(Convolver, PrepareForgetsEarlierAudio) {
    ImpulseResponse ir;
    ir.left = test::noise(2500, 0.3f, 4);
    ir.channels = 1;
    auto convolver = make(ir);
    ASSERT_TRUE(convolver);
    // A new convolver reports not prepared until its first process call or an explicit prepare.
    EXPECT_FALSE(convolver->prepared());
    std::vector<float> loud = test::noise(2 * 5000, 0.9f, 5);
    // Loud input through a 2500-tap response leaves a tail still held in the convolver's history.
    convolver->process(loud.data(), 5000, 2, 1.0f, 0.0f);
    EXPECT_TRUE(convolver->prepared());  // prepared itself on the first call

    // prepare must clear that history; otherwise the tail of the loud block would leak into the
    // silence below.
    convolver->prepare(48000);
    EXPECT_EQ(convolver->outputRate(), 48000);
    std::vector<float> silence(2 * 6000, 0.0f);
    convolver->process(silence.data(), 6000, 2, 1.0f, 0.0f);
    // Exact zero, not approximate: any leftover history would show.
    for (float v : silence) ASSERT_EQ(v, 0.0f);
}

TEST(Convolver, RefusesResponsesItCannotRunInRealTime) {
    struct Case {
        const char* name;
        std::size_t frames;
        int sampleRate, channels;
        const char* reason;  // nullptr: accepted
    };
    // 20 × 8000 frames is exactly 20 seconds at 8 kHz and is accepted; one frame more is refused.
    // The 32-channel case lasts under 18 seconds at 48 kHz, so only the size limit can refuse it
    // (850000 × 32 floats of 4 bytes ≈ 109 MB).
    const Case cases[] = {
        {"empty", 0, 44100, 2, "no samples"},
        {"no sample rate", 100, 0, 2, "sample rate"},
        {"exactly 20 seconds", 20 * 8000, 8000, 2, nullptr},
        {"one frame over 20 seconds", 20 * 8000 + 1, 8000, 2, "at most 20 seconds"},
        {"over 20 seconds, mono", 21 * 8000, 8000, 1, "at most 20 seconds"},
        {"over 100 MB of samples", 850000, 48000, 32, "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImpulseResponse ir;
        ir.sampleRate = c.sampleRate;
        ir.channels = c.channels;
        ir.left.assign(c.frames, 0.01f);
        if (c.channels > 1) ir.right.assign(c.frames, 0.02f);
        // The error starts non-empty, so the accepted case also checks that create clears it.
        std::string error = "stale";
        auto convolver = Convolver::create(ir, error);
        if (c.reason) {
            EXPECT_FALSE(convolver);
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        } else {
            ASSERT_TRUE(convolver) << error;
            EXPECT_TRUE(error.empty());
            // The test expects partitions = ceil(frames / 1024): 160000 / 1024 = 156.25, so 157.
            EXPECT_EQ(convolver->partitions(), (20 * 8000 + 1023) / 1024);
        }
    }
}

// Constant input 1: once a convolver has run a block, its wet output is the impulse's amplitude.
float wetLevelAfterTwoBlocks(ConvolverSlot& slot) {
    // Two blocks of stereo frames, all 1.0; mix 1 and 0 dB make the output purely wet.
    std::vector<float> buffer(2 * 2 * kBlock, 1.0f);
    slot.process(buffer.data(), 2 * kBlock, 2, 1.0f, 0.0f);
    // The last sample lies past the block of latency, so with constant input it equals the impulse
    // amplitude.
    return buffer.back();
}

// A one-tap mono response, so the wet level read back names which convolver the slot is running.
std::unique_ptr<Convolver> impulseConvolver(float amplitude) {
    ImpulseResponse ir;
    ir.left = {amplitude};
    ir.channels = 1;
    return make(ir);
}

TEST(ConvolverSlot, TakesANewConvolverOnlyOnceTheOldOneWasCollected) {
    ConvolverSlot slot;
    EXPECT_FALSE(slot.loaded());
    std::vector<float> buffer(2 * 100, 1.0f);
    // With no convolver, process leaves the buffer as it is.
    slot.process(buffer.data(), 100, 2, 1.0f, 0.0f);  // nothing installed: untouched
    EXPECT_EQ(buffer[0], 1.0f);

    slot.install(impulseConvolver(1.0f));
    EXPECT_TRUE(slot.loaded());
    EXPECT_NEAR(wetLevelAfterTwoBlocks(slot), 1.0f, 1e-5f);
    // The first convolver goes to the retired place, which is empty, so the slot takes this one on
    // its next process.
    slot.install(impulseConvolver(2.0f));
    EXPECT_NEAR(wetLevelAfterTwoBlocks(slot), 2.0f, 1e-5f);  // took it; the first one is retired
    slot.install(impulseConvolver(3.0f));
    // Only one convolver waits at a time; installing again drops the waiting 3.
    slot.install(impulseConvolver(4.0f));                    // replaces the untaken 3
    // The retired place still holds the convolver with amplitude 1, so the slot does not take the
    // waiting 4 and keeps running 2.
    EXPECT_NEAR(wetLevelAfterTwoBlocks(slot), 2.0f, 1e-5f);  // retired slot still full: keeps 2
    // Collecting empties the retired place, so the next process takes 4.
    slot.collectRetired();
    EXPECT_NEAR(wetLevelAfterTwoBlocks(slot), 4.0f, 1e-5f);
    EXPECT_TRUE(slot.loaded());
}

TEST(ConvolverSlot, PrepareForAttachPreparesTheWaitingConvolver) {
    ConvolverSlot slot;
    auto convolver = impulseConvolver(1.0f);
    // The raw pointer stays valid after the move because the slot now owns the convolver.
    const Convolver* waiting = convolver.get();
    slot.install(std::move(convolver));
    // prepareForAttach reaches the installed convolver before process has ever taken it.
    slot.prepareForAttach(48000);
    EXPECT_TRUE(waiting->prepared());
    EXPECT_EQ(waiting->outputRate(), 48000);
}

// The mixing thread keeps running while the UI thread installs and collects; under the sanitizers a
// convolver freed while still in use, or never freed, shows up.
TEST(ConvolverSlot, SwapsWhileTheMixingThreadRuns) {
    ConvolverSlot slot;
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    // The mixing thread refills the buffer each round, so every call processes the same fresh
    // input.
    std::thread mixer([&] {
        std::vector<float> buffer(2 * 256);
        while (!stop.load()) {
            std::fill(buffer.begin(), buffer.end(), 0.5f);
            slot.process(buffer.data(), 256, 2, 0.5f, 0.0f);
            calls.fetch_add(1);
        }
    });
    for (int i = 0; i < 200; ++i) {
        ImpulseResponse ir;
        // Each round installs a response of a different length and seed.
        ir.left = test::noise(static_cast<std::size_t>(100 + 37 * i), 0.1f, static_cast<std::uint32_t>(i));
        ir.channels = 1;
        slot.install(make(ir));
        // Two more calls are needed: the call counted at install may have begun before it, so only
        // the call after that is sure to have taken the new convolver and retired the old one
        // before collectRetired runs.
        const long seen = calls.load();
        while (calls.load() < seen + 2) std::this_thread::yield();
        slot.collectRetired();
        EXPECT_TRUE(slot.loaded());
    }
    stop.store(true);
    mixer.join();
    // After the join no process is running, so the last retired convolver can be collected.
    slot.collectRetired();
}

}  // namespace
}  // namespace lirevo

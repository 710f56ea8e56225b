/*
 * Checks HrirConvolver, which takes fixed blocks of separate left and right input and writes two
 * ear outputs. Each virtual speaker has one filter per ear, and setMix decides how much of each
 * input it plays. Output must equal the direct convolution of the whole mix with no latency, for
 * filter lengths around the block size. A filter change must crossfade linearly over one block.
 * Output must be silent before any mix is set, and after reset the history must be cleared and the
 * next mix applied without a fade.
 */
#include "effects/spatial/hrir_convolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace lirevo {
namespace {

constexpr int kBlock = HrirConvolver::kBlock;

// Uniform noise in [-1, 1) from a seeded mt19937, so every run gets the same input.
std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

// Direct convolution of x with h, same length as x (the causal part).
std::vector<float> convolve(const std::vector<float>& x, const float* h, int taps) {
    std::vector<float> y(x.size(), 0.0f);
    for (std::size_t n = 0; n < x.size(); ++n) {
        double sum = 0.0;
        for (int k = 0; k < taps && static_cast<std::size_t>(k) <= n; ++k) sum += double(h[k]) * x[n - k];
        y[n] = static_cast<float>(sum);
    }
    return y;
}

struct Output {
    std::vector<float> left, right;
};

Output run(HrirConvolver& conv, const std::vector<float>& inLeft, const std::vector<float>& inRight) {
    Output out{std::vector<float>(inLeft.size()), std::vector<float>(inLeft.size())};
    // Only whole blocks are processed; a trailing part block would stay zero, and the tests use
    // multiples of kBlock.
    for (std::size_t b = 0; b + kBlock <= inLeft.size(); b += kBlock) {
        conv.process(&inLeft[b], &inRight[b], &out.left[b], &out.right[b]);
    }
    return out;
}

// Two speakers with responses of every length the partitioning has to get right (shorter than a
// block, exactly one, one tap into the next, several), each playing a mix of both inputs.
TEST(HrirConvolver, MatchesDirectConvolutionOfTheWholeMix) {
    for (int taps : {1, 100, 128, 129, 512, 558}) {
        SCOPED_TRACE(taps);
        // One noise vector split into four filters of `taps` each, one per speaker and ear.
        const auto ir = noise(static_cast<std::size_t>(taps) * 4, 7u + static_cast<unsigned>(taps));
        const float* h[2][2] = {{&ir[0], &ir[taps]}, {&ir[2 * taps], &ir[3 * taps]}};  // [speaker][ear]
        SpeakerLayout layout;
        layout.count = 2;
        layout.outputGain = 0.5f;
        layout.speakers[0] = {0, 0.9f, 1.0f, -0.5f};
        layout.speakers[1] = {0, 1.0f, 0.3f, 0.8f};

        // Two speakers with filters of the case's length.
        HrirConvolver conv(taps, 2);
        conv.setSpeaker(0, 10, h[0][0], h[0][1]);
        conv.setSpeaker(1, 11, h[1][0], h[1][1]);
        conv.setMix(layout);
        // Twelve blocks, enough for the 558-tap filters to span several blocks of history.
        const std::size_t frames = 12 * kBlock;
        const auto left = noise(frames, 1), right = noise(frames, 2);
        const Output out = run(conv, left, right);

        for (int ear = 0; ear < 2; ++ear) {
            std::vector<float> want(frames, 0.0f);
            for (int s = 0; s < 2; ++s) {
                const VirtualSpeaker& sp = layout.speakers[s];
                // Both inputs go through the same speaker-and-ear filter; the speaker's shares
                // then weight them, as the mix does.
                const auto fromLeft = convolve(left, h[s][ear], taps);
                const auto fromRight = convolve(right, h[s][ear], taps);
                for (std::size_t n = 0; n < frames; ++n) {
                    // Per ear: outputGain × speaker gain × (fromLeft × left filtered + fromRight ×
                    // right filtered), summed over both speakers.
                    want[n] += layout.outputGain * sp.gain *
                               (sp.fromLeft * fromLeft[n] + sp.fromRight * fromRight[n]);
                }
            }
            const auto& got = ear == 0 ? out.left : out.right;
            double worst = 0.0;
            for (std::size_t n = 0; n < frames; ++n)
                worst = std::max(worst, double(std::fabs(got[n] - want[n])));
            // Float error grows with the number of terms, so the bound scales with √taps: for 558
            // taps it is 2e-4 × 23.6 ≈ 4.7e-3.
            EXPECT_LT(worst, 2e-4 * std::sqrt(double(taps))) << "ear " << ear;
        }
    }
}

TEST(HrirConvolver, FilterChangeCrossfadesOverOneBlockThenSettles) {
    const int taps = 300;
    const auto irA = noise(2 * taps, 3), irB = noise(2 * taps, 4);
    SpeakerLayout layout;
    layout.count = 1;
    layout.speakers[0] = {0, 1.0f, 1.0f, 1.0f};
    const std::size_t frames = 10 * kBlock;
    const auto left = noise(frames, 5), right = noise(frames, 6);

    // References: the same input through A alone and through B alone.
    HrirConvolver onlyA(taps, 1), onlyB(taps, 1), moving(taps, 1);
    onlyA.setSpeaker(0, 1, &irA[0], &irA[taps]);
    onlyA.setMix(layout);
    onlyB.setSpeaker(0, 2, &irB[0], &irB[taps]);
    onlyB.setMix(layout);
    const Output a = run(onlyA, left, right), b = run(onlyB, left, right);

    moving.setSpeaker(0, 1, &irA[0], &irA[taps]);
    moving.setMix(layout);
    Output got{std::vector<float>(frames), std::vector<float>(frames)};
    // The switch happens before block 5 is processed, so that block is the crossfade.
    const std::size_t switchBlock = 5;
    for (std::size_t blk = 0; blk < frames / kBlock; ++blk) {
        if (blk == switchBlock) {
            // New filters for speaker 0, with a new second argument, then setMix again.
            moving.setSpeaker(0, 2, &irB[0], &irB[taps]);
            moving.setMix(layout);
        }
        const std::size_t at = blk * kBlock;
        moving.process(&left[at], &right[at], &got.left[at], &got.right[at]);
    }
    for (std::size_t n = 0; n < frames; ++n) {
        const std::size_t blk = n / kBlock;
        // Blocks before the switch must equal A, and blocks after it must equal B.
        float t = blk < switchBlock ? 0.0f : 1.0f;
        // Inside the switch block the weight rises by 1 / kBlock per frame and reaches 1 on its
        // last frame; the first frame has weight 1 / kBlock.
        if (blk == switchBlock) t = static_cast<float>(n % kBlock + 1) / kBlock;
        // A linear blend of the two references: both filters run on the full input history, so B
        // needs no warm-up.
        ASSERT_NEAR(got.left[n], a.left[n] + (b.left[n] - a.left[n]) * t, 1e-4f) << n;
        ASSERT_NEAR(got.right[n], a.right[n] + (b.right[n] - a.right[n]) * t, 1e-4f) << n;
    }
}

TEST(HrirConvolver, SilentUntilAMixIsSetAndAfterReset) {
    const auto ir = noise(256, 9);
    SpeakerLayout layout;
    layout.count = 1;
    layout.speakers[0] = {0, 1.0f, 1.0f, 0.0f};
    // 128 taps, so the 256-value noise gives one filter per ear at ir[0] and ir[128].
    HrirConvolver conv(128, 1);
    const auto in = noise(kBlock, 10);
    // Outputs start at 1.0, so passing shows that process wrote them rather than skipped them.
    std::vector<float> outL(kBlock, 1.0f), outR(kBlock, 1.0f);
    conv.process(in.data(), in.data(), outL.data(), outR.data());
    for (int i = 0; i < kBlock; ++i) ASSERT_EQ(outL[i] + outR[i], 0.0f);

    conv.setSpeaker(0, 1, &ir[0], &ir[128]);
    conv.setMix(layout);
    // One processed block fills the history that reset must clear.
    conv.process(in.data(), in.data(), outL.data(), outR.data());
    conv.reset();
    // After a reset the history is gone and the first mix applies at once, without a fade from the
    // old filters.
    conv.setMix(layout);
    const std::vector<float> silence(kBlock, 0.0f);
    // Silent input: any non-zero output could only come from old history or a fade from the
    // previous filters.
    conv.process(silence.data(), silence.data(), outL.data(), outR.data());
    for (int i = 0; i < kBlock; ++i) ASSERT_EQ(outL[i], 0.0f) << i;
}

}  // namespace
}  // namespace lirevo

/*
 * Tests RealFft, which turns size real samples into size/2 + 1 complex bins and back. The inverse
 * is unnormalized, so a round trip returns each sample multiplied by size, and an odd size is
 * rounded up to the next even one.
 */
#include "effects/fft/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace lirevo {
namespace {

TEST(RealFft, ToneLandsInItsBinAndRoundTripScalesBySize) {
    for (int size : {4, 128, 2048, 4096}) {
        SCOPED_TRACE(size);
        RealFft fft(size);
        ASSERT_EQ(fft.bins(), size / 2 + 1);
        // For size 128, bin 32 holds the cosine at magnitude 128/2 = 64 and bin 0 holds the 0.25
        // offset as 0.25 × 128 = 32.
        const int bin = size / 4;
        std::vector<float> in(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i)
            in[static_cast<std::size_t>(i)] =
                std::cos(2.0f * std::numbers::pi_v<float> * bin * i / size) + 0.25f;
        std::vector<std::complex<float>> spectrum(static_cast<std::size_t>(fft.bins()));
        fft.forward(in.data(), spectrum.data());
        EXPECT_NEAR(spectrum[0].real(), 0.25f * size, 1e-2f * size);
        EXPECT_NEAR(std::abs(spectrum[static_cast<std::size_t>(bin)]), size / 2.0f, 1e-2f * size);

        std::vector<float> back(static_cast<std::size_t>(size));
        fft.inverse(spectrum.data(), back.data());
        for (int i = 0; i < size; ++i)
            ASSERT_NEAR(back[static_cast<std::size_t>(i)] / size, in[static_cast<std::size_t>(i)], 1e-4f);
    }
}

TEST(RealFft, OddSizeIsRoundedUpToEven) {
    RealFft fft(7);
    EXPECT_EQ(fft.size(), 8);
}

}  // namespace
}  // namespace lirevo

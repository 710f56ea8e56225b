/*
 * Drives one FrameRing from a producer thread and the main thread at once. The producer writes a
 * counting sequence in 77-float chunks, and the main thread drains 131 floats at a time, checking
 * that each value follows the last. Integers up to 2^24 are exact in float, so 200000 values
 * compare exactly. After the join, the ring must be empty with all 1000 slots free.
 */
#include "audio/frame_ring.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace lirevo::audio {
namespace {

TEST(FrameRing, KeepsOrderAcrossTheWrapBetweenTwoThreads) {
    FrameRing ring(1000);  // a size that does not divide the chunk sizes below
    constexpr int kTotal = 200000;
    std::thread producer([&] {
        std::vector<float> chunk(77);
        int next = 0;
        while (next < kTotal) {
            const int n = std::min<int>(77, kTotal - next);
            for (int i = 0; i < n; ++i) chunk[static_cast<std::size_t>(i)] = static_cast<float>(next + i);
            std::size_t done = 0;
            while (done < static_cast<std::size_t>(n))
                done += ring.write(chunk.data() + done, static_cast<std::size_t>(n) - done);
            next += n;
        }
    });
    std::vector<float> out(131);
    int expected = 0;
    bool inOrder = true;
    while (expected < kTotal) {
        const std::size_t n = ring.read(out.data(), out.size());
        for (std::size_t i = 0; i < n; ++i) inOrder = inOrder && out[i] == static_cast<float>(expected++);
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ring.available(), 0u);
    EXPECT_EQ(ring.space(), 1000u);
}

}  // namespace
}  // namespace lirevo::audio

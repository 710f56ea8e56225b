#pragma once
// A fixed single-producer single-consumer ring of audio blocks: the mixing thread pushes what a tap
// sees, the encoder thread pops it. Both sides only load and store atomics; neither allocates, locks
// or waits. A push that does not fit is refused whole (the caller counts it) rather than waiting.
//
// Storage is made once, by the constructor, on the thread that starts the recording.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lirevo::recording {

struct BlockInfo {
    std::size_t frames = 0;
    int channels = 0;
    float rate = 0.0f;  // Hz the frames play at
};

class BlockRing {
  public:
    // Both capacities are rounded up to powers of two: samples in floats, blocks in headers.
    BlockRing(std::size_t sampleCapacity, std::size_t blockCapacity)
        : m_samples(roundUp(sampleCapacity)), m_blocks(roundUp(blockCapacity)) {}

    // Producer. False when the block does not fit (nothing is written).
    bool push(const float* data, std::size_t frames, int channels, float rate) {
        const std::size_t count = frames * static_cast<std::size_t>(channels);
        const std::uint64_t head = m_sampleHead.load(std::memory_order_relaxed);
        const std::uint64_t blockHead = m_blockHead.load(std::memory_order_relaxed);
        if (count > m_samples.size() - (head - m_sampleTail.load(std::memory_order_acquire)) ||
            blockHead - m_blockTail.load(std::memory_order_acquire) >= m_blocks.size()) {
            return false;
        }
        copyIn(head, data, count);
        m_blocks[blockHead & (m_blocks.size() - 1)] = BlockInfo{frames, channels, rate};
        m_sampleHead.store(head + count, std::memory_order_release);
        m_blockHead.store(blockHead + 1, std::memory_order_release);
        return true;
    }

    // Consumer: the next block's header, false when the ring is empty.
    bool peek(BlockInfo& info) const {
        const std::uint64_t tail = m_blockTail.load(std::memory_order_relaxed);
        if (tail == m_blockHead.load(std::memory_order_acquire)) return false;
        info = m_blocks[tail & (m_blocks.size() - 1)];
        return true;
    }

    // Consumer: copies the block peek() described into out (frames x channels floats) and frees it.
    void pop(const BlockInfo& info, float* out) {
        const std::size_t count = info.frames * static_cast<std::size_t>(info.channels);
        const std::uint64_t tail = m_sampleTail.load(std::memory_order_relaxed);
        copyOut(tail, out, count);
        m_sampleTail.store(tail + count, std::memory_order_release);
        m_blockTail.store(m_blockTail.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

  private:
    static std::size_t roundUp(std::size_t n) {
        std::size_t p = 1;
        while (p < n) p <<= 1;
        return p;
    }
    void copyIn(std::uint64_t at, const float* data, std::size_t count) {
        const std::size_t start = at & (m_samples.size() - 1);
        const std::size_t first = std::min(count, m_samples.size() - start);
        std::copy_n(data, first, m_samples.data() + start);
        std::copy_n(data + first, count - first, m_samples.data());
    }
    void copyOut(std::uint64_t at, float* out, std::size_t count) const {
        const std::size_t start = at & (m_samples.size() - 1);
        const std::size_t first = std::min(count, m_samples.size() - start);
        std::copy_n(m_samples.data() + start, first, out);
        std::copy_n(m_samples.data(), count - first, out + first);
    }

    std::vector<float> m_samples;
    std::vector<BlockInfo> m_blocks;
    // Monotonic counts; the producer owns the heads, the consumer the tails.
    std::atomic<std::uint64_t> m_sampleHead{0};
    std::atomic<std::uint64_t> m_sampleTail{0};
    std::atomic<std::uint64_t> m_blockHead{0};
    std::atomic<std::uint64_t> m_blockTail{0};
};

}  // namespace lirevo::recording

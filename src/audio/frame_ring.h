#pragma once
// A single-producer single-consumer ring of float samples, lock-free and allocation-free after
// construction. The producer (a source's reader or decode thread) calls write() and space(); the
// consumer (whichever thread drives the source: the mixing thread or the UI thread, one at a time) calls
// read(), skip(), available() and clear(). clear() is only safe while the producer is stopped.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace lirevo::audio {

class FrameRing {
  public:
    // capacitySamples: floats (frames x channels) the ring can hold.
    explicit FrameRing(std::size_t capacitySamples) : m_data(capacitySamples + 1) {}

    std::size_t capacity() const { return m_data.size() - 1; }

    // Consumer side: samples ready to read.
    std::size_t available() const {
        const std::size_t w = m_write.load(std::memory_order_acquire);
        const std::size_t r = m_read.load(std::memory_order_relaxed);
        return w >= r ? w - r : w + m_data.size() - r;
    }

    // Producer side: room left.
    std::size_t space() const {
        const std::size_t w = m_write.load(std::memory_order_relaxed);
        const std::size_t r = m_read.load(std::memory_order_acquire);
        const std::size_t used = w >= r ? w - r : w + m_data.size() - r;
        return capacity() - used;
    }

    // Producer: copies up to count samples; returns how many fitted.
    std::size_t write(const float* in, std::size_t count) {
        count = std::min(count, space());
        std::size_t w = m_write.load(std::memory_order_relaxed);
        const std::size_t first = std::min(count, m_data.size() - w);
        std::copy(in, in + first, m_data.begin() + static_cast<std::ptrdiff_t>(w));
        std::copy(in + first, in + count, m_data.begin());
        w = (w + count) % m_data.size();
        m_write.store(w, std::memory_order_release);
        return count;
    }

    // Consumer: copies up to count samples out; returns how many were read.
    std::size_t read(float* out, std::size_t count) {
        count = std::min(count, available());
        std::size_t r = m_read.load(std::memory_order_relaxed);
        const std::size_t first = std::min(count, m_data.size() - r);
        std::copy(m_data.begin() + static_cast<std::ptrdiff_t>(r),
                  m_data.begin() + static_cast<std::ptrdiff_t>(r + first), out);
        std::copy(m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(count - first), out + first);
        r = (r + count) % m_data.size();
        m_read.store(r, std::memory_order_release);
        return count;
    }

    // Consumer: drops up to count samples unread; returns how many were dropped.
    std::size_t skip(std::size_t count) {
        count = std::min(count, available());
        const std::size_t r = m_read.load(std::memory_order_relaxed);
        m_read.store((r + count) % m_data.size(), std::memory_order_release);
        return count;
    }

    // Only while no producer runs.
    void clear() {
        m_read.store(0, std::memory_order_relaxed);
        m_write.store(0, std::memory_order_release);
    }

  private:
    std::vector<float> m_data;  // one slot stays empty so full and empty differ
    std::atomic<std::size_t> m_read{0};
    std::atomic<std::size_t> m_write{0};
};

}  // namespace lirevo::audio

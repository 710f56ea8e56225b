#pragma once
// A fixed-capacity FIFO of interleaved float samples between a stretcher and a pull procedure. Sized
// once on the UI thread (reset), then pushed and popped on the mixing thread without allocating. Not
// thread-safe: used only with the owning processor's stretcher claimed.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace lirevo {

class SampleQueue {
  public:
    // Allocates room for `samples` samples and empties the queue. UI thread.
    void reset(std::size_t samples) {
        m_data.assign(samples, 0.0f);
        clear();
    }
    void clear() {
        m_head = 0;
        m_size = 0;
    }

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_data.size(); }
    std::size_t space() const { return m_data.size() - m_size; }
    bool empty() const { return m_size == 0; }

    // Appends up to `count` samples; returns how many fitted.
    std::size_t push(const float* samples, std::size_t count) {
        count = std::min(count, space());
        std::size_t tail = (m_head + m_size) % std::max<std::size_t>(m_data.size(), 1);
        for (std::size_t done = 0; done < count;) {
            const std::size_t run = std::min(count - done, m_data.size() - tail);
            std::copy_n(samples + done, run, m_data.data() + tail);
            done += run;
            tail = 0;
        }
        m_size += count;
        return count;
    }

    // Moves up to `count` samples from the front into out; returns how many.
    std::size_t pop(float* out, std::size_t count) {
        count = std::min(count, m_size);
        for (std::size_t done = 0; done < count;) {
            const std::size_t run = std::min(count - done, m_data.size() - m_head);
            std::copy_n(m_data.data() + m_head, run, out + done);
            done += run;
            m_head = (m_head + run) % m_data.size();
        }
        m_size -= count;
        if (m_size == 0) m_head = 0;
        return count;
    }

  private:
    std::vector<float> m_data;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};

}  // namespace lirevo

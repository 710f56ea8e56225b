#pragma once
// Synthetic sources and helpers for the mixing-layer tests: a seekable generator with a length, a
// "network" source that stalls and raises events on demand, a manually pumped sync dispatcher and a
// zero-crossing frequency estimate.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/decode_source.h"

namespace lirevo::audio::test {

// Frames from a function of the frame index, the same value on every channel.
class GeneratorSource : public DecodeSource {
  public:
    GeneratorSource(std::function<float(std::int64_t frame, int rate)> sample, int rate, int channels,
                    double seconds)
        : m_sample(std::move(sample)), m_total(std::llround(seconds * rate)) {
        m_info.sampleRate = rate;
        m_info.channels = channels;
        m_info.lengthSeconds = seconds;
        m_info.bitrateKbps = 128;
        m_info.bitsPerSample = 16;
        m_info.codec = "generator";
    }

    const SourceInfo& info() const override { return m_info; }
    std::size_t read(float* out, std::size_t frames) override {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(frames, m_total - m_pos));
        for (std::size_t i = 0; i < n; ++i) {
            const float v = m_sample(m_pos + static_cast<std::int64_t>(i), m_info.sampleRate);
            for (int c = 0; c < m_info.channels; ++c) {
                out[i * m_info.channels + c] = v;
            }
        }
        m_pos += static_cast<std::int64_t>(n);
        return n;
    }
    bool seek(double seconds) override {
        const auto frame = std::llround(seconds * m_info.sampleRate);
        if (frame < 0 || frame > m_total) {
            return false;
        }
        m_pos = frame;
        return true;
    }
    double position() const override { return static_cast<double>(m_pos) / m_info.sampleRate; }
    std::vector<std::string> tags(TagKind kind) const override {
        return kind == TagKind::Ogg ? std::vector<std::string>{"TITLE=Generated"}
                                    : std::vector<std::string>{};
    }

  protected:
    SourceInfo m_info;

  private:
    std::function<float(std::int64_t, int)> m_sample;
    std::int64_t m_total;
    std::int64_t m_pos = 0;
};

inline std::unique_ptr<GeneratorSource> sine(double hz, int rate, int channels, double seconds,
                                             float amplitude = 0.5f) {
    return std::make_unique<GeneratorSource>(
        [hz, amplitude](std::int64_t frame, int r) {
            return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * frame / r));
        },
        rate, channels, seconds);
}

// A live stream: no length, no seeking, stalls while told to, raises events on demand.
class NetworkSource : public GeneratorSource {
  public:
    NetworkSource()
        : GeneratorSource([](std::int64_t frame,
                             int r) { return 0.3f * std::sin(2.0f * 3.14159265f * 440.0f * frame / r); },
                          44100, 2, 3600.0) {
        m_info.lengthSeconds = -1.0;
    }
    std::size_t read(float* out, std::size_t frames) override {
        return m_stalled ? 0 : GeneratorSource::read(out, frames);
    }
    bool seek(double) override { return false; }
    bool stalled() const override { return m_stalled; }
    bool decodesAhead() const override { return true; }  // stands for a network source's own buffer
    void setEventCallback(std::function<void(SourceEvent)> callback) override {
        m_callback = std::move(callback);
    }

    void setStalled(bool stalled) { m_stalled = stalled; }
    void raise(SourceEvent event) { m_callback(event); }

  private:
    std::atomic<bool> m_stalled{false};
    std::function<void(SourceEvent)> m_callback;
};

// Stands in for the program's UI thread: the layer posts calls here, the test runs them.
class ManualQueue {
  public:
    void post(std::function<void()> call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    int pump() {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard lock(m_mutex);
            calls.swap(m_calls);
        }
        for (auto& call : calls) {
            call();
        }
        return static_cast<int>(calls.size());
    }
    // Pumps until done() or the time-out.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            pump();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

  private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_calls;
};

// Frequency from the upward zero crossings of a tone (interpolated between samples).
inline double zeroCrossingFrequency(const std::vector<float>& samples, int rate) {
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (first < 0.0) {
                first = t;
            }
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) {
        return 0.0;
    }
    return (crossings - 1) * rate / (last - first);
}

// One channel of interleaved frames.
inline std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int channel,
                                    std::size_t skipFrames = 0) {
    std::vector<float> out;
    for (std::size_t i = skipFrames; i * channels + channel < interleaved.size(); ++i) {
        out.push_back(interleaved[i * channels + channel]);
    }
    return out;
}

}  // namespace lirevo::audio::test

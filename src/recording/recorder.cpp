#include "recording/recorder.h"

#include <chrono>
#include <vector>

#include "recording/encoder_pipeline.h"
#include "recording/file_sync.h"

namespace lirevo::recording {

namespace {

// About 6 s of 44.1 kHz stereo; the encoder thread empties it every 10 ms.
constexpr std::size_t kRingSamples = std::size_t(1) << 19;
constexpr std::size_t kRingBlocks = 2048;
constexpr auto kIdleWait = std::chrono::milliseconds(10);
constexpr auto kFlushEvery = std::chrono::milliseconds(500);

}  // namespace

Recorder::Recorder() = default;

Recorder::~Recorder() {
    stop();
}

int Recorder::start(int fd, const std::string& path, const FileSpec& spec, audio::Handle output) {
    stop();
    int error = 0;
    std::unique_ptr<FileWriter> writer = openWriter(spec, fd, error);
    if (!writer) {
        closeFile(fd);
        return error != 0 ? error : -1;
    }
    m_pipeline = std::make_unique<EncoderPipeline>(std::move(writer), spec);
    m_ring = std::make_unique<BlockRing>(kRingSamples, kRingBlocks);
    m_fd = fd;
    m_path = path;
    m_stopping = false;
    m_writeError = 0;
    m_dropped = 0;
    m_thread = std::thread([this] { run(); });
    followOutput(output);
    return 0;
}

void Recorder::tap(const float* buffer, std::size_t frames, int channels, float rate, void* user) {
    auto* self = static_cast<Recorder*>(user);
    if (!self->m_ring->push(buffer, frames, channels, rate))
        self->m_dropped.fetch_add(1, std::memory_order_relaxed);
}

void Recorder::detachTap() {
    if (m_tap != 0) audio::channelRemoveDSP(m_output, m_tap);  // fails harmlessly once the stream is gone
    m_tap = 0;
    m_output = 0;
}

void Recorder::followOutput(audio::Handle output) {
    if (!recording()) return;
    detachTap();
    if (output == 0) return;
    m_output = output;
    m_tap = audio::channelSetTap(output, &Recorder::tap, this, kTapPriority);
}

void Recorder::run() {
    std::vector<float> block;
    auto lastFlush = std::chrono::steady_clock::now();
    for (;;) {
        const bool stopping = m_stopping.load(std::memory_order_acquire);
        BlockInfo info;
        bool any = false;
        while (m_ring->peek(info)) {
            block.resize(info.frames * static_cast<std::size_t>(info.channels));
            m_ring->pop(info, block.data());
            any = true;
            if (!m_pipeline->feed(block.data(), info.frames, info.channels, info.rate)) break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_pipeline->error() == 0 && (stopping || now - lastFlush >= kFlushEvery)) {
            m_pipeline->flush();
            lastFlush = now;
        }
        if (m_pipeline->error() != 0) {
            m_writeError.store(m_pipeline->error(), std::memory_order_release);
            return;
        }
        if (stopping) return;
        if (!any) std::this_thread::sleep_for(kIdleWait);
    }
}

int Recorder::stop() {
    if (!recording()) return 0;
    detachTap();  // from here on nothing enters the ring
    m_stopping.store(true, std::memory_order_release);
    m_thread.join();
    int error = m_writeError.load();
    if (!m_pipeline->finish() && error == 0) error = m_pipeline->error();
    m_pipeline.reset();
    const int synced = syncAndClose(m_fd);
    if (error == 0) error = synced;
    m_fd = -1;
    m_ring.reset();
    return error;
}

}  // namespace lirevo::recording

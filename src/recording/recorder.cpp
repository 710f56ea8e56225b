#include "recording/recorder.h"

#include <chrono>
#include <vector>

#include "recording/block_ring.h"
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

// One file being written: what the tap, the encoder thread and the closing share. The tap's user
// pointer, so it outlives every tap call (the tap is removed before the session ends).
struct Recorder::Session {
    BlockRing ring{kRingSamples, kRingBlocks};
    std::unique_ptr<EncoderPipeline> pipeline;
    std::thread encoder;
    int fd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<int> writeError{0};
    std::atomic<std::uint64_t> dropped{0};
};

Recorder::Recorder() = default;

Recorder::~Recorder() {
    stop();
    joinClosers();
}

int Recorder::writeError() const {
    return m_session ? m_session->writeError.load(std::memory_order_acquire) : 0;
}

std::uint64_t Recorder::droppedBlocks() const {
    return m_session ? m_session->dropped.load(std::memory_order_relaxed) : 0;
}

void Recorder::joinClosers() {
    for (std::thread& closer : m_closers) closer.join();
    m_closers.clear();
}

int Recorder::start(int fd, const std::string& path, const FileSpec& spec, audio::Handle output) {
    stop();
    int error = 0;
    std::unique_ptr<FileWriter> writer = openWriter(spec, fd, error);
    if (!writer) {
        closeFile(fd);
        return error != 0 ? error : -1;
    }
    auto session = std::make_unique<Session>();
    session->pipeline = std::make_unique<EncoderPipeline>(std::move(writer), spec);
    session->fd = fd;
    session->encoder = std::thread([s = session.get()] { run(*s); });
    m_session = std::move(session);
    m_path = path;
    followOutput(output);
    return 0;
}

void Recorder::tap(const float* buffer, std::size_t frames, int channels, float rate, void* user) {
    auto* session = static_cast<Session*>(user);
    if (!session->ring.push(buffer, frames, channels, rate))
        session->dropped.fetch_add(1, std::memory_order_relaxed);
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
    m_tap = audio::channelSetTap(output, &Recorder::tap, m_session.get(), kTapPriority);
}

void Recorder::run(Session& session) {
    std::vector<float> block;
    auto lastFlush = std::chrono::steady_clock::now();
    EncoderPipeline& pipeline = *session.pipeline;
    for (;;) {
        const bool stopping = session.stopping.load(std::memory_order_acquire);
        BlockInfo info;
        bool any = false;
        while (session.ring.peek(info)) {
            block.resize(info.frames * static_cast<std::size_t>(info.channels));
            session.ring.pop(info, block.data());
            any = true;
            if (!pipeline.feed(block.data(), info.frames, info.channels, info.rate)) break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (pipeline.error() == 0 && (stopping || now - lastFlush >= kFlushEvery)) {
            pipeline.flush();
            lastFlush = now;
        }
        if (pipeline.error() != 0) {
            session.writeError.store(pipeline.error(), std::memory_order_release);
            return;
        }
        if (stopping) return;
        if (!any) std::this_thread::sleep_for(kIdleWait);
    }
}

// The tap is off: drains the ring, ends the stream, syncs and closes. Not on the UI thread when it
// can be helped: the sync waits for the disk.
int Recorder::finish(Session& session) {
    session.stopping.store(true, std::memory_order_release);
    session.encoder.join();
    int error = session.writeError.load();
    if (!session.pipeline->finish() && error == 0) error = session.pipeline->error();
    session.pipeline.reset();
    const int synced = syncAndClose(session.fd);
    return error != 0 ? error : synced;
}

int Recorder::stop() {
    if (!recording()) return 0;
    detachTap();  // from here on nothing enters the ring
    const std::unique_ptr<Session> session = std::move(m_session);
    return finish(*session);
}

void Recorder::stopInBackground(std::function<void(int error)> done) {
    if (!recording()) return;
    detachTap();
    std::shared_ptr<Session> session(std::move(m_session));
    m_closers.emplace_back([session, done = std::move(done)] {
        const int error = finish(*session);
        if (done) done(error);
    });
}

}  // namespace lirevo::recording

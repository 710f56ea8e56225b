#include "effects/spatial/spatial_renderer.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <vector>

#include "effects/spatial/hrir_convolver.h"
#include "effects/spatial/hrtf_table.h"

namespace lirevo {

namespace {

constexpr const char* kReinstallText = "3D audio could not be initialized. Please reinstall Lirevo.";
constexpr const char* kFormatText = "3D audio could not be initialized for this audio format.";
constexpr const char* kSurroundText = "3D audio could not be initialized for surround mode.";
constexpr const char* kBinauralText = "3D audio could not be initialized.";
constexpr const char* kCrashText =
    "3D Audio crashed at step %d dot %d with exception 0x%08X. 120 is fill, 130 is deinterleave, "
    "150 is surround, 160 is binaural, 170 is done.";

constexpr int kBlock = SpatialRenderer::kBlockFrames;
// Rendered frames waiting to be played, per side. process works through a buffer in chunks of at most
// kChunkFrames, and each chunk renders at most kBlock frames more than it plays, so the queue never
// holds more than kBlock + kChunkFrames and no call can overflow it.
constexpr std::size_t kQueueFrames = 16384;
constexpr std::size_t kChunkFrames = 4096;
static_assert(kBlock + kChunkFrames <= kQueueFrames);

// Progress markers of process (the "stage") and of the block work (the "step"), named in fault reports.
enum Stage : int { kEntered = 1, kStereo = 2, kBlendRead = 3, kFormat = 4, kFloatStart = 5, kFloatDone = 6 };
enum Step : int {
    kStepEntered = 100,
    kStepLocking = 101,
    kStepLocked = 102,
    kStepBlockLoop = 110,
    kStepFill = 120,
    kStepDeinterleave = 130,
    kStepSpeakers = 140,
    kStepSurround = 150,
    kStepBinaural = 160,
    kStepQueued = 170,
    kStepBlockDone = 175,
    kStepBacklog = 180,
    kStepOutput = 190,
    kStepOutputDone = 195,
    kStepDone = 200,
};

// The values the speaker filters were last built from; a change in any of them rebuilds the mix.
struct MixKey {
    float width, rotation, x, y, z;
    bool surround, rearCenter;
    bool operator==(const MixKey&) const = default;
};

}  // namespace

// Everything built for one rate. Owned by the renderer; used by the mixing thread under the lock.
struct SpatialRenderer::Engine {
    explicit Engine(std::unique_ptr<HrtfTable> hrtf)
        : table(std::move(hrtf)),
          convolver(table->length(), SpeakerLayout::kMaxSpeakers),
          queueLeft(kQueueFrames, 0.0f),
          queueRight(kQueueFrames, 0.0f),
          queued(kBlock) {}  // the latency: one block of silence before the first rendered one

    void updateMix(const MixKey& key) {
        if (mixBuilt && key == mix) return;
        const SpeakerLayout layout = key.surround ? surroundLayout(key.width, key.rotation, key.rearCenter)
                                                  : binauralLayout(key.width, key.rotation);
        for (int s = 0; s < layout.count; ++s) {
            const Vec3 direction =
                speakerDirection(layout.speakers[static_cast<std::size_t>(s)].azimuth, key.x, key.y, key.z);
            const int index = table->nearest(direction);
            convolver.setSpeaker(s, index, table->ir(index, 0), table->ir(index, 1));
        }
        convolver.setMix(layout);
        mix = key;
        mixBuilt = true;
    }

    // Back to the state after building: empty backlog, one silent block queued, no input history.
    void restart() {
        backlog = 0;
        queueRead = 0;
        queued = kBlock;
        std::fill_n(queueLeft.begin(), kBlock, 0.0f);
        std::fill_n(queueRight.begin(), kBlock, 0.0f);
        convolver.reset();
        mixBuilt = false;
    }

    void push(const float* left, const float* right) {
        std::size_t write = (queueRead + queued) % kQueueFrames;
        for (int i = 0; i < kBlock; ++i) {
            queueLeft[write] = left[i];
            queueRight[write] = right[i];
            write = (write + 1) % kQueueFrames;
        }
        queued += kBlock;
    }

    std::unique_ptr<HrtfTable> table;
    HrirConvolver convolver;
    float backlogLeft[kBlock] = {};
    float backlogRight[kBlock] = {};
    int backlog = 0;  // frames waiting in the backlog for a full block
    float outLeft[kBlock] = {};
    float outRight[kBlock] = {};
    std::vector<float> queueLeft, queueRight;  // a ring of kQueueFrames per side
    std::size_t queueRead = 0;
    std::size_t queued;
    MixKey mix{};
    bool mixBuilt = false;
};

SpatialRenderer::SpatialRenderer(std::string hrtfPath) : m_hrtfPath(std::move(hrtfPath)) {}

SpatialRenderer::~SpatialRenderer() = default;

bool SpatialRenderer::prepare(int sampleRate) {
    std::lock_guard lock(m_lock);
    m_lastError.clear();
    if (m_ready.load() && !m_failed.load() && m_engine && sampleRate == m_sampleRate) {
        // Same rate: keep the loaded responses but start a fresh stream, so audio left over from the
        // last time the effect ran is not played into the new one.
        m_engine->restart();
        return true;
    }

    // Drop the old renderer first: nothing half-built may ever be marked ready.
    m_ready.store(false);
    m_engine.reset();
    m_sampleRate = 0;
    m_failed.store(false);
    m_failureTaken.store(false);

    HrtfTable::LoadError error = HrtfTable::LoadError::None;
    std::unique_ptr<HrtfTable> table;
    try {
        table = HrtfTable::load(m_hrtfPath, sampleRate, error);
    } catch (const std::exception&) {
        table.reset();
        error = HrtfTable::LoadError::File;
    }
    if (!table) {
        m_lastError = error == HrtfTable::LoadError::Rate ? kFormatText : kReinstallText;
        return false;
    }
    try {
        m_engine = std::make_unique<Engine>(std::move(table));
    } catch (const std::exception&) {
        m_engine.reset();
        m_lastError = m_surround.load() ? kSurroundText : kBinauralText;
        return false;
    }
    m_sampleRate = sampleRate;
    m_ready.store(true);
    return true;
}

std::string SpatialRenderer::lastError() const {
    return m_lastError;
}

bool SpatialRenderer::ready() const {
    return m_ready.load() && !m_failed.load();
}

void SpatialRenderer::setSurround(bool on) {
    m_surround.store(on);
}

void SpatialRenderer::setRearCenter(bool on) {
    m_rearCenter.store(on);
}

void SpatialRenderer::mark(int step) {
    m_step.store(step, std::memory_order_relaxed);
    if (step == m_faultAtStep) throw std::runtime_error("injected fault");
}

void SpatialRenderer::process(float* interleaved, std::size_t frames, int channels,
                              const SpatialParams& params) {
    m_stage.store(kEntered, std::memory_order_relaxed);
    if (channels != 2 || frames == 0 || !interleaved) return;
    m_stage.store(kStereo, std::memory_order_relaxed);
    const float blend = params.blend / 100.0f;
    if (!(blend > 0.0f)) return;  // also NaN: untouched
    m_stage.store(kBlendRead, std::memory_order_relaxed);
    if (!m_ready.load(std::memory_order_acquire) || m_failed.load(std::memory_order_relaxed)) return;

    try {
        mark(kStepEntered);
        m_stage.store(kFormat, std::memory_order_relaxed);
        mark(kStepLocking);
        std::unique_lock lock(m_lock, std::try_to_lock);
        if (!lock.owns_lock() || !m_engine) return;  // the UI thread is rebuilding: pass through
        mark(kStepLocked);
        m_stage.store(kFloatStart, std::memory_order_relaxed);
        for (std::size_t done = 0; done < frames;) {
            const std::size_t chunk = std::min(kChunkFrames, frames - done);
            processChunk(interleaved + done * 2, chunk, blend, params);
            done += chunk;
        }
        m_stage.store(kFloatDone, std::memory_order_relaxed);
        mark(kStepDone);
    } catch (...) {
        // A C++ exception has no hardware exception code to report.
        m_exceptionCode.store(0, std::memory_order_relaxed);
        m_failed.store(true, std::memory_order_release);
    }
}

void SpatialRenderer::processChunk(float* interleaved, std::size_t frames, float blend,
                                   const SpatialParams& params) {
    Engine& e = *m_engine;
    mark(kStepBlockLoop);
    const MixKey key{params.width,
                     params.rotation,
                     params.listenerX,
                     params.listenerY,
                     params.listenerZ,
                     m_surround.load(std::memory_order_relaxed),
                     m_rearCenter.load(std::memory_order_relaxed)};
    std::size_t used = 0;
    while (used < frames) {
        mark(kStepFill);
        const std::size_t take = std::min(static_cast<std::size_t>(kBlock - e.backlog), frames - used);
        mark(kStepDeinterleave);
        const float* in = interleaved + used * 2;
        for (std::size_t i = 0; i < take; ++i) {
            e.backlogLeft[static_cast<std::size_t>(e.backlog) + i] = in[i * 2];
            e.backlogRight[static_cast<std::size_t>(e.backlog) + i] = in[i * 2 + 1];
        }
        e.backlog += static_cast<int>(take);
        used += take;
        if (e.backlog < kBlock) break;
        // Cannot happen with chunks of kChunkFrames (see kQueueFrames); rather keep the block than
        // overwrite queued audio.
        if (kQueueFrames - e.queued < static_cast<std::size_t>(kBlock)) break;
        mark(kStepSpeakers);
        e.updateMix(key);
        mark(key.surround ? kStepSurround : kStepBinaural);
        e.convolver.process(e.backlogLeft, e.backlogRight, e.outLeft, e.outRight);
        e.push(e.outLeft, e.outRight);
        mark(kStepQueued);
        e.backlog = 0;
        mark(kStepBlockDone);
    }
    mark(kStepBacklog);

    mark(kStepOutput);
    const std::size_t ready = std::min(frames, e.queued);
    const float dry = 1.0f - blend;
    for (std::size_t i = 0; i < ready; ++i) {
        const float left = e.queueLeft[e.queueRead];
        const float right = e.queueRight[e.queueRead];
        e.queueRead = (e.queueRead + 1) % kQueueFrames;
        float* frame = interleaved + i * 2;
        if (blend < 1.0f) {
            frame[0] = blend * left + dry * frame[0];
            frame[1] = blend * right + dry * frame[1];
        } else {
            frame[0] = left;
            frame[1] = right;
        }
    }
    e.queued -= ready;
    mark(kStepOutputDone);
}

bool SpatialRenderer::takeFailure(std::string& text) {
    if (!m_failed.load(std::memory_order_acquire) || m_failureTaken.exchange(true)) return false;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, kCrashText, m_stage.load(), m_step.load(), m_exceptionCode.load());
    text = buffer;
    return true;
}

}  // namespace lirevo

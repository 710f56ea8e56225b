#pragma once
// The "3D Audio" effect: places the stereo signal around the listener for headphones, either as two
// virtual loudspeakers (binaural) or as a virtual 5.1 layout fed by an up-mix (surround), with the
// head-related impulse responses of a SOFA file (libmysofa) and our own block convolution.
//
// Threads: prepare, setSurround, lastError, ready and takeFailure belong to the UI thread;
// setRearCenter to any thread; process to the mixing thread, which never waits: it only tries the
// renderer's lock and passes the audio through while the UI thread holds it. process never
// allocates, blocks, logs or throws; a fault inside it is caught, marks the renderer failed (atomics
// only) and the UI thread collects the report with takeFailure.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "effects/spatial/speaker_layout.h"

namespace lirevo {

inline constexpr const char* kDefaultHrtfPath = "/usr/share/libmysofa/default.sofa";

// The 3D settings the mixing thread hands over with every buffer: blend in percent, width and
// rotation in degrees, the listener's offset in speaker-circle radii.
struct SpatialParams {
    float blend = 100.0f;
    float width = 45.0f;
    float rotation = 0.0f;
    float listenerX = 0.0f;
    float listenerY = 0.0f;
    float listenerZ = 0.0f;
};

class SpatialRenderer {
  public:
    explicit SpatialRenderer(std::string hrtfPath = kDefaultHrtfPath);
    ~SpatialRenderer();
    SpatialRenderer(const SpatialRenderer&) = delete;
    SpatialRenderer& operator=(const SpatialRenderer&) = delete;

    // UI thread. True when ready for this rate; false with lastError() set to the user-facing text.
    // Preparing for another rate (or after a fault) drops the old renderer before building the new
    // one, so a failed build leaves the renderer not ready and passing audio through. Preparing again
    // at the same rate keeps the responses and restarts the stream (a silent block, no history).
    bool prepare(int sampleRate);
    std::string lastError() const;
    bool ready() const;
    // Both take effect with the next block; moving between layouts crossfades like any speaker move.
    void setSurround(bool on);
    void setRearCenter(bool on);

    // Mixing thread: stereo only (anything else, blend 0 or less, or a renderer not ready passes
    // through untouched). The output lags the input by kBlockFrames; any frame count is handled.
    void process(float* interleaved, std::size_t frames, int channels, const SpatialParams& params);

    // UI thread: when the mixing thread hit a fault, returns true once with the text to speak.
    bool takeFailure(std::string& text);

    static constexpr int kBlockFrames = 128;

  private:
    struct Engine;
    friend struct SpatialRendererTestAccess;

    // Stores the progress marker a fault report names; with m_faultAtStep it is the tests' way in.
    void mark(int step);
    void processChunk(float* interleaved, std::size_t frames, float blend, const SpatialParams& params);

    const std::string m_hrtfPath;
    std::mutex m_lock;                 // guards m_engine and m_sampleRate against the mixing thread
    std::unique_ptr<Engine> m_engine;  // present exactly while built
    int m_sampleRate = 0;
    std::string m_lastError;  // UI thread only
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_surround{false};
    std::atomic<bool> m_rearCenter{true};

    // The fault report: which stage of process and which step of the block work ran last.
    std::atomic<int> m_stage{0};
    std::atomic<int> m_step{0};
    std::atomic<unsigned> m_exceptionCode{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_failureTaken{false};
    int m_faultAtStep = 0;  // tests only: a step that throws when reached
};

}  // namespace lirevo

#pragma once
// Convolution reverb: a uniformly partitioned convolution of a stereo signal with an impulse
// response, blocks of 1024 frames through 2048-point transforms and a frequency-domain delay line.
// The wet signal is one block (1024 frames) behind the dry one.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace lirevo {

class RealFft;

// An impulse response as read from its file. A mono response (channels == 1, or an empty `right`)
// serves both sides; with more channels the first two are left and right.
struct ImpulseResponse {
    std::vector<float> left;
    std::vector<float> right;
    int sampleRate = 44100;
    int channels = 2;
};

// Most float data a response file may hold, in bytes.
inline constexpr std::size_t kImpulseMaxBytes = 104857600;
// Longest response at its own rate, in seconds: every further second costs another 43 partitions per
// block and side at 44.1 kHz, and beyond this the mixing thread no longer keeps up on a small machine.
inline constexpr double kImpulseMaxSeconds = 20.0;

// Threads: create() and prepare() on the UI thread (create allocates everything and plans the FFT);
// process() on the mixing thread, which allocates, locks and throws nothing. Not shared between
// threads at the same time: hand a new one over with ConvolverSlot.
class Convolver {
  public:
    static constexpr int kBlock = 1024;
    static constexpr int kFftSize = 2 * kBlock;

    // Transforms the response's partitions. nullptr and a reason the user can read in `error` when
    // the response is empty, longer than kImpulseMaxSeconds at its own rate, or too big.
    static std::unique_ptr<Convolver> create(const ImpulseResponse& ir, std::string& error);
    ~Convolver();
    Convolver(const Convolver&) = delete;
    Convolver& operator=(const Convolver&) = delete;

    // Silences the input blocks, overlaps and delay lines and restarts the block count. outputRate is
    // only remembered: the response is used at whatever rate the output runs. Allocates nothing.
    void prepare(int outputRate);
    bool prepared() const { return m_prepared; }
    int partitions() const { return m_partitions; }
    int outputRate() const { return m_outputRate; }

    // In place on `frames` interleaved frames; anything but stereo is left untouched. out = dry x
    // (1 - mix) + wet x gain x mix with mix 0 .. 1 (clamped) and gain = 10^(gainDb / 20). Prepares
    // itself on its first call when nobody did.
    void process(float* interleaved, std::size_t frames, int channels, float mix, float gainDb);

  private:
    Convolver() = default;
    void convolveBlock();
    void convolveSide(int side);

    std::unique_ptr<RealFft> m_fft;
    int m_partitions = 0;
    int m_stride = 0;  // floats per spectrum half (bins rounded up so each row stays vector-aligned)
    // Response spectra per side, partition after partition: m_stride real parts then m_stride
    // imaginary parts each, pre-scaled by 1 / kFftSize. A mono response has only side 0.
    std::vector<float> m_response[2];
    const float* m_responseOf[2] = {nullptr, nullptr};
    // Input spectra of the last m_partitions blocks per side, same layout, slot m_writeIndex newest.
    std::vector<float> m_delayLine[2];
    std::vector<float> m_accumulator;  // one spectrum, split as above
    std::vector<float> m_input[2];     // kBlock samples each, m_fill of them new
    std::vector<float> m_wet[2];       // kBlock wet samples for the current block
    std::vector<float> m_overlap[2];   // kBlock tail of the previous block's convolution
    int m_fill = 0;
    int m_writeIndex = 0;
    int m_outputRate = 0;
    bool m_prepared = false;
    bool m_dirty = false;  // some buffer may hold audio since create() or the last prepare()
};

// Hands a new convolver from the UI thread to the mixing thread while audio keeps running, and back
// for freeing: a lock-free mailbox. The mixing thread takes a pending convolver at the start of a
// call, only once the UI thread has collected the one it gave up before; it never frees one.
//
// Threads: install, collectRetired, loaded and prepareForAttach on the UI thread; process on the
// mixing thread. Destroy only when the mixing thread no longer calls process.
class ConvolverSlot {
  public:
    ConvolverSlot() = default;
    ~ConvolverSlot();
    ConvolverSlot(const ConvolverSlot&) = delete;
    ConvolverSlot& operator=(const ConvolverSlot&) = delete;

    // Offers c to the mixing thread; frees an earlier offer it has not taken yet. nullptr withdraws
    // such an offer and leaves the current convolver in place.
    void install(std::unique_ptr<Convolver> c);
    // Runs the current convolver (after taking a pending one when it may); does nothing without one.
    void process(float* interleaved, std::size_t frames, int channels, float mix, float gainDb);
    // Frees the convolver the mixing thread has let go of, if any.
    void collectRetired();
    // A convolver is installed or waiting to be taken.
    bool loaded() const;
    // While no mixing thread runs: prepares the current and the pending convolver for outputRate.
    void prepareForAttach(int outputRate);

  private:
    std::atomic<Convolver*> m_pending{nullptr};  // UI -> mixing thread
    std::atomic<Convolver*> m_current{nullptr};  // written by the mixing thread, read by loaded()
    std::atomic<Convolver*> m_retired{nullptr};  // mixing thread -> UI, for freeing
};

}  // namespace lirevo

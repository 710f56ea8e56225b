#pragma once
// What the stretchers that work block by block (SoundTouch, Speedy over Sonic, Rubber Band) share:
// the decoding source, an output stream whose pull procedure empties a queue of stretched audio, the
// tempo, pitch and rate values, and the pull loop that keeps the queue filled. A subclass moves audio
// from the source into its stretcher and from the stretcher into the queue.
//
// Threads: the public calls are for the UI thread. A played output stream is stretched on a thread of
// the processor's own (the stretching thread): it reads the source and runs the stretcher a block at a
// time into a lock-free ring kept ahead (kAheadMs, or two of the mixing thread's periods when those are
// longer), and the pull procedure on the mixing thread
// only empties that ring. Stretching costs too much for the mixing thread's period (Rubber Band's R3
// engine alone can take longer than a period per block), and some stretchers allocate when their
// ratio changes. A decoding output stream (offline rendering) is stretched inside its pull instead.
// - The pull procedure takes no lock and never waits. A seek's flush reaches it as a generation and
//   a ring position, taken over at the start of a pull; the end of the output as an atomic flag.
// - Tempo and rate reach the stretching side through atomics, taken over at the start of its next
//   block: a change is heard after what the ring and the stretcher hold (under kAheadMs + the
//   stretcher's own latency).
// - Work on the stretcher from the UI side (building it, a seek and its flush, the pitch, anything
//   that may allocate) is done with the stretcher claimed: one compare-and-swap, the UI side sleeping
//   100 us at a time until the block being stretched at that moment is done. The stretching thread
//   waits for the claim; an offline pull that finds it claimed gives silence for its block.
// - Status reads (tempo, pitch, rate, position, handles, isActive) are atomic loads or layer calls.
// The claim is never held across freeing the output stream (that waits for the pull). The engine owns
// and frees the decoding stream, except where a subclass says otherwise.
//
// "Claimed" in a member's name: call only with the stretcher claimed (the stretching side holds it).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "audio/frame_ring.h"
#include "tempo/sample_queue.h"
#include "tempo/tempo_processor.h"

namespace lirevo {

class PullProcessor : public TempoProcessor {
  public:
    void setTempo(float percent) override;
    void setRate(float factor) override;
    // Applied with the stretcher claimed, on the calling thread (a stretcher may allocate for it).
    void setPitch(float semitones) override;
    float getTempo() const override { return m_tempo.load(std::memory_order_relaxed); }
    float getPitch() const override { return m_pitch.load(std::memory_order_relaxed); }
    float getRate() const override { return m_rate.load(std::memory_order_relaxed); }

    bool isActive() const override { return m_stream.load(std::memory_order_acquire) != 0; }
    // Seconds of the source as decoded (this runs ahead of what is heard by the queued audio); an
    // unknown length or position gives 0.
    double length() const override;
    double position() const override;
    audio::Handle sourceStream() const override { return m_source.load(std::memory_order_acquire); }
    audio::Handle outputStream() const override { return m_stream.load(std::memory_order_acquire); }

    // Offline rendering (tests, benchmarks): the next createStream makes a decoding output stream, read
    // with audio::channelGetData instead of played.
    void setDecodeOutput(bool decode) { m_decodeOutput = decode; }
    // Samples waiting in the output queue and whether the source has been read to its end.
    std::size_t queuedSamples() const;
    bool ended() const;
    // Pulls on the mixing thread that found nothing stretched ready (a seek under way, a stalled source
    // or a stretching thread that fell behind) and gave silence.
    std::uint64_t silentPulls() const { return m_silentPulls.load(std::memory_order_relaxed); }

    // Seconds of stretched output waiting in the ring: what a tempo change set now is heard after,
    // besides the stretcher's own latency.
    double secondsAhead() const { return static_cast<double>(framesAhead()) / m_sampleRate; }
    // How far at most the stretching thread keeps the ring ahead of the pull procedure with short
    // periods (it adds a block once the ring holds the look-ahead less a block or less; with periods
    // over half of this the look-ahead is two periods), and its largest block (half the look-ahead at
    // low rates).
    static constexpr int kAheadMs = 60;
    static constexpr std::size_t kBlockFrames = 1024;

  protected:
    // Holds the stretcher for a UI-side call (see the top of this file).
    class Claim {
      public:
        explicit Claim(const PullProcessor& processor);
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

      private:
        const PullProcessor& m_processor;
    };

    // The overall speed (tempo and rate together) is kept within minSpeed .. maxSpeed.
    PullProcessor(float minSpeed, float maxSpeed) : m_minSpeed(minSpeed), m_maxSpeed(maxSpeed) {}

    float speed() const;
    // The output stream at the source's rate and channel count; 0 (after release()) on failure.
    audio::Handle openOutput(float rate, int channels);
    // Frees the output stream (unclaimed: freeing waits for a pull under way), stops the stretching
    // thread and clears the shared state. No pull runs once it returns.
    void closeOutput();
    // Claimed, from the UI side: what the ring holds is dropped by the next pull, and a finished output
    // runs again (a seek).
    void flushOutputClaimed();
    // Frames stretched and waiting in the ring (0 for a decoding output stream).
    std::size_t framesAhead() const;

    // Claimed.
    virtual void speedChangedClaimed() {}         // tempo or rate changed (the pull procedure calls it)
    virtual void pitchChangedClaimed() {}         // the UI side calls it
    virtual bool runningClaimed() const = 0;      // the stretcher is there to be pulled from
    virtual bool holdsOutputClaimed() const = 0;  // stretched audio still waits inside the stretcher
    // Moves what the stretcher has ready into the queue, as far as it has room; true when anything moved.
    virtual bool moveOutputClaimed() = 0;
    // Reads one block of the source into the stretcher; false when nothing was read (the end, which
    // also sets m_ended and lets the stretcher's tail out, or nothing decoded yet).
    virtual bool fillClaimed() = 0;
    // Start of every pull, before anything leaves the queue.
    virtual void beginPullClaimed() {}
    // `frames` frames of the queue were handed to the output stream.
    virtual void outputTakenClaimed(std::size_t /*frames*/) {}

    // Set while no output stream exists (createStream, release); the pull procedure reads them.
    std::atomic<audio::Handle> m_source{0};
    float m_sampleRate = 44100.0f;
    int m_channels = 2;
    // Claimed.
    bool m_ended = false;
    SampleQueue m_queue;

  private:
    static std::size_t pull(audio::Handle stream, float* buffer, std::size_t frames, void* user);
    std::size_t pullRing(float* buffer, std::size_t frames);
    std::size_t pullClaimed(float* buffer, std::size_t frames);
    void stretchLoop();
    bool tryClaim() const;
    void releaseClaim() const;

    const float m_minSpeed;
    const float m_maxSpeed;
    bool m_decodeOutput = false;
    std::atomic<audio::Handle> m_stream{0};
    std::atomic<float> m_tempo{0.0f};
    std::atomic<float> m_pitch{0.0f};
    std::atomic<float> m_rate{1.0f};
    std::atomic<std::uint32_t> m_speedChanges{0};  // bumped after m_tempo or m_rate is stored
    std::uint32_t m_speedApplied = 0;              // claimed
    mutable std::atomic<bool> m_claimed{false};
    // UI-side calls waiting for the claim: the stretching thread lets them have it first (it would
    // otherwise take it back the moment it lets go, block after block).
    mutable std::atomic<int> m_uiWaiting{0};
    std::atomic<std::uint64_t> m_silentPulls{0};

    // Played output: the ring from the stretching thread to the pull procedure, with running totals of
    // samples written (stretching side) and read (pull side).
    std::unique_ptr<audio::FrameRing> m_ring;
    std::vector<float> m_block;      // stretching side: one block
    std::size_t m_aheadSamples = 0;  // the ring is topped up to this
    std::thread m_stretcher;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_read{0};
    std::atomic<bool> m_outputEnded{false};   // the ring holds the last of the output
    std::atomic<std::uint32_t> m_flushes{0};  // bumped after m_flushTo is stored
    std::atomic<std::uint64_t> m_flushTo{0};  // samples written before the last flush
    std::uint32_t m_flushesSeen = 0;          // pull side
};

}  // namespace lirevo

#pragma once
// SoundTouch glue for the SoundTouch processor: feeds decoded frames into soundtouch::SoundTouch and
// hands out the stretched result, ending exactly where the source's audio ends.
//
// End of input is handled here by feeding silence from a buffer made in setup() and cutting the
// output at the expected length (SoundTouch's own flush() would allocate a scratch buffer each time).
// setup() runs on the UI thread; the rest runs where the processor stretches (its own thread for
// played output, the reading thread for decoded output), never on the mixing thread: SoundTouch's
// FIFOs grow to what the tempo and pitch in use need as they go. One owner; no locking of its own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

namespace lirevo {

class SoundTouchStream {
  public:
    SoundTouchStream();
    ~SoundTouchStream();
    SoundTouchStream(const SoundTouchStream&) = delete;
    SoundTouchStream& operator=(const SoundTouchStream&) = delete;

    // A SoundTouch SETTING_ id and its value.
    struct Setting {
        int id;
        int value;
    };
    void setup(int sampleRate, int channels, std::span<const Setting> settings = {});

    void setTempoPercent(float percent);  // -95..5000, 0 = unchanged
    void setPitchSemitones(float semitones);
    void setRateFactor(float factor);  // playback rate relative to the source, speed and pitch together
    bool setSetting(int soundTouchSetting, int value);
    int setting(int soundTouchSetting) const;

    void put(const float* frames, std::size_t count);
    // No more input will come: what SoundTouch holds is padded out and the output ends on time.
    void endInput();
    bool inputEnded() const { return m_inputEnded; }
    std::size_t ready() const;
    std::size_t receive(float* out, std::size_t frames);
    // Every output frame the input stands for has been received.
    bool finished() const;
    // Source frames one output frame stands for at the current settings.
    double sourceFramesPerOutput() const;
    // Drops everything buffered (a seek with flush) and starts counting again.
    void clear();

    // Tempo 0, pitch 0 and the source's own rate: the output would be the input, so the channel can
    // skip the stretcher (it costs more than decoding) and hand the input on unchanged.
    bool neutral() const;
    // The stretcher still holds audio fed before the settings became neutral.
    bool holdsAudio() const;
    // Accounts for frames handed on without the stretcher.
    void passThrough(std::size_t frames);

  private:
    std::unique_ptr<soundtouch::SoundTouch> m_st;
    std::vector<float> m_silence;
    float m_tempo = 0.0f, m_pitch = 0.0f, m_rate = 1.0f;
    int m_channels = 0;
    double m_expectedOut = 0.0;  // output frames the input fed so far stands for
    std::uint64_t m_delivered = 0;
    bool m_inputEnded = false;
    bool m_padExhausted = false;
};

}  // namespace lirevo

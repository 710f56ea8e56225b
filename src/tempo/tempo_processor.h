#pragma once
// The time-stretch processor between a decoding stream and what is heard. The engine hands it the
// decoding stream, plays the output stream it returns, and asks it for every position, length and
// seek of the transport. Exactly one exists at a time, owned by the engine on the UI thread.

#include <functional>
#include <memory>
#include <string_view>

#include "audio/audio_layer.h"
#include "settings/app_settings.h"

namespace lirevo {

enum class TempoAlgorithm : int { SoundTouch = 0, Speedy = 1, Signalsmith = 2 };

class TempoProcessor {
  public:
    virtual ~TempoProcessor() = default;

    // Builds the output stream for source (sample rate in Hz); 0 on failure. Settings are read here,
    // so a change in the options applies from the next file on.
    virtual audio::Handle createStream(audio::Handle source, float sampleRate) = 0;
    // Frees the output stream and processing state; the object can be used again.
    virtual void release() = 0;

    virtual void setTempo(float percent) = 0;
    virtual void setPitch(float semitones) = 0;
    virtual void setRate(float factor) = 0;
    virtual float getTempo() const = 0;
    virtual float getPitch() const = 0;
    virtual float getRate() const = 0;

    virtual bool isActive() const = 0;
    virtual int algorithm() const = 0;
    // Seconds of the source; 0 when unknown.
    virtual double length() const = 0;
    virtual double position() const = 0;
    virtual void seek(double seconds) = 0;
    virtual audio::Handle sourceStream() const = 0;
    virtual audio::Handle outputStream() const = 0;
};

// The names the options show for the algorithms and the Rubber Band presets: what really runs here,
// as English source texts to translate at use. Unknown values give the first entry.
std::string_view algorithmDisplayName(int type);
std::string_view rubberBandPresetName(int preset);

// What the processors read of the options, each its own part. The program hands in the parts of its
// settings record; a processor reads them when it builds a stream, so a change applies from the next
// file on. The referenced structs must outlive the processors made with them.
struct ProcessorSettings {
    const SoundTouchSettings& soundTouch;
    const SpeedySettings& speedy;
    const SignalsmithSettings& signalsmith;
};

// Makes the processors of the types this build has; the others come back empty, and the engine then
// falls back to SoundTouch. Without settings, the processors use the options' defaults.
using ProcessorFactory = std::function<std::unique_ptr<TempoProcessor>(int type)>;
std::unique_ptr<TempoProcessor> makeProcessor(int type, const ProcessorSettings& settings);
std::unique_ptr<TempoProcessor> makeProcessor(int type);

// The one current processor, built on first use with the type set last. UI thread only.
class ProcessorSlot {
  public:
    explicit ProcessorSlot(ProcessorFactory factory = [](int type) { return makeProcessor(type); })
        : m_factory(std::move(factory)) {}
    // Tests put a factory here whose processors fail, to see the fallback.
    void setFactory(ProcessorFactory factory) { m_factory = std::move(factory); }

    // Values 0..2 are taken, anything else becomes 0.
    void setProcessorType(int type);
    int processorType() const { return m_type; }

    // The current processor, created with the current type when there is none; null when the type
    // cannot be made.
    TempoProcessor* currentProcessor();
    TempoProcessor* existing() const { return m_processor.get(); }
    // release() and destroy, so the next currentProcessor() builds one of the then current type.
    void releaseProcessor();

  private:
    ProcessorFactory m_factory;
    int m_type = 0;
    std::unique_ptr<TempoProcessor> m_processor;
};

}  // namespace lirevo

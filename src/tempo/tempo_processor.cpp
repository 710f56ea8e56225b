/*
 * Turns the integer algorithm codes into display names and processors, and keeps one current
 * processor in ProcessorSlot. makeProcessor switches on the code and hands each processor its part
 * of the settings. ProcessorSlot clamps the chosen code, builds lazily through its factory in
 * currentProcessor(), and builds anew only after releaseProcessor().
 */
#include "tempo/tempo_processor.h"

#include "tempo/rubberband_processor.h"
#include "tempo/soundtouch_processor.h"
#include "tempo/speedy_processor.h"

namespace lirevo {

std::string_view algorithmDisplayName(int type) {
    static constexpr std::string_view kNames[] = {
        "SoundTouch - Fast, good for speech",
        "Speedy-style nonlinear speed-up (Sonic) - For speech",
        "Rubber Band - High quality time/pitch",
    };
    // Codes outside 0..2 fall back to index 0, so -1 or 5 both give the SoundTouch text.
    return kNames[(type >= 0 && type <= 2) ? type : 0];
}

std::string_view rubberBandPresetName(int preset) {
    static constexpr std::string_view kNames[] = {"Rubber Band R3 (higher quality)",
                                                  "Rubber Band R2 (lower CPU)"};
    // Only 1 picks the R2 text; 0, 2 or -1 give the R3 text.
    return kNames[preset == 1 ? 1 : 0];
}

std::unique_ptr<TempoProcessor> makeProcessor(int type, const ProcessorSettings& settings) {
    switch (type) {
        case static_cast<int>(TempoAlgorithm::SoundTouch):
            return std::make_unique<SoundTouchProcessor>(settings.soundTouch);
        case static_cast<int>(TempoAlgorithm::Speedy):
            return std::make_unique<SpeedyProcessor>(settings.speedy);
        // Code 2 builds a RubberBandProcessor from the signalsmith part; unlisted codes get null.
        case static_cast<int>(TempoAlgorithm::Signalsmith):
            return std::make_unique<RubberBandProcessor>(settings.signalsmith);
        default:
            return nullptr;
    }
}

std::unique_ptr<TempoProcessor> makeProcessor(int type) {
    // Function-local statics live until the program ends, which keeps the references in
    // ProcessorSettings valid for every processor made here.
    static const SoundTouchSettings soundTouch;
    static const SpeedySettings speedy;
    static const SignalsmithSettings signalsmith;
    return makeProcessor(type, {soundTouch, speedy, signalsmith});
}

void ProcessorSlot::setProcessorType(int type) {
    m_type = (type >= 0 && type <= 2) ? type : 0;
}

TempoProcessor* ProcessorSlot::currentProcessor() {
    // A factory that returns null leaves the slot empty, so the next call tries again.
    if (!m_processor) m_processor = m_factory(m_type);
    return m_processor.get();
}

void ProcessorSlot::releaseProcessor() {
    if (m_processor) m_processor->release();
    m_processor.reset();
}

}  // namespace lirevo

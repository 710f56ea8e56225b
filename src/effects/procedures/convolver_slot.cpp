#include "effects/procedures/convolver.h"

namespace lirevo {

ConvolverSlot::~ConvolverSlot() {
    delete m_pending.exchange(nullptr);
    delete m_current.exchange(nullptr);
    delete m_retired.exchange(nullptr);
}

void ConvolverSlot::install(std::unique_ptr<Convolver> c) {
    // Either the mixing thread took the earlier offer (and this gets nullptr) or it never will.
    delete m_pending.exchange(c.release(), std::memory_order_acq_rel);
}

void ConvolverSlot::process(float* interleaved, std::size_t frames, int channels, float mix, float gainDb) {
    Convolver* current = m_current.load(std::memory_order_relaxed);  // only this thread writes it
    // Only the mixing thread fills m_retired, so once it is seen empty it stays empty until the
    // store below.
    if (m_retired.load(std::memory_order_acquire) == nullptr) {
        if (Convolver* taken = m_pending.exchange(nullptr, std::memory_order_acq_rel)) {
            m_current.store(taken, std::memory_order_release);
            m_retired.store(current, std::memory_order_release);
            current = taken;
        }
    }
    if (current) current->process(interleaved, frames, channels, mix, gainDb);
}

void ConvolverSlot::collectRetired() {
    delete m_retired.exchange(nullptr, std::memory_order_acq_rel);
}

bool ConvolverSlot::loaded() const {
    return m_current.load(std::memory_order_acquire) != nullptr ||
           m_pending.load(std::memory_order_acquire) != nullptr;
}

void ConvolverSlot::prepareForAttach(int outputRate) {
    if (Convolver* current = m_current.load(std::memory_order_acquire)) current->prepare(outputRate);
    if (Convolver* pending = m_pending.load(std::memory_order_acquire)) pending->prepare(outputRate);
}

}  // namespace lirevo

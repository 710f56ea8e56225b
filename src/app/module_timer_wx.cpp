/*
 * Backs ModuleTimer with a wxTimer subclass kept behind a pointer, so the module header needs no
 * toolkit include; each public call forwards to that timer, and each firing runs the stored
 * callback.
 */
#include <wx/timer.h>

#include <algorithm>

#include "app/module_timer.h"

namespace lirevo {

class ModuleTimer::Impl : public wxTimer {
  public:
    explicit Impl(std::function<void()> onFire) : m_onFire(std::move(onFire)) {}
    void Notify() override {
        if (m_onFire) m_onFire();
    }

  private:
    std::function<void()> m_onFire;
};

ModuleTimer::ModuleTimer(std::function<void()> onFire) : m_impl(std::make_unique<Impl>(std::move(onFire))) {}

ModuleTimer::~ModuleTimer() {
    m_impl->Stop();
}

void ModuleTimer::start(int ms) {
    // An ms of zero or less becomes 1, and startOnce clamps the same way.
    m_impl->Start(std::max(1, ms), wxTIMER_CONTINUOUS);
}

void ModuleTimer::startOnce(int ms) {
    m_impl->StartOnce(std::max(1, ms));
}

void ModuleTimer::stop() {
    m_impl->Stop();
}

bool ModuleTimer::running() const {
    return m_impl->IsRunning();
}

}  // namespace lirevo

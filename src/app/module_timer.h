#pragma once
// A timer of the UI thread for a feature module whose own file stays free of the toolkit. The
// callback runs on the UI thread, also while a modal dialog or message box is shown: it must not
// assume it is called from the main loop alone.

#include <functional>
#include <memory>

namespace lirevo {

class ModuleTimer {
  public:
    explicit ModuleTimer(std::function<void()> onFire);
    ~ModuleTimer();
    ModuleTimer(const ModuleTimer&) = delete;
    ModuleTimer& operator=(const ModuleTimer&) = delete;

    // Every ms milliseconds until stopped (a start replaces the earlier one).
    void start(int ms);
    // Once, ms milliseconds from now (at least 1).
    void startOnce(int ms);
    void stop();
    bool running() const;

  private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace lirevo

#pragma once
// A fake audio side for the effect rules, and a guard for tests that switch the numeric locale.

#include <clocale>
#include <map>
#include <string>
#include <vector>

#include "effects/effect_params.h"
#include "settings/app_settings.h"

namespace lirevo::test {

// Records what the rules applied, in order ("tempo 25", "dsp 14 300", "group 7 on").
class FakeTarget : public EffectTarget {
  public:
    bool live = false;
    std::vector<std::string> calls;
    // What applyDspGroup answers when asked to switch a group on; unset groups answer NotAvailable.
    std::map<int, DspState> answerOn;
    DspState reverbAnswer = DspState::NotAvailable;

    bool isLive() const override { return live; }
    void applyVolume(float v) override { record("volume", v); }
    void applyPitch(float v) override { record("pitch", v); }
    void applyTempo(float v) override { record("tempo", v); }
    void applyRate(float v) override { record("rate", v); }
    void applyDspParam(int id, float v) override { record("dsp " + std::to_string(id), v); }
    DspState applyReverbAlgorithm(int algorithm) override {
        calls.push_back("reverb " + std::to_string(algorithm));
        return algorithm > 0 ? reverbAnswer : DspState::Off;
    }
    DspState applyDspGroup(int group, bool on) override {
        calls.push_back("group " + std::to_string(group) + (on ? " on" : " off"));
        if (!on) return DspState::Off;
        const auto it = answerOn.find(group);
        return it == answerOn.end() ? DspState::NotAvailable : it->second;
    }

  private:
    void record(const std::string& what, float v) { calls.push_back(what + " " + std::to_string(v)); }
};

// Settings with every stream effect and DSP group off, so a test switches on only what it needs.
inline AppSettings allOff() {
    AppSettings s;
    s.effects.volume = false;
    return s;
}

// Restores the numeric locale a test changed.
class LocaleGuard {
  public:
    LocaleGuard() : m_saved(std::setlocale(LC_ALL, nullptr)) {}
    ~LocaleGuard() { std::setlocale(LC_ALL, m_saved.c_str()); }
    // Switches to a French locale (decimal comma); false when none is installed.
    static bool french() {
        return std::setlocale(LC_ALL, "fr_FR.UTF-8") != nullptr ||
               std::setlocale(LC_ALL, "fr_FR.utf8") != nullptr;
    }

  private:
    std::string m_saved;
};

}  // namespace lirevo::test

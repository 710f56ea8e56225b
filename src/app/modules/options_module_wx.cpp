// Options (Ctrl+comma): the dialog of the preferences, and what its OK and its immediate buttons do to
// the running player.

#include <wx/msgdlg.h>

#include "app/command_registry.h"
#include "app/main_frame.h"
#include "app/options_dialog.h"
#include "audio/audio_layer.h"
#include "common/atomic_file.h"
#include "effects/effect_chain.h"
#include "effects/effect_params.h"
#include "engine/audio_engine.h"
#include "player/playback_controller.h"
#include "player/player.h"
#include "settings/app_settings.h"
#include "settings/localization.h"
#include "settings/options_model.h"
#include "store/store.h"

namespace lirevo {
namespace {

// The device numbers the layer gives, at most as many as the device commands reach.
constexpr int kMaxDevices = cmd::DeviceLast - cmd::DeviceFirst;

// The player core as the Options dialog acts on it.
class PlayerOptionsActions final : public OptionsActions {
  public:
    explicit PlayerOptionsActions(const ModuleContext& context) : m_context(context) {}

    // Indexes run from 1 and stop at the first one getDeviceInfo refuses or at kMaxDevices;
    // disabled devices are skipped without ending the loop.
    std::vector<OptionDevice> devices() override {
        std::vector<OptionDevice> list;
        audio::DeviceInfo info;
        for (int index = 1; index <= kMaxDevices && audio::getDeviceInfo(index, info); ++index) {
            if (info.enabled) list.push_back({index, info.name, info.isDefault});
        }
        return list;
    }
    // Read from engine state, so it is the device actually in use.
    int currentDevice() override { return engine().state().currentDevice; }
    void switchDevice(int index) override { m_context.player.controller().switchDevice(index); }
    float volume() override { return engine().volume(); }
    // Changed without Announce, so moving the slider is not spoken.
    void setVolume(float value) override { engine().setVolume(value, Announce::No); }
    bool setDspEffect(int group, bool on) override { return m_context.player.effects().setDspOn(group, on); }
    void setReverbAlgorithm(int algorithm) override {
        m_context.player.effects().setReverbAlgorithm(algorithm);
    }
    bool loadImpulseResponse(const std::string& path, std::string& error) override {
        EffectChain* chain = m_context.player.chain();
        // Without a chain there is nothing to load into; the call fails with the same message as
        // an unreadable file.
        if (chain == nullptr) {
            error = Translate("The impulse response file could not be opened.");
            return false;
        }
        return chain->loadImpulseResponse(path, error);
    }
    void refreshTitle() override { m_context.player.view().refreshTitle(); }
    void setLanguage(const std::string& code) override {
        lirevo::setLanguage(code);
        // The menu bar is rebuilt only when that hook is set; the restart notice is shown either
        // way.
        if (m_context.options.rebuildMenuBar) m_context.options.rebuildMenuBar();
        messageBox(Translate("Language change will fully apply after restart."), "Lirevo",
                   wxOK | wxICON_INFORMATION, m_context.window);
    }
    void setLegacyVolume(bool on) override { engine().setLegacyVolume(on); }
    void setBufferConfig(int bufferMs, int updatePeriodMs) override {
        // Both values go to the audio layer in one call.
        audio::setConfig({bufferMs, updatePeriodMs});
    }
    void setFileTypesRegistered(bool on) override {
        // Forwarded to the hook that the maintenance module installs; when it is unset, the switch
        // does nothing.
        if (m_context.options.setFileTypesRegistered) m_context.options.setFileTypesRegistered(on);
    }
    bool save(std::string& error) override {
        Player& player = m_context.player;
        // Collected first so the file gets the player's present state, not just the dialog's
        // values.
        player.collectSettings();
        if (saveSettingsFile(player.paths().settingsFile, player.settings(), &error)) return true;
        // The error stays in error for the dialog, and is also logged.
        player.view().log("SETTINGS", "not saved: " + error);
        return false;
    }
    void resetOrder() override {
        Store& store = m_context.player.store();
        // Favourites and subscriptions are both reset before the confirmation is spoken.
        store.resetFavoriteOrder();
        store.resetSubscriptionOrder();
        m_context.player.view().speak(Translate("Order reset to alphabetical"));
    }

  private:
    AudioEngine& engine() { return m_context.player.engine(); }

    ModuleContext m_context;
};

class OptionsModule final : public AppModule {
  public:
    // The actions object is built from the same context, so the dialog acts on the same player as
    // the module.
    explicit OptionsModule(const ModuleContext& context) : m_context(context), m_actions(context) {}

    void registerCommands(CommandRegistry& r) override {
        r.add({.id = cmd::Options,
               .help = "Options",
               .key = ctrlKey(vk::OemComma),
               .menu = Menu::File,
               .order = 310,
               .label = "Op&tions...",
               .shortcut = "Ctrl+,"},
              [this](long) {
                  // The dialog gets the live settings, the actions above and the hooks other
                  // modules set in options.
                  runOptionsDialog(m_context.window, m_context.player.settings(), m_actions,
                                   m_context.options);
              });
        // No key and no help text, so it is reached only from the Help menu.
        r.add({.id = cmd::AuditLayout, .menu = Menu::Help, .order = 160, .label = "Audit dialog &layout..."},
              [this](long) { auditLayout(); });
    }

  private:
    // The report goes to the data folder: the program's own folder may be read-only.
    void auditLayout() {
        const std::string caption = Translate("Layout audit");
        // The audit is given the same settings, actions and hooks as the real dialog.
        const std::vector<TruncatedControl> found =
            auditOptionsLayout(m_context.window, m_context.player.settings(), m_actions, m_context.options);
        // With nothing truncated, only an information box is shown and no file is written.
        if (found.empty()) {
            messageBox(Translate("No truncated controls found."), caption, wxOK | wxICON_INFORMATION,
                       m_context.window);
            return;
        }
        std::string report = layoutAuditReport(found, Translate("Truncated controls:"));
        const std::string path = m_context.player.paths().dataFolder + "/layout_audit.txt";
        // The saved path is added to the report only when the write succeeded; the report is shown
        // either way.
        if (writeFileAtomically(path, report)) report += "\n" + Translate("Report saved to:") + "\n" + path;
        messageBox(report, caption, wxOK | wxICON_WARNING, m_context.window);
    }

    ModuleContext m_context;
    // Declared after m_context but built from the constructor argument, so the order does not
    // matter to it.
    PlayerOptionsActions m_actions;
};

}  // namespace

// Each call makes a fresh module holding its own copy of the context.
std::unique_ptr<AppModule> makeOptionsModule(const ModuleContext& context) {
    return std::make_unique<OptionsModule>(context);
}

}  // namespace lirevo

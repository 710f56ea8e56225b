// Output devices: the device popup (A) and switching to the device chosen, playing on where it was.

#include <wx/menu.h>
#include <wx/window.h>

#include "app/command_registry.h"
#include "app/window_glue_gtk.h"
#include "audio/audio_layer.h"
#include "engine/audio_engine.h"
#include "player/playback_controller.h"
#include "player/player.h"
#include "settings/localization.h"

namespace lirevo {
namespace {

// The popup's own item ids. The device commands' numbers (5000 + n) lie in the toolkit's stock range,
// where GTK would give an item a stock shortcut (5001 is "Close", shown as Ctrl+W).
constexpr int kPopupFirstId = 20000;

class DevicesModule final : public AppModule {
  public:
    explicit DevicesModule(const ModuleContext& context) : m_context(context) {}

    void registerCommands(CommandRegistry& r) override {
        r.add({.id = cmd::DeviceMenu, .help = "Audio device menu", .key = letterKey(30, "A")},
              [this](long) { showDeviceMenu(); });
        r.addRange(cmd::DeviceFirst, cmd::DeviceLast, [this](CommandId id, long) {
            m_context.player.controller().switchDevice(id - cmd::DeviceFirst);
        });
    }

  private:
    void showDeviceMenu() {
        wxWindow* window = m_context.window;
        AudioEngine& engine = m_context.player.engine();
        wxMenu menu;
        const int current = engine.state().currentDevice;
        wxMenuItem* checked = nullptr;
        audio::DeviceInfo info;
        for (int index = 1; index <= cmd::DeviceLast - cmd::DeviceFirst && audio::getDeviceInfo(index, info);
             ++index) {
            if (!info.enabled) continue;
            wxMenuItem* item = menu.AppendCheckItem(kPopupFirstId + index, wxString::FromUTF8(info.name));
            if (index == current || (current == -1 && info.isDefault)) {
                item->Check(true);
                checked = item;
            }
        }
        if (menu.GetMenuItemCount() == 0) {
            m_context.player.view().speak(Translate("No audio devices found"));
            return;
        }
        preparePopupMenu(&menu, Translate("Audio devices"), checked);
        // A popup needs a shown window: a window hidden in the tray comes up for it and goes again.
        const bool hidden = !window->IsShown();
        if (hidden) window->Show();
        window->Raise();
        const int chosen = window->GetPopupMenuSelectionFromUser(menu);
        if (chosen != wxID_NONE) {
            const int index = chosen - kPopupFirstId;
            if (index >= 0 && index <= cmd::DeviceLast - cmd::DeviceFirst)
                m_context.player.controller().switchDevice(index);
        }
        if (hidden) window->Hide();
    }

    ModuleContext m_context;
};

}  // namespace

std::unique_ptr<AppModule> makeDevicesModule(const ModuleContext& context) {
    return std::make_unique<DevicesModule>(context);
}

}  // namespace lirevo

// Effects: the effect keys (parameters, switches, reverb), the presets popup (P) and saving a preset.

#include <wx/menu.h>
#include <wx/window.h>

#include "app/command_registry.h"
#include "app/preset_dialog.h"
#include "app/window_glue_gtk.h"
#include "effects/effect_params.h"
#include "effects/effect_presets.h"
#include "player/player.h"
#include "settings/localization.h"

namespace lirevo {
namespace {

// "(No presets saved)" as it is said: without the brackets that mark it as a placeholder on screen.
std::string withoutParentheses(const std::string& text) {
    // Strips one outer pair, and only when both ends match: "(x)" gives "x" and "()" gives "",
    // while "(a) b" and "x" come back unchanged.
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')') return text.substr(1, text.size() - 2);
    return text;
}

// Maps effect and preset commands onto the player's effects and preset store and speaks whatever
// text they return; its only work of its own is building the presets popup and asking for a new
// preset's name.
class EffectsModule final : public AppModule {
  public:
    explicit EffectsModule(const ModuleContext& context) : m_context(context) {}

    void registerCommands(CommandRegistry& r) override {
        // One row per effect key; every row gets the same handler, which passes its row's id on to
        // the effects object, so a new effect key is one more row here.
        static constexpr CommandRow kEffectKeys[] = {
            {.id = cmd::PrevParam, .help = "Previous effect parameter", .key = letterKey(26, "[")},
            {.id = cmd::NextParam, .help = "Next effect parameter", .key = letterKey(27, "]")},
            {.id = cmd::ParamUp, .help = "Increase current parameter", .key = plainKey(vk::Up)},
            {.id = cmd::ParamDown, .help = "Decrease current parameter", .key = plainKey(vk::Down)},
            {.id = cmd::ParamReset, .help = "Reset effect to default", .key = plainKey(vk::Back)},
            {.id = cmd::ParamMin, .help = "Set effect to minimum", .key = ctrlKey(vk::Home)},
            {.id = cmd::ParamMax, .help = "Set effect to maximum", .key = ctrlKey(vk::End)},
            {.id = cmd::ToggleVolume, .help = "Toggle Volume", .key = ctrlKey('1')},
            {.id = cmd::TogglePitch, .help = "Toggle Pitch", .key = ctrlKey('2')},
            {.id = cmd::ToggleTempo, .help = "Toggle Tempo", .key = ctrlKey('3')},
            {.id = cmd::ToggleRate, .help = "Toggle Rate", .key = ctrlKey('4')},
            {.id = cmd::CycleReverb, .help = "Cycle Reverb algorithm", .key = ctrlKey('5')},
            {.id = cmd::ToggleEcho, .help = "Toggle Echo", .key = ctrlKey('6')},
            {.id = cmd::ToggleEq, .help = "Toggle Equalizer", .key = ctrlKey('7')},
            {.id = cmd::ToggleCompressor, .help = "Toggle Compressor", .key = ctrlKey('8')},
            {.id = cmd::ToggleStereoWidth, .help = "Toggle Stereo Width", .key = ctrlKey('9')},
            {.id = cmd::ToggleCenterCancel, .help = "Toggle Center Cancel", .key = ctrlKey('0')},
            {.id = cmd::ToggleConvolution, .help = "Toggle Convolution Reverb", .key = ctrlKey(vk::OemMinus)},
            {.id = cmd::Toggle3DAudio, .help = "Toggle 3D Audio", .key = ctrlKey(vk::OemPlus)},
        };
        for (const CommandRow& row : kEffectKeys) {
            // The id is captured by value for each row, so each handler knows which effect command
            // it stands for.
            r.add(row, [this, id = row.id](long) {
                const std::optional<std::string> said = m_context.player.effects().runCommand(id);
                // No text, or empty text, means nothing is spoken.
                if (said && !said->empty()) speak(*said);
            });
        }
        r.add({.id = cmd::PresetsMenu, .help = "Effect presets menu", .key = letterKey(25, "P")},
              [this](long) { showPresetMenu(); });
        // The load and delete preset ids are registered as one range and passed whole to the
        // preset store together with the effects, so one handler serves both loading and deleting.
        r.addRange(cmd::PresetLoadFirst, cmd::PresetDeleteLast, [this](CommandId id, long) {
            const std::string said = m_context.player.presets().runCommand(id, m_context.player.effects());
            if (!said.empty()) speak(said);
        });
        r.add(cmd::PresetSave, [this](long) { savePreset(); });
    }

  private:
    void speak(const std::string& text) { m_context.player.view().speak(text); }

    // The popup's choice comes back as a command through the window's menu handler.
    void showPresetMenu() {
        const PresetMenu presetMenu = m_context.player.presets().menu();
        wxMenu menu;
        // Shared by the main menu and the delete submenu, so both mark their disabled lines the
        // same way.
        auto append = [](wxMenu& to, const PresetMenuItem& item) {
            // Disabled items (the "(No presets saved)" line) get no id of their own: they never fire.
            const int id = item.enabled ? item.id : wxID_ANY;
            to.Append(id, wxString::FromUTF8(item.label))->Enable(item.enabled);
        };
        for (const PresetMenuItem& item : presetMenu.loadItems) append(menu, item);
        if (!presetMenu.deleteItems.empty()) {
            menu.AppendSeparator();
            // The submenu is created with new, and AppendSubMenu hands it to the popup menu, which
            // is a local that goes when this method returns.
            auto* remove = new wxMenu();
            for (const PresetMenuItem& item : presetMenu.deleteItems) append(*remove, item);
            menu.AppendSubMenu(remove, wxString::FromUTF8(presetMenu.deleteLabel));
        }
        menu.AppendSeparator();
        append(menu, presetMenu.saveItem);
        // A greyed line is skipped by the arrow keys and never read: with no preset, it is said instead.
        const bool anyPreset = !presetMenu.loadItems.empty() && presetMenu.loadItems.front().enabled;
        // Example: with no presets, the only load line is "(No presets saved)", which is spoken as
        // "No presets saved"; with an empty load list nothing is spoken.
        if (!anyPreset && !presetMenu.loadItems.empty())
            speak(withoutParentheses(presetMenu.loadItems.front().label));
        wxMenuItem* first = menu.GetMenuItemCount() > 0 ? menu.FindItemByPosition(0) : nullptr;
        // The first item is passed on only when it is a real preset; otherwise null is passed, so
        // the greyed line is not the one singled out.
        preparePopupMenu(&menu, Translate("Effect presets"), anyPreset ? first : nullptr);
        // Unlike the devices popup, the choice is not read back here, so nothing runs after this
        // call.
        m_context.window->PopupMenu(&menu);
    }

    void savePreset() {
        const std::string name = runSavePresetDialog(m_context.window);
        // An empty name ends here, and nothing is saved.
        if (name.empty()) return;
        // Saving stores the current effects under the given name, and the preset store supplies
        // any text that is spoken.
        const std::string said = m_context.player.presets().save(name, m_context.player.effects());
        if (!said.empty()) speak(said);
    }

    ModuleContext m_context;
};

}  // namespace

std::unique_ptr<AppModule> makeEffectsModule(const ModuleContext& context) {
    return std::make_unique<EffectsModule>(context);
}

}  // namespace lirevo

#pragma once
// Effect presets: named snapshots of the effect state (which stream effects and DSP groups are on,
// the reverb algorithm, and every parameter except the volume), kept in the settings file:
//
//   [Presets]           Count=<n>, Name0 .. Name<n-1>
//   [Preset_<name>]     StreamEnabled0..3, Pitch, Tempo, Rate, ReverbAlgorithm, DSPEnabled0..7,
//                       Param1 .. Param37
//
// Names compare ignoring ASCII case, as section names in the file do: "Rock" and "rock" are one
// preset. Names the file cannot give back unchanged are refused with a reason. Numbers are written
// and read in the C locale.
//
// The functions over IniFile change only the file in memory; PresetFile reads the settings file,
// applies one change and writes it back at once (atomically), keeping every other section.
// Thread: UI thread only (they drive EffectController).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_ids.h"
#include "settings/ini_file.h"

namespace lirevo {

class EffectController;

inline constexpr int kPresetLoadFirstId = cmd::PresetLoadFirst;      // 7000 + i loads preset i
inline constexpr int kPresetDeleteFirstId = cmd::PresetDeleteFirst;  // 7100 + i deletes preset i
inline constexpr int kPresetSaveId = cmd::PresetSave;                // opens the save dialog
inline constexpr int kMaxPresetMenuItems = 100;                      // ids 7000 .. 7099 and 7100 .. 7199
inline constexpr std::size_t kMaxPresetNameChars = 127;

// The names in list order (Count, then Name0 ..), skipping empty names and later spellings of a name
// already listed (files written before names were compared ignoring case may hold both).
std::vector<std::string> presetNames(const IniFile& ini);

// Why name cannot be a preset name, as a translated sentence to speak; nullopt when it can. Refused:
// empty, longer than kMaxPresetNameChars, not UTF-8, control characters, brackets, blanks at either
// end, and anything else the file would not give back unchanged.
std::optional<std::string> presetNameProblem(std::string_view name);

// Writes the preset section (replacing any of the same name) and lists the name when it is new; a name
// equal to a listed one ignoring case replaces that preset and takes the new spelling. False, with
// nothing changed, for a name presetNameProblem refuses.
bool savePreset(IniFile& ini, std::string_view name, const EffectController& effects);

// Applies the preset through the controller: switches, reverb algorithm, then every parameter 1 .. 37
// with setParam; a key that is missing or empty keeps the current value. The volume is not touched.
// False, with nothing changed, when the preset does not exist (no section, or no Pitch key in it).
bool loadPreset(const IniFile& ini, std::string_view name, EffectController& effects);

// Removes the preset section and every list entry equal to name ignoring case. False for an empty name.
bool deletePreset(IniFile& ini, std::string_view name);

// The popup menu, as the window builds it. With no presets: one disabled "(No presets saved)" item,
// then the save item. Else the load items (ids 7000 + i, at most kMaxPresetMenuItems), a separator,
// the "&Delete preset" sub-menu with the same names (7100 + i), a separator and the save item (7200).
// Labels are translated; a name's '&' is doubled so the toolkit shows it instead of underlining.
struct PresetMenuItem {
    int id = 0;
    std::string label;
    bool enabled = true;
};
struct PresetMenu {
    std::vector<PresetMenuItem> loadItems;  // or the single "(No presets saved)" item
    std::string deleteLabel;                // the sub-menu's label; no sub-menu when deleteItems is empty
    std::vector<PresetMenuItem> deleteItems;
    PresetMenuItem saveItem;
};
PresetMenu buildPresetMenu(const std::vector<std::string>& names);

// True for the ids the preset menu delivers (7000 .. 7099, 7100 .. 7199, 7200).
bool isPresetCommand(int commandId);

// The preset commands over the settings file at a path. Each reads the file as it stands, so sections
// written since by others are kept, and writes it back atomically; a file that exists but cannot be
// read is never written (that would lose what it holds).
class PresetFile {
  public:
    explicit PresetFile(std::string iniPath);

    std::vector<std::string> names() const;
    PresetMenu menu() const { return buildPresetMenu(names()); }

    // Load (7000 + i) and delete (7100 + i) commands: the text to speak, "Loaded preset <name>" or
    // "Deleted preset <name>" (untranslated), a failure sentence, or "" when the index names no
    // preset or the preset is gone. The save command (7200) opens the dialog and comes back through
    // save(); here it gives "".
    std::string runCommand(int commandId, EffectController& effects);

    // The save dialog's OK: "Saved preset <name>", or why the preset was not saved. "" for an empty
    // name (the dialog does nothing then).
    std::string save(std::string_view name, const EffectController& effects);

    const std::string& path() const { return m_path; }

  private:
    std::optional<IniFile> read(std::string* err) const;
    std::string m_path;
};

}  // namespace lirevo

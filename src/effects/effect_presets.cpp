/*
 * Keeps named effect presets in the settings INI file. A "Presets" section lists the names as
 * Count plus Name0 .. NameN, and each preset keeps its switches and values in its own
 * "Preset_<name>" section. Saving copies the controller's switches and stored values into that
 * section and rewrites the list. Loading pushes them back through the controller's setters, so
 * clamping and the audio target apply as for keys. PresetFile holds the path: each command reads
 * the file afresh, edits the in-memory IniFile and writes it back, and the menu's indexes refer to
 * positions in the same name list.
 */
#include "effects/effect_presets.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/text.h"
#include "effects/effect_params.h"
#include "settings/app_settings.h"
#include "settings/localization.h"

namespace lirevo {

namespace {

constexpr std::string_view kListSection = "Presets";
constexpr std::string_view kSectionPrefix = "Preset_";
// A hand-edited Count is not trusted to bound a loop.
constexpr int kMaxListedNames = 10000;
constexpr int kPitchDecimals = 4;  // Pitch, Tempo, Rate
constexpr int kParamDecimals = 6;  // Param1 .. Param37

// For example, the name "Echo" gives the section "Preset_Echo".
std::string sectionOf(std::string_view name) {
    return std::string(kSectionPrefix) + std::string(name);
}
std::string nameKey(std::size_t i) {
    return "Name" + std::to_string(i);
}
std::string indexed(const char* key, int i) {
    return key + std::to_string(i);
}

// The index of name in names ignoring ASCII case, or -1.
int findName(const std::vector<std::string>& names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (equalsIgnoreAsciiCase(names[i], name)) return static_cast<int>(i);
    }
    return -1;
}

// Matches "Name" in any case followed by one or more digits only: "Name12" and "name3" match,
// while "Name" and "Name1a" do not.
bool isNameKey(std::string_view key) {
    if (!startsWithIgnoreAsciiCase(key, "Name") || key.size() == 4) return false;
    return std::all_of(key.begin() + 4, key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void writeList(IniFile& ini, const std::vector<std::string>& names) {
    // Every NameN goes, not only those below the old Count, so no stale name reappears later.
    ini.removeKeysIf(kListSection, isNameKey);
    // Count is the new list length, and the names are written in vector order as Name0, Name1 and
    // so on.
    ini.setInt(kListSection, "Count", static_cast<int>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) ini.setString(kListSection, nameKey(i), names[i]);
}

// A real value stored under key: nullopt when the key is missing or empty.
std::optional<double> storedReal(const IniFile& ini, const std::string& section, const std::string& key) {
    const std::optional<std::string> raw = ini.value(section, key);
    // A key that is present but blank counts as missing, so the caller falls back to its default.
    if (!raw || trimAscii(*raw).empty()) return std::nullopt;
    return ini.getReal(section, key, 0.0);
}

// True when the file gives name back unchanged both as a list value and inside a section header.
bool roundTrips(std::string_view name) {
    // Writes the name into a scratch file, renders it as text and parses it back. A name that
    // comes back changed, or whose section header or Pitch key is not found again, fails.
    IniFile ini;
    if (!ini.setString(kListSection, "Name0", name)) return false;
    if (!ini.setInt(sectionOf(name), "Pitch", 0)) return false;
    IniFile back;
    back.parse(ini.toText());
    if (back.getString(kListSection, "Name0") != name) return false;
    const std::vector<std::string> sections = back.sectionNames();
    return std::find(sections.begin(), sections.end(), sectionOf(name)) != sections.end() &&
           back.hasKey(sectionOf(name), "Pitch");
}

std::string menuLabel(std::string_view name) {
    std::string label;
    for (const char c : name) {
        label += c;
        // Doubles each '&' so the menu shows it literally instead of taking it as an accelerator:
        // "R&B" becomes "R&&B".
        if (c == '&') label += '&';
    }
    return label;
}

std::string notSaved(const std::string& reason) {
    return Translate("Preset not saved.") + " " + reason;
}

}  // namespace

std::vector<std::string> presetNames(const IniFile& ini) {
    // A negative Count gives no names. Blank names and names equal to an earlier one ignoring case
    // are skipped, so the list can be shorter than Count and the first spelling wins.
    const int count = std::clamp(ini.getInt(kListSection, "Count", 0), 0, kMaxListedNames);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::string name =
            ini.getString(kListSection, nameKey(static_cast<std::size_t>(i)), "", kMaxPresetNameChars);
        if (name.empty() || findName(names, name) >= 0) continue;
        names.push_back(std::move(name));
    }
    return names;
}

// The checks run in this order, and only the first problem found is returned; nullopt means the
// name can be saved.
std::optional<std::string> presetNameProblem(std::string_view name) {
    if (name.empty()) return Translate("Please enter a name.");
    if (!isValidUtf8(name)) return Translate("The name is not valid text.");
    if (truncateUtf8(name, kMaxPresetNameChars).size() != name.size()) {
        return Translate("A preset name can have at most 127 characters.");
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass here as parts of UTF-8 characters; only ASCII control bytes and
        // DEL are refused.
        if (byte < 0x20 || byte == 0x7F)
            return Translate("A preset name cannot contain line breaks or control characters.");
        // A bracket would end or open a section header inside "[Preset_<name>]".
        if (c == '[' || c == ']') return Translate("A preset name cannot contain brackets.");
    }
    if (trimAscii(name).size() != name.size())
        return Translate("A preset name cannot start or end with a blank.");
    if (!roundTrips(name)) return Translate("The settings file cannot store this name.");
    return std::nullopt;
}

bool savePreset(IniFile& ini, std::string_view name, const EffectController& effects) {
    if (presetNameProblem(name)) return false;
    std::vector<std::string> names = presetNames(ini);
    const int existing = findName(names, name);
    // A new name is refused once the list holds kMaxPresetMenuItems names, but an existing name
    // can still be overwritten.
    if (existing < 0 && static_cast<int>(names.size()) >= kMaxPresetMenuItems) return false;

    // Sections fold case too, so this also drops the section of another spelling of the name.
    const std::string section = sectionOf(name);
    // Removes every key of the old preset, so no key survives from an earlier save under this
    // name.
    ini.clearSection(section);
    for (int i = 0; i < kStreamEffectCount; ++i)
        ini.setBool(section, indexed("StreamEnabled", i), effects.streamEffectOn(i));
    ini.setReal(section, "Pitch", effects.paramValue(param::kPitch), kPitchDecimals);
    ini.setReal(section, "Tempo", effects.paramValue(param::kTempo), kPitchDecimals);
    ini.setReal(section, "Rate", effects.paramValue(param::kRate), kPitchDecimals);
    ini.setInt(section, "ReverbAlgorithm", effects.reverbAlgorithm());
    for (int g = 0; g < kDspGroupCount; ++g) ini.setBool(section, indexed("DSPEnabled", g), effects.dspOn(g));
    // Starts at id 1, so Volume (id 0) is never part of a preset and loading one leaves the volume
    // alone. Pitch is therefore written twice, as "Pitch" and as "Param1".
    for (int id = 1; id < kEffectParamCount; ++id) {
        ini.setReal(section, indexed("Param", id), effects.paramValue(id), kParamDecimals);
    }

    if (existing >= 0) {
        // Replaces the listed spelling with this one, so "echo" saved over "Echo" lists as "echo".
        names[static_cast<std::size_t>(existing)] = std::string(name);  // the spelling saved last
    } else {
        names.emplace_back(name);
    }
    writeList(ini, names);
    return true;
}

bool loadPreset(const IniFile& ini, std::string_view name, EffectController& effects) {
    if (name.empty()) return false;
    const std::string section = sectionOf(name);
    // The Pitch key marks a preset as present; without it nothing is changed and the result is
    // false.
    if (!ini.value(section, "Pitch")) return false;

    // Missing values fall back to Pitch 0, Tempo 0 and Rate 1, while missing switches keep their
    // current state.
    effects.setParam(param::kPitch, static_cast<float>(storedReal(ini, section, "Pitch").value_or(0.0)));
    effects.setParam(param::kTempo, static_cast<float>(storedReal(ini, section, "Tempo").value_or(0.0)));
    effects.setParam(param::kRate, static_cast<float>(storedReal(ini, section, "Rate").value_or(1.0)));
    for (int i = 0; i < kStreamEffectCount; ++i) {
        effects.setStreamEffectOn(
            i, ini.getBool(section, indexed("StreamEnabled", i), effects.streamEffectOn(i)));
    }
    // setReverbAlgorithm clamps a stored value outside 0 .. 3.
    effects.setReverbAlgorithm(ini.getInt(section, "ReverbAlgorithm", effects.reverbAlgorithm()));
    // DSPEnabled0 (the reverb switch) is not read: the reverb algorithm decides the reverb.
    for (int g = dsp_group::kEcho; g < kDspGroupCount; ++g) {
        effects.setDspOn(g, ini.getBool(section, indexed("DSPEnabled", g), effects.dspOn(g)));
    }
    // Param1 is Pitch again and is read after "Pitch", so when both are given Param1 decides. A
    // missing ParamN re-sets the current value, which applies it once more.
    for (int id = 1; id < kEffectParamCount; ++id) {
        const std::optional<double> stored = storedReal(ini, section, indexed("Param", id));
        effects.setParam(id, stored ? static_cast<float>(*stored) : effects.paramValue(id));
    }
    return true;
}

bool deletePreset(IniFile& ini, std::string_view name) {
    if (name.empty()) return false;
    // The section goes before the list is read. Every spelling that matches ignoring case is
    // removed, and the result is true even when the name was not listed.
    ini.clearSection(sectionOf(name));
    std::vector<std::string> names = presetNames(ini);
    std::erase_if(names, [&](const std::string& n) { return equalsIgnoreAsciiCase(n, name); });
    writeList(ini, names);
    return true;
}

PresetMenu buildPresetMenu(const std::vector<std::string>& names) {
    PresetMenu menu;
    menu.saveItem = {kPresetSaveId, Translate("&Save current as new preset..."), true};
    // An empty list gives a single disabled placeholder with id 0, and no delete items or delete
    // label.
    if (names.empty()) {
        menu.loadItems.push_back({0, Translate("(No presets saved)"), false});
        return menu;
    }
    const std::size_t shown = std::min(names.size(), static_cast<std::size_t>(kMaxPresetMenuItems));
    for (std::size_t i = 0; i < shown; ++i) {
        // Item i of the load and delete lists has the id of its first item plus i, which
        // runCommand turns back into an index.
        menu.loadItems.push_back({kPresetLoadFirstId + static_cast<int>(i), menuLabel(names[i]), true});
        menu.deleteItems.push_back({kPresetDeleteFirstId + static_cast<int>(i), menuLabel(names[i]), true});
    }
    menu.deleteLabel = Translate("&Delete preset");
    return menu;
}

bool isPresetCommand(int commandId) {
    // Treats every id from kPresetLoadFirstId through kPresetSaveId inclusive as a preset command.
    return commandId >= kPresetLoadFirstId && commandId <= kPresetSaveId;
}

PresetFile::PresetFile(std::string iniPath) : m_path(std::move(iniPath)) {}

std::optional<IniFile> PresetFile::read(std::string* err) const {
    IniFile ini;
    if (!ini.load(m_path, err)) return std::nullopt;
    return ini;
}

std::vector<std::string> PresetFile::names() const {
    const std::optional<IniFile> ini = read(nullptr);
    return ini ? presetNames(*ini) : std::vector<std::string>{};
}

std::string PresetFile::runCommand(int commandId, EffectController& effects) {
    const bool isLoad =
        commandId >= kPresetLoadFirstId && commandId < kPresetLoadFirstId + kMaxPresetMenuItems;
    const bool isDelete =
        commandId >= kPresetDeleteFirstId && commandId < kPresetDeleteFirstId + kMaxPresetMenuItems;
    // The save id and any other id outside the two ranges return "" here; saving goes through
    // save().
    if (!isLoad && !isDelete) return {};
    std::optional<IniFile> ini = read(nullptr);
    // A failed read is spoken only for a delete; a load then says nothing.
    if (!ini)
        return isDelete ? Translate("Preset not deleted. The settings file could not be read.")
                        : std::string();
    // The names are read again: the index is the one the menu showed from the same list.
    const std::vector<std::string> names = presetNames(*ini);
    const auto index =
        static_cast<std::size_t>(commandId - (isLoad ? kPresetLoadFirstId : kPresetDeleteFirstId));
    if (index >= names.size()) return {};
    const std::string& name = names[index];

    // Loading changes only the controller, so the file is not written back.
    if (isLoad) return loadPreset(*ini, name, effects) ? "Loaded preset " + name : std::string();

    deletePreset(*ini, name);
    if (!ini->save(m_path, nullptr))
        return Translate("Preset not deleted. The settings file could not be written.");
    return "Deleted preset " + name;
}

std::string PresetFile::save(std::string_view name, const EffectController& effects) {
    if (name.empty()) return {};
    if (const std::optional<std::string> problem = presetNameProblem(name)) return notSaved(*problem);
    std::optional<IniFile> ini = read(nullptr);
    if (!ini) return notSaved(Translate("The settings file could not be read."));
    const std::vector<std::string> names = presetNames(*ini);
    // These checks repeat savePreset's so the user hears which limit was hit, so a later false
    // from savePreset is reported as a name the file cannot store.
    if (findName(names, name) < 0 && static_cast<int>(names.size()) >= kMaxPresetMenuItems) {
        return notSaved(Translate("There are already 100 presets; delete one first."));
    }
    if (!savePreset(*ini, name, effects))
        return notSaved(Translate("The settings file cannot store this name."));
    if (!ini->save(m_path, nullptr)) return notSaved(Translate("The settings file could not be written."));
    return Translate("Saved preset") + " " + std::string(name);
}

}  // namespace lirevo

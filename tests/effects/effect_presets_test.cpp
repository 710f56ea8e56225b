/*
 * Tests preset storage in an IniFile: savePreset writes an EffectController's stream switches,
 * reverb algorithm, DSP groups and parameters into a Preset_<name> section and a Presets list,
 * loadPreset applies them back through the controller, and deletePreset removes both.
 * buildPresetMenu turns the stored names into load and delete items with command ids. PresetFile
 * wraps the same steps around a file on disk and returns a message for each command. The Effects
 * fixture builds the controller from settings and a FakeTarget, so each test can check values and
 * the calls the target received.
 */
#include "effects/effect_presets.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "effect_test_support.h"
#include "effects/effect_params.h"
#include "settings/app_settings.h"

namespace lirevo {
namespace {

namespace fs = std::filesystem;
using test::FakeTarget;

// Member order matters: fx is constructed from settings and target, so they must be declared
// before it to be initialized first.
struct Effects {
    AppSettings settings = test::allOff();
    FakeTarget target;
    EffectController fx{settings, target};
};

// A state far from the defaults: every switch flipped and every parameter moved off its default.
void setUnusualState(EffectController& fx) {
    // Even-numbered stream effects go on and odd ones off, so both states are stored and restored.
    for (int i = 0; i < kStreamEffectCount; ++i) fx.setStreamEffectOn(i, i % 2 == 0);
    fx.setReverbAlgorithm(2);
    // Groups start at 1 here and in expectSameEffects, so group 0 is never set or compared; odd
    // groups go on, which leaves group 2 off as the load test expects.
    for (int g = 1; g < kDspGroupCount; ++g) fx.setDspOn(g, g % 2 == 1);
    for (int id = 1; id < kEffectParamCount; ++id) {
        const EffectParamInfo& p = kEffectParams[static_cast<std::size_t>(id)];
        // Each value sits 30% into its range, for example 30 for a parameter from 0 to 100, so it
        // differs from both ends.
        fx.setParam(id, p.minimum + (p.maximum - p.minimum) * 0.3f);
    }
}

// Parameters pass through text in the file, so they are compared within 1e-4 rather than exactly.
void expectSameEffects(const EffectController& a, const EffectController& b) {
    for (int i = 0; i < kStreamEffectCount; ++i)
        EXPECT_EQ(a.streamEffectOn(i), b.streamEffectOn(i)) << "stream " << i;
    EXPECT_EQ(a.reverbAlgorithm(), b.reverbAlgorithm());
    for (int g = 1; g < kDspGroupCount; ++g) EXPECT_EQ(a.dspOn(g), b.dspOn(g)) << "group " << g;
    for (int id = 1; id < kEffectParamCount; ++id) {
        EXPECT_NEAR(a.paramValue(id), b.paramValue(id), 1e-4f)
            << kEffectParams[static_cast<std::size_t>(id)].name;
    }
}

TEST(Presets, LoadingRestoresEverySwitchAndValueButNotTheVolume) {
    Effects saved;
    setUnusualState(saved.fx);
    IniFile ini;
    ASSERT_TRUE(savePreset(ini, "Everything", saved.fx));

    Effects other;
    // Volume is set before loading so the test can show the preset leaves it alone.
    other.fx.setParam(param::kVolume, 0.4f);
    other.fx.setDspOn(dsp_group::kEq, true);  // the preset switches it off again
    // Only the calls made by loadPreset are kept for the checks below.
    other.target.calls.clear();
    ASSERT_TRUE(loadPreset(ini, "everything", other.fx));  // names ignore case
    expectSameEffects(saved.fx, other.fx);
    EXPECT_FLOAT_EQ(other.fx.paramValue(param::kVolume), 0.4f);
    // Applied through the target, as the keys would.
    EXPECT_NE(std::find(other.target.calls.begin(), other.target.calls.end(), "reverb 2"),
              other.target.calls.end());
    EXPECT_NE(std::find(other.target.calls.begin(), other.target.calls.end(), "group 2 off"),
              other.target.calls.end());
    // No volume call at all, not merely an unchanged value.
    for (const std::string& call : other.target.calls) EXPECT_FALSE(call.starts_with("volume")) << call;
}

TEST(Presets, MissingOrEmptyKeysKeepCurrentValues) {
    IniFile ini;
    ini.parse(
        "[Presets]\nCount=1\nName0=Sparse\n[Preset_Sparse]\nPitch=2.0000\nTempo=25\nParam14=900\n"
        "Param15=\nDSPEnabled1=1\n");
    Effects e;
    // Params 15 and 16 get values the preset must not overwrite: 15 has an empty key and 16 has
    // none.
    e.fx.setParam(16, 70.0f);
    e.fx.setParam(15, 60.0f);
    e.fx.setStreamEffectOn(2, true);
    ASSERT_TRUE(loadPreset(ini, "Sparse", e.fx));
    EXPECT_FLOAT_EQ(e.fx.paramValue(param::kPitch), 2.0f);
    EXPECT_FLOAT_EQ(e.fx.paramValue(param::kTempo), 25.0f);
    // Rate has no key in the section, so it keeps its starting value of 1.
    EXPECT_FLOAT_EQ(e.fx.paramValue(param::kRate), 1.0f);
    EXPECT_FLOAT_EQ(e.fx.paramValue(14), 900.0f);
    EXPECT_FLOAT_EQ(e.fx.paramValue(15), 60.0f);
    EXPECT_FLOAT_EQ(e.fx.paramValue(16), 70.0f);
    EXPECT_TRUE(e.fx.streamEffectOn(2));
    // DSPEnabled1=1 is expected to switch on the echo group even though allOff started with it
    // off.
    EXPECT_TRUE(e.fx.dspOn(dsp_group::kEcho));
}

TEST(Presets, LoadingAMissingPresetChangesNothing) {
    IniFile ini;
    // "Gone" is listed but has no section, and "NoPitch" has a section without a Pitch key; both
    // must fail, as must an empty name.
    ini.parse("[Presets]\nCount=2\nName0=Gone\nName1=NoPitch\n[Preset_NoPitch]\nTempo=50\n");
    for (const char* name : {"Gone", "NoPitch", ""}) {
        SCOPED_TRACE(name);
        Effects e;
        EXPECT_FALSE(loadPreset(ini, name, e.fx));
        // A failed load makes no target call, so nothing is half applied.
        EXPECT_TRUE(e.target.calls.empty());
        // The NoPitch section holds Tempo=50, yet tempo stays 0: the load is refused before any
        // value is taken.
        EXPECT_FLOAT_EQ(e.fx.paramValue(param::kTempo), 0.0f);
    }
}

TEST(Presets, SavingTheSameNameKeepsOneEntry) {
    Effects e;
    IniFile ini;
    ASSERT_TRUE(savePreset(ini, "A", e.fx));
    e.fx.setParam(param::kTempo, 25.0f);
    ASSERT_TRUE(savePreset(ini, "A", e.fx));
    EXPECT_EQ(presetNames(ini), std::vector<std::string>{"A"});
    EXPECT_EQ(ini.getInt("Presets", "Count", -1), 1);
    // The second save replaced the values; tempo is written with four decimals.
    EXPECT_EQ(ini.getString("Preset_A", "Tempo"), "25.0000");
}

// "rock" after "Rock" is the same preset (the file's sections ignore case): one entry, spelled as last
// saved, holding the values saved last, and deleting it leaves nothing behind.
TEST(Presets, NamesDifferingInCaseAreOnePreset) {
    Effects e;
    IniFile ini;
    e.fx.setParam(param::kTempo, 10.0f);
    ASSERT_TRUE(savePreset(ini, "Rock", e.fx));
    e.fx.setParam(param::kTempo, 20.0f);
    ASSERT_TRUE(savePreset(ini, "rock", e.fx));
    EXPECT_EQ(presetNames(ini), std::vector<std::string>{"rock"});
    // Sections are matched ignoring case, so a leftover Preset_Rock would also be counted.
    int sections = 0;
    for (const std::string& s : ini.sectionNames())
        sections += equalsIgnoreAsciiCase(s, "Preset_rock") ? 1 : 0;
    EXPECT_EQ(sections, 1);

    Effects loaded;
    ASSERT_TRUE(loadPreset(ini, "ROCK", loaded.fx));
    EXPECT_FLOAT_EQ(loaded.fx.paramValue(param::kTempo), 20.0f);

    // Deleting with the first spelling removes the entry saved as "rock".
    ASSERT_TRUE(deletePreset(ini, "Rock"));
    EXPECT_TRUE(presetNames(ini).empty());
    EXPECT_FALSE(ini.hasSection("Preset_rock"));
}

TEST(Presets, ListsFromOlderFilesWithBothSpellingsAreMended) {
    IniFile ini;
    // An older list holding an empty name and two spellings of one preset; only Preset_Rock exists
    // as a section.
    ini.parse(
        "[Presets]\nCount=4\nName0=Rock\nName1=\nName2=rock\nName3=Jazz\n[Preset_Rock]\nPitch=0\n"
        "[Preset_Jazz]\nPitch=0\n");
    // The empty entry and the later case duplicate are dropped, and the first spelling is kept.
    EXPECT_EQ(presetNames(ini), (std::vector<std::string>{"Rock", "Jazz"}));
    ASSERT_TRUE(deletePreset(ini, "rock"));
    EXPECT_EQ(presetNames(ini), std::vector<std::string>{"Jazz"});
    EXPECT_EQ(ini.getInt("Presets", "Count", -1), 1);
    // After the delete the list is rewritten with Count=1, so the stale higher Name keys are
    // removed.
    EXPECT_FALSE(ini.hasKey("Presets", "Name1"));
    EXPECT_FALSE(ini.hasKey("Presets", "Name2"));
    EXPECT_FALSE(ini.hasKey("Presets", "Name3"));
}

TEST(Presets, DeletingTheOnlyPresetEmptiesTheMenu) {
    Effects e;
    IniFile ini;
    ASSERT_TRUE(savePreset(ini, "Solo", e.fx));
    ASSERT_TRUE(deletePreset(ini, "Solo"));
    EXPECT_EQ(ini.getInt("Presets", "Count", -1), 0);
    EXPECT_FALSE(ini.hasSection("Preset_Solo"));

    // With no names the menu holds one disabled placeholder and no delete items, but the save item
    // remains.
    const PresetMenu menu = buildPresetMenu(presetNames(ini));
    ASSERT_EQ(menu.loadItems.size(), 1u);
    EXPECT_EQ(menu.loadItems[0].label, "(No presets saved)");
    EXPECT_FALSE(menu.loadItems[0].enabled);
    EXPECT_TRUE(menu.deleteItems.empty());
    EXPECT_EQ(menu.saveItem.id, kPresetSaveId);
    EXPECT_EQ(menu.saveItem.label, "&Save current as new preset...");
}

TEST(PresetMenu, IdsLabelsAndTheHundredItemLimit) {
    std::vector<std::string> names{"R&B"};
    // 120 names in all, 20 more than the menu can show.
    for (int i = 1; i < 120; ++i) names.push_back("P" + std::to_string(i));
    const PresetMenu menu = buildPresetMenu(names);
    ASSERT_EQ(menu.loadItems.size(), 100u);
    ASSERT_EQ(menu.deleteItems.size(), 100u);
    // A literal ampersand is doubled so the menu shows it instead of treating it as a mnemonic
    // marker.
    EXPECT_EQ(menu.loadItems[0].label, "R&&B");
    EXPECT_EQ(menu.loadItems[0].id, 7000);
    EXPECT_EQ(menu.loadItems[99].id, 7099);
    // Load items use 7000 + index and delete items use 7100 + index, so the hundredth delete item
    // is 7199.
    EXPECT_EQ(menu.deleteItems[99].id, 7199);
    EXPECT_EQ(menu.deleteItems[5].label, "P5");
    EXPECT_EQ(menu.deleteLabel, "&Delete preset");
    EXPECT_TRUE(isPresetCommand(7000));
    // isPresetCommand accepts 7000 through 7200 and nothing outside that range.
    EXPECT_TRUE(isPresetCommand(7200));
    EXPECT_FALSE(isPresetCommand(7201));
    EXPECT_FALSE(isPresetCommand(6999));
}

TEST(PresetNames, RefusedAndAccepted) {
    struct Case {
        std::string name;
        bool accepted;
    };
    // Refused: empty names, brackets, leading or trailing blanks, control characters, DEL, invalid
    // UTF-8 and 128 or more characters; characters special elsewhere in INI files, such as =, ;
    // and #, must survive.
    const std::vector<Case> cases = {
        {"", false},
        {"a[b", false},
        {"Rock]", false},
        {" Lead", false},
        {"Trail ", false},
        {"\tTab", false},
        {"line\nbreak", false},
        {"bell\a", false},
        {"del\x7f", false},
        {"bad \xff utf8", false},
        {std::string(128, 'x'), false},
        {std::string(127, 'x'), true},
        {"R&B", true},
        {"a=b", true},
        {"\"quoted\"", true},
        {"'single'", true},
        {";semi", true},
        {"#hash", true},
        {"Été en ville", true},
        {"inner  blanks", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // presetNameProblem returns a reason when a name is refused and nothing when it is
        // accepted.
        EXPECT_EQ(!presetNameProblem(c.name).has_value(), c.accepted);
        Effects e;
        e.fx.setParam(param::kTempo, 15.0f);
        IniFile ini;
        EXPECT_EQ(savePreset(ini, c.name, e.fx), c.accepted);
        if (!c.accepted) {
            // A refused save writes nothing into the file.
            EXPECT_TRUE(ini.sectionNames().empty());
            continue;
        }
        // Through the text of the file and back.
        IniFile back;
        // The file is turned into text and parsed again, so names with quotes, = or ; must come
        // back unchanged.
        back.parse(ini.toText());
        EXPECT_EQ(presetNames(back), std::vector<std::string>{c.name});
        Effects loaded;
        ASSERT_TRUE(loadPreset(back, c.name, loaded.fx));
        EXPECT_FLOAT_EQ(loaded.fx.paramValue(param::kTempo), 15.0f);
    }
}

class PresetFileTest : public ::testing::Test {
  protected:
    // mkdtemp replaces the XXXXXX in place, so it is given the string's own buffer; each test gets
    // a fresh folder.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "lirevo-presets-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        m_path = (m_dir / "Lirevo.ini").string();
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(m_dir, ec);
    }
    // Binary mode writes and reads the bytes without newline translation, so text comparisons are
    // exact.
    void write(const std::string& text) { std::ofstream(m_path, std::ios::binary) << text; }
    std::string read() const {
        std::ifstream in(m_path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    fs::path m_dir;
    std::string m_path;
};

TEST_F(PresetFileTest, CommandsSpeakAndKeepTheRestOfTheFile) {
    // Unrelated sections and a comment that must survive every save and delete.
    write("; my settings\n[Playback]\nVolume=50\n[Hotkeys]\nCount=0\n");
    PresetFile presets(m_path);
    Effects e;
    e.fx.setParam(param::kTempo, 25.0f);

    EXPECT_EQ(presets.save("Fast", e.fx), "Saved preset Fast");
    EXPECT_EQ(presets.save("Slow", e.fx), "Saved preset Slow");
    EXPECT_EQ(presets.names(), (std::vector<std::string>{"Fast", "Slow"}));
    const std::string text = read();
    EXPECT_NE(text.find("; my settings\n[Playback]\nVolume=50\n[Hotkeys]\nCount=0\n"), std::string::npos)
        << text;

    Effects other;
    EXPECT_EQ(presets.runCommand(kPresetLoadFirstId + 0, other.fx), "Loaded preset Fast");
    EXPECT_FLOAT_EQ(other.fx.paramValue(param::kTempo), 25.0f);
    // Load index 2 has no preset behind it, and the save id does nothing through runCommand; both
    // answer with an empty string.
    EXPECT_EQ(presets.runCommand(kPresetLoadFirstId + 2, other.fx), "");
    EXPECT_EQ(presets.runCommand(kPresetSaveId, other.fx), "");

    EXPECT_EQ(presets.runCommand(kPresetDeleteFirstId + 0, other.fx), "Deleted preset Fast");
    EXPECT_EQ(presets.names(), std::vector<std::string>{"Slow"});
    // After the first delete the list shifts, so delete index 0 now names Slow.
    EXPECT_EQ(presets.runCommand(kPresetDeleteFirstId + 0, other.fx), "Deleted preset Slow");
    EXPECT_EQ(presets.menu().loadItems.at(0).label, "(No presets saved)");
    EXPECT_NE(read().find("[Playback]\nVolume=50\n"), std::string::npos);
}

TEST_F(PresetFileTest, RefusalsAndFailuresAreSaid) {
    PresetFile presets(m_path);
    Effects e;
    // An empty name is refused without a message, while the other refusals explain why.
    EXPECT_EQ(presets.save("", e.fx), "");
    EXPECT_EQ(presets.save("[x]", e.fx), "Preset not saved. A preset name cannot contain brackets.");
    EXPECT_EQ(presets.save(" x", e.fx), "Preset not saved. A preset name cannot start or end with a blank.");
    // No refused save creates the file.
    EXPECT_FALSE(fs::exists(m_path));

    PresetFile nowhere((m_dir / "missing-folder" / "Lirevo.ini").string());
    EXPECT_EQ(nowhere.save("Fine", e.fx), "Preset not saved. The settings file could not be written.");
}

TEST_F(PresetFileTest, TheHundredthPresetIsTheLast) {
    PresetFile presets(m_path);
    Effects e;
    IniFile ini;
    // The hundred presets are built in memory and written to the file that PresetFile then reads.
    for (int i = 0; i < kMaxPresetMenuItems; ++i) ASSERT_TRUE(savePreset(ini, "P" + std::to_string(i), e.fx));
    ASSERT_TRUE(ini.save(m_path));
    EXPECT_EQ(presets.save("One more", e.fx),
              "Preset not saved. There are already 100 presets; delete one first.");
    // "p7" matches the existing "P7" ignoring case, so it replaces an entry and the count stays at
    // 100.
    EXPECT_EQ(presets.save("p7", e.fx), "Saved preset p7");  // replacing one is still allowed
    EXPECT_EQ(presets.names().size(), 100u);
}

TEST_F(PresetFileTest, NumbersRoundTripUnderACommaLocale) {
    test::LocaleGuard guard;
    // The test is skipped when no French locale can be set, and the probe checks that snprintf
    // really writes a comma.
    if (!test::LocaleGuard::french()) GTEST_SKIP() << "no French locale installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 1.5);
    ASSERT_STREQ(probe, "1,50") << "the locale must really write decimal commas";

    PresetFile presets(m_path);
    Effects e;
    e.fx.setParam(param::kTempo, 12.5f);
    e.fx.setParam(param::kRate, 1.25f);
    e.fx.setParam(param::kDx8HfRatio, 0.123f);
    ASSERT_EQ(presets.save("Virgule", e.fx), "Saved preset Virgule");
    const std::string text = read();
    // Numbers are still written with a decimal point; tempo uses four decimals and Param8 six.
    EXPECT_NE(text.find("Tempo=12.5000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Rate=1.2500\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Param8=0.123000\n"), std::string::npos) << text;

    Effects loaded;
    EXPECT_EQ(presets.runCommand(kPresetLoadFirstId, loaded.fx), "Loaded preset Virgule");
    EXPECT_FLOAT_EQ(loaded.fx.paramValue(param::kTempo), 12.5f);
    EXPECT_FLOAT_EQ(loaded.fx.paramValue(param::kRate), 1.25f);
    EXPECT_NEAR(loaded.fx.paramValue(param::kDx8HfRatio), 0.123f, 1e-6f);
}

}  // namespace
}  // namespace lirevo

/*
 * Tests the options dialog model. fillOptions turns an AppSettings record into per-control values:
 * choices as item positions, plus texts and checks. applyOptions checks those values, writes them
 * back into the record and drives an OptionsActions sink. RecordingActions is that sink here: it
 * logs each call as a short string, so a test can compare the exact order of side effects and make
 * DSP groups or saving fail. Further tests check the control table, fallbacks for switched-off
 * seek units and effects, failed saves, and the layout audit report.
 */
#include "settings/options_model.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "settings/app_settings.h"

namespace lirevo {
namespace {

// Records every call in order; the program's answers are set per case.
class RecordingActions final : public OptionsActions {
  public:
    // Each action appends one entry, so a test can compare the whole sequence, including its
    // order, with a single EXPECT_EQ.
    std::vector<std::string> calls;
    // Starts at 1.0 and is shared by volume() and setVolume(), so a test can seed a volume above 1
    // and read back what applyOptions lowered it to.
    float currentVolume = 1.0f;
    bool saveWorks = true;
    // Groups listed here report failure when switched on.
    std::set<int> failingGroups;

    void switchDevice(int index) override { calls.push_back("device " + std::to_string(index)); }
    float volume() override { return currentVolume; }
    void setVolume(float value) override {
        currentVolume = value;
        // The cast truncates, so 1.0 logs as "volume 100" and 0.999 as "volume 99".
        calls.push_back("volume " + std::to_string(static_cast<int>(value * 100)));
    }
    bool setDspEffect(int group, bool on) override {
        calls.push_back("dsp " + std::to_string(group) + (on ? " on" : " off"));
        // Returns the effect's resulting state rather than plain success. Switching off always
        // yields false; switching group 7 on while 7 is in failingGroups logs "dsp 7 on" and still
        // yields false.
        return on && failingGroups.count(group) == 0;
    }
    void setReverbAlgorithm(int algorithm) override {
        calls.push_back("reverb " + std::to_string(algorithm));
    }
    // Always succeeds and leaves the error text untouched.
    bool loadImpulseResponse(const std::string& path, std::string&) override {
        calls.push_back("ir " + path);
        return true;
    }
    void refreshTitle() override { calls.push_back("title"); }
    void setLanguage(const std::string& code) override { calls.push_back("language " + code); }
    void setLegacyVolume(bool on) override { calls.push_back(on ? "legacy on" : "legacy off"); }
    void setBufferConfig(int bufferMs, int periodMs) override {
        calls.push_back("buffer " + std::to_string(bufferMs) + " " + std::to_string(periodMs));
    }
    void setFileTypesRegistered(bool on) override { calls.push_back(on ? "filetypes on" : "filetypes off"); }
    bool save(std::string& error) override {
        calls.push_back("save");
        // The error text is written only on failure; a test expects it to reach OkResult.saveError
        // unchanged.
        if (!saveWorks) error = "read-only folder";
        return saveWorks;
    }
    void resetOrder() override { calls.push_back("reset order"); }
};

// Maps a stored value to the position of its item in the control's list, or -1 if no item has that
// value. The id must name a control in the table. Tests use this rather than hard-coded positions.
int itemIndex(int id, int value) {
    const OptionControl* c = findOptionControl(id);
    for (std::size_t i = 0; i < c->items.size(); ++i) {
        if (c->items[i].value == value) return static_cast<int>(i);
    }
    return -1;
}

// Every control id and every non-zero label id must be distinct across the whole table; a label id
// of 0 is not counted. Every Note must describe a control that exists.
TEST(OptionsModel, EveryPageHasControlsAndIdsAreUnique) {
    std::set<int> ids;
    std::set<int> pages;
    for (const OptionControl& c : optionControls()) {
        EXPECT_TRUE(ids.insert(c.id).second) << c.id;
        if (c.labelId != 0) {
            EXPECT_TRUE(ids.insert(c.labelId).second) << c.labelId;
        }
        pages.insert(c.page);
        if (c.kind == OptionKind::Note) {
            EXPECT_NE(findOptionControl(c.describes), nullptr) << c.id;
        }
    }
    // The hotkeys page is filled by the module that carries global hotkeys.
    EXPECT_EQ(pages.size(), static_cast<std::size_t>(kOptionsPageCount - 1));
    EXPECT_EQ(pages.count(kHotkeysPage), 0u);
}

// What the controls show for a stored value, per control kind.
TEST(OptionsModel, FillShowsStoredValuesAndFallbackItems) {
    AppSettings s;
    s.advanced.bufferSize = 400;  // not an item: shows 500 ms
    s.advanced.updatePeriod = 20;
    s.playback.rememberPosMinutes = 7;  // shows Off
    s.playback.volumeStep = 0.05f;
    s.recording.bitrate = 100;  // shows 192
    s.advanced.eqBassFreq = 80.4;
    s.youTube.apiKey = "secret";
    s.dspEffects.convolutionIR = "/home/u/irs/hall.wav";
    s.general.language = "fr";
    s.movement.seek30m = true;
    // choices holds item positions, not stored values, so each expectation below goes through
    // itemIndex.
    const OptionValues v = fillOptions(s);
    struct Row {
        int id;
        int expectedItemValue;
    };
    for (const Row& row :
         {Row{570, 500}, Row{571, 20}, Row{505, 0}, Row{506, 5}, Row{834, 192}, Row{1310, 1}}) {
        // at() throws for an id that fill left out, so a missing control fails the test instead of
        // reading a default.
        EXPECT_EQ(v.choices.at(row.id), itemIndex(row.id, row.expectedItemValue)) << row.id;
    }
    // 80.4 is shown as "80" in the text box.
    EXPECT_EQ(v.texts.at(573), "80");
    EXPECT_EQ(v.texts.at(762), "secret");
    // Only the file name of the impulse response path is shown, not its folders.
    EXPECT_EQ(v.texts.at(921), "hall.wav");
    EXPECT_TRUE(v.checks.at(545));
    EXPECT_FALSE(v.checks.at(510));
}

// What OK keeps of a number box's text, against its range and rule.
TEST(OptionsModel, NumberBoxesAreCheckedOnOk) {
    struct Case {
        int id;
        std::string text;
        double expected;
    };
    const Case cases[] = {
        {573, "600", 50},                       // bass out of range: the old value stays
        {574, "300", 300},                      // middle in range
        {573, "abc", 50},                       // not a number
        {573, "", 50},                          // empty
        {902, "-250", 0},                       // a negative rewind becomes 0
        {902, "120", 120},   {765, "-1", 0},    // the cache limit is never negative: the old value stays
        {765, "250", 250},   {583, "201", 82},  // SoundTouch sequence 0 .. 200
        {585, " 40 ", 40},                      // blanks around are fine
        {622, "0", 128},                        // MIDI voices 1 .. 1000
        {616, "8000", 8000}, {616, "12.5", 0},  // an integer box refuses a fraction
    };
    // Each case starts from a default record, so "the old value" is the default: 573 keeps 50 when
    // given "600", "abc" or "".
    for (const Case& c : cases) {
        AppSettings s;
        OptionValues v = fillOptions(s);
        v.texts[c.id] = c.text;
        RecordingActions actions;
        applyOptions(v, s, actions);
        const OptionControl* control = findOptionControl(c.id);
        // get() reads the stored field as a double, so one comparison covers int and float
        // settings alike.
        EXPECT_DOUBLE_EQ(control->get(s), c.expected) << c.id << " '" << c.text << "'";
    }
}

TEST(OptionsModel, ChoicesStoreTheValueOfTheSelectedItem) {
    AppSettings s;
    s.advanced.bufferSize = 400;
    OptionValues v = fillOptions(s);
    // Choices are set by position, found from the value the test wants stored.
    v.choices[506] = itemIndex(506, 10);
    v.choices[833] = itemIndex(833, 3);
    v.choices[581] = itemIndex(581, 64);
    RecordingActions actions;
    applyOptions(v, s, actions);
    EXPECT_EQ(s.advanced.bufferSize, 500);  // 400 showed as 500 ms, and OK keeps what was shown
    EXPECT_FLOAT_EQ(s.playback.volumeStep, 0.10f);
    EXPECT_EQ(s.recording.format, 3);
    EXPECT_EQ(s.soundTouch.aaFilterLength, 64);
}

// bitrateApplies takes a position in control 833's list; of the items with values 0 to 3, only 1
// and 2 give true.
TEST(OptionsModel, BitrateOnlyForMp3AndVorbis) {
    EXPECT_FALSE(bitrateApplies(itemIndex(833, 0)));
    EXPECT_TRUE(bitrateApplies(itemIndex(833, 1)));
    EXPECT_TRUE(bitrateApplies(itemIndex(833, 2)));
    EXPECT_FALSE(bitrateApplies(itemIndex(833, 3)));  // FLAC
}

// With values filled straight from the record, OK changes nothing and calls only refreshTitle and
// save. Every other action therefore depends on a value having changed.
TEST(OptionsModel, UnchangedOkActsOnNothingButTitleAndSave) {
    AppSettings s;
    const AppSettings before = s;
    RecordingActions actions;
    const OkResult result = applyOptions(fillOptions(s), s, actions);
    EXPECT_TRUE(result.saved);
    EXPECT_EQ(s, before);
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"title", "save"}));
}

// Traced: amplify off with volume 2.5 gives setVolume(1.0), logged as "volume 100". The device
// differs from deviceAtOpen, so it switches. The buffer call passes the record's unchanged update
// period of 100. Item value 1 of control 1310 is "fr", which also turns off languageFromSystem.
TEST(OptionsModel, OkStepsRunInOrder) {
    AppSettings s;
    s.playback.allowAmplify = true;
    RecordingActions actions;
    actions.currentVolume = 2.5f;
    OptionValues v = fillOptions(s);
    v.deviceAtOpen = 1;
    v.device = 2;
    v.checks[503] = false;
    v.checks[548] = true;
    v.checks[562] = true;
    v.choices[560] = itemIndex(560, 2);
    v.choices[570] = itemIndex(570, 1000);
    v.checks[576] = true;
    v.choices[1310] = itemIndex(1310, 1);
    const OkResult result = applyOptions(v, s, actions);
    EXPECT_TRUE(result.saved);
    const std::vector<std::string> expected = {"title",       "device 2", "volume 100",      "filetypes on",
                                               "reverb 2",    "dsp 2 on", "buffer 1000 100", "legacy on",
                                               "language fr", "save"};
    EXPECT_EQ(actions.calls, expected);
    EXPECT_FALSE(s.playback.allowAmplify);
    EXPECT_TRUE(s.playback.registerFileTypes);
    EXPECT_EQ(s.effects.reverbAlgorithm, 2);
    EXPECT_TRUE(s.dspEffects.reverb);
    EXPECT_TRUE(s.dspEffects.eq);
    EXPECT_TRUE(s.advanced.legacyVolume);
    EXPECT_EQ(s.general.language, "fr");
    EXPECT_FALSE(s.general.languageFromSystem);
}

// With amplify switched off, 2.5 drops to 1.0, while 0.8 is left alone because it is not above 1.
TEST(OptionsModel, AmplifyOffLowersOnlyAVolumeAbove100) {
    for (const float volume : {2.5f, 0.8f}) {
        AppSettings s;
        s.playback.allowAmplify = true;
        RecordingActions actions;
        actions.currentVolume = volume;
        OptionValues v = fillOptions(s);
        v.checks[503] = false;
        applyOptions(v, s, actions);
        EXPECT_FLOAT_EQ(actions.currentVolume, volume > 1.0f ? 1.0f : volume);
    }
}

// The stored flag is whatever setDspEffect returned: group 7 fails, so spatialAudio stays false,
// while echo starts and is kept.
TEST(OptionsModel, DspSwitchKeepsWhatTheEffectEndedAs) {
    AppSettings s;
    RecordingActions actions;
    actions.failingGroups = {7};
    OptionValues v = fillOptions(s);
    v.checks[566] = true;  // 3D audio cannot start
    v.checks[561] = true;
    applyOptions(v, s, actions);
    EXPECT_FALSE(s.dspEffects.spatialAudio);
    EXPECT_TRUE(s.dspEffects.echo);
}

// The current seek unit and stream effect fall back as loading the settings does, never to -1.
TEST(OptionsModel, SwitchedOffCurrentFallsBack) {
    struct Case {
        std::vector<int> off;
        std::vector<int> on;
        int currentSeek;
        int expectedSeek;
    };
    const Case cases[] = {
        {{511}, {513, 519}, 1, 3},  // current 5 s off: the first unit on (30 s)
        {{511}, {}, 1, 1},          // every unit off: 5 seconds, as the settings' normalisation
        {{900}, {}, 12, 1},         // the chapter unit with chapter seeking off
        {{}, {}, 12, 12},           // the chapter unit stays while chapter seeking is on
    };
    for (const Case& c : cases) {
        AppSettings s;
        s.movement.currentSeek = c.currentSeek;
        OptionValues v = fillOptions(s);
        for (int id : c.off) v.checks[id] = false;
        for (int id : c.on) v.checks[id] = true;
        RecordingActions actions;
        applyOptions(v, s, actions);
        EXPECT_EQ(s.movement.currentSeek, c.expectedSeek);
    }
    // The same fallback for the current stream effect: with pitch on and current 1, switching off
    // 550 and 551 moves current to 0.
    AppSettings s;
    s.effects.pitch = true;
    s.effects.currentEffect = 1;
    OptionValues v = fillOptions(s);
    v.checks[550] = false;
    v.checks[551] = false;
    RecordingActions actions;
    applyOptions(v, s, actions);
    EXPECT_EQ(s.effects.currentEffect, 0);
    s.effects.tempo = false;
    v = fillOptions(s);
    v.checks[553] = true;
    // Set back to 1 after filling, so the second OK has to move it again; with 553 switched on,
    // the result is 3.
    s.effects.currentEffect = 1;
    applyOptions(v, s, actions);
    EXPECT_EQ(s.effects.currentEffect, 3);
}

// A failed save still leaves the new values in the record, and its error text is reported rather
// than swallowed.
TEST(OptionsModel, FailedSaveKeepsTheValuesAndSaysSo) {
    AppSettings s;
    RecordingActions actions;
    actions.saveWorks = false;
    OptionValues v = fillOptions(s);
    v.checks[504] = true;
    const OkResult result = applyOptions(v, s, actions);
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.saveError, "read-only folder");
    EXPECT_TRUE(s.playback.rememberState);
}

// Cancel copies nothing back: filling alone never changes the record.
TEST(OptionsModel, FillLeavesTheRecordEqual) {
    AppSettings s;
    s.advanced.bufferSize = 400;
    s.playback.rememberPosMinutes = 7;
    const AppSettings before = s;
    (void)fillOptions(s);
    EXPECT_EQ(s, before);
}

// An empty list gives an empty string, not just the heading. Texts longer than 60 characters are
// cut to 57 characters plus "...", counted as UTF-8 characters rather than bytes.
TEST(OptionsModel, LayoutAuditReport) {
    EXPECT_EQ(layoutAuditReport({}, "Truncated controls:"), "");
    const std::string longText(70, 'a');
    const std::string accented =
        std::string(56, 'b') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";  // 61 characters
    const std::string report = layoutAuditReport({{503, "wxCheckBox", "Allow volume above 100%", 180, 150},
                                                  {1060, "wxStaticText", longText, 900, 400},
                                                  {1063, "wxStaticText", accented, 500, 400}},
                                                 "Truncated controls:");
    EXPECT_EQ(report,
              "Truncated controls:\n\n"
              "  [503] wxCheckBox \u2014 \"Allow volume above 100%\" (needs 180 px, has 150 px)\n"
              "  [1060] wxStaticText \u2014 \"" +
                  std::string(57, 'a') +
                  "...\" (needs 900 px, has 400 px)\n"
                  "  [1063] wxStaticText \u2014 \"" +
                  std::string(56, 'b') + "\xc3\xa9...\" (needs 500 px, has 400 px)\n");
}

}  // namespace
}  // namespace lirevo

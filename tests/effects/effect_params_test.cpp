/*
 * These tests check how EffectController responds to effect key commands through runCommand:
 * moving through the available parameters, stepping, clamping or wrapping values, and the line it
 * speaks. They check that value changes are refused on a live stream and that the switches reach a
 * FakeTarget that records each call as text. They also check setParam's clamping, storing and
 * forwarding, saving into and loading from AppSettings, the spoken formats of formatParamValue,
 * and the consistency of the kEffectParams table. Each Keys object ties a fresh allOff settings
 * record and a FakeTarget to a controller, so no case sees another's state.
 */
#include "effects/effect_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "effect_test_support.h"
#include "settings/app_settings.h"

namespace lirevo {
namespace {

using test::FakeTarget;
namespace cmd = effect_command;

struct Keys {
    AppSettings settings = test::allOff();
    FakeTarget target;
    // This is declared after settings and target, so both exist before the controller is
    // constructed with them.
    EffectController fx{settings, target};

    // Runs the commands in order and returns what the last one said.
    std::string press(const std::vector<int>& commands) {
        std::string said;
        for (const int id : commands) {
            // Every id pressed must be an effect command. A silent answer becomes "".
            const std::optional<std::string> text = fx.runCommand(id);
            EXPECT_TRUE(text.has_value()) << "not an effect command: " << id;
            said = text.value_or("");
        }
        return said;
    }
};

// Key sequences from a prepared state: what is said last, and the value the touched parameter has.
TEST(EffectKeys, SequencesSpeakAndApply) {
    struct Case {
        const char* name;
        // The setup runs on the fresh Keys before the commands, to switch effects on or give
        // parameters their starting values.
        std::function<void(Keys&)> setup;
        std::vector<int> commands;
        std::string said;
        int id;  // parameter checked afterwards
        float value;
    };
    const std::vector<Case> cases = {
        {"only Volume on: ] keeps Volume",
         [](Keys& k) { k.settings.effects.volume = true; },
         {cmd::kNextParam},
         "Volume 100%",
         0,
         1.0f},
        {"only Volume on: [ keeps Volume",
         [](Keys& k) { k.settings.effects.volume = true; },
         {cmd::kPreviousParam, cmd::kPreviousParam},
         "Volume 100%",
         0,
         1.0f},
        {"3D Rotation wraps from 180 to -175",
         [](Keys& k) {
             k.settings.dspEffects.spatialAudio = true;
             // Two ] presses from the starting parameter land on 3D Rotation. One 5-degree step up
             // from 180 wraps around to -175.
             k.fx.setParam(param::kSpatialRotation, 180.0f);
         },
         {cmd::kNextParam, cmd::kNextParam, cmd::kIncreaseParam},
         "3D Rotation -175 deg",
         32,
         -175.0f},
        {"3D Rotation wraps from -180 to 175",
         [](Keys& k) {
             k.settings.dspEffects.spatialAudio = true;
             // One step down from -180 wraps around to 175.
             k.fx.setParam(param::kSpatialRotation, -180.0f);
         },
         {cmd::kNextParam, cmd::kNextParam, cmd::kDecreaseParam},
         "3D Rotation 175 deg",
         32,
         175.0f},
        {"3D Mode steps past 1 to Binaural",
         [](Keys& k) {
             k.settings.dspEffects.spatialAudio = true;
             // Stepping up past 1 wraps the mode to 0, which is spoken as Binaural.
             k.fx.setParam(param::kSpatialMode, 1.0f);
         },
         {cmd::kNextParam, cmd::kNextParam, cmd::kNextParam, cmd::kIncreaseParam},
         "3D Mode: Binaural",
         33,
         0.0f},
        {"3D Rear Speaker steps below 0 to On",
         [](Keys& k) {
             k.settings.dspEffects.spatialAudio = true;
             // Stepping down below 0 wraps to 1, which is spoken as On.
             k.fx.setParam(param::kSpatialRearSpeaker, 0.0f);
         },
         {cmd::kNextParam, cmd::kNextParam, cmd::kNextParam, cmd::kNextParam, cmd::kDecreaseParam},
         "3D Rear Speaker: On",
         34,
         1.0f},
        {"semitone rate steps: two up from 1.00",
         [](Keys& k) {
             k.settings.effects.rate = true;
             // In semitone mode each step multiplies the rate by 2^(1/12). Two steps from 1.00
             // give 2^(2/12) ≈ 1.1224620, spoken with two decimals as 1.12x.
             k.settings.effects.rateStepMode = 1;
         },
         {cmd::kIncreaseParam, cmd::kIncreaseParam},
         "Rate 1.12x",
         3,
         1.1224620f},
        {"semitone rate steps stop at 0.25",
         [](Keys& k) {
             k.settings.effects.rate = true;
             k.settings.effects.rateStepMode = 1;
             // One semitone down from 0.26 is about 0.2454, which is clamped up to the 0.25
             // minimum.
             k.fx.setParam(param::kRate, 0.26f);
         },
         {cmd::kDecreaseParam},
         "Rate 0.25x",
         3,
         0.25f},
        {"linear rate step",
         [](Keys& k) { k.settings.effects.rate = true; },
         {cmd::kIncreaseParam},
         "Rate 1.01x",
         3,
         1.01f},
        {"tempo Up on a live stream does nothing",
         [](Keys& k) {
             k.settings.effects.tempo = true;
             // On a live stream Tempo refuses the change and keeps its 0 default.
             k.target.live = true;
         },
         {cmd::kIncreaseParam},
         "Not available for live streams",
         2,
         0.0f},
        {"rate maximum on a live stream does nothing",
         [](Keys& k) {
             k.settings.effects.rate = true;
             // Rate refuses its maximum on a live stream too and stays at 1.0.
             k.target.live = true;
         },
         {cmd::kMaximumParam},
         "Not available for live streams",
         3,
         1.0f},
        {"pitch still changes on a live stream",
         [](Keys& k) {
             k.settings.effects.pitch = true;
             // Pitch is exempt from the live-stream refusal, so two 1-semitone steps give +2.
             k.target.live = true;
         },
         {cmd::kIncreaseParam, cmd::kIncreaseParam},
         "Pitch +2 semitones",
         1,
         2.0f},
        {"Ctrl+End on Volume without AllowAmplify",
         [](Keys& k) { k.settings.effects.volume = true; },
         {cmd::kMaximumParam},
         "Volume 100%",
         0,
         1.0f},
        {"Ctrl+End on Volume with AllowAmplify",
         [](Keys& k) {
             k.settings.effects.volume = true;
             // With amplification allowed, the Volume maximum rises from 100 % to 400 %.
             k.settings.playback.allowAmplify = true;
         },
         {cmd::kMaximumParam},
         "Volume 400%",
         0,
         4.0f},
        {"Volume Up stops at 100% without AllowAmplify",
         [](Keys& k) { k.settings.effects.volume = true; },
         {cmd::kIncreaseParam},
         "Volume 100%",
         0,
         1.0f},
        {"Volume steps by the VolumeStep setting",
         [](Keys& k) {
             k.settings.effects.volume = true;
             // Two 0.05 steps down from 1.0 give 0.9, so the step follows the VolumeStep setting.
             k.settings.playback.volumeStep = 0.05f;
         },
         {cmd::kDecreaseParam, cmd::kDecreaseParam},
         "Volume 90%",
         0,
         0.9f},
        {"Ctrl+Home then Down on Volume stays at 0",
         [](Keys& k) { k.settings.effects.volume = true; },
         {cmd::kMinimumParam, cmd::kDecreaseParam},
         "Volume 0%",
         0,
         0.0f},
        {"Backspace restores the default",
         [](Keys& k) {
             k.settings.effects.tempo = true;
             // The reset goes to Tempo's default of 0, not to the minimum.
             k.fx.setParam(param::kTempo, 75.0f);
         },
         {cmd::kResetParam},
         "Tempo 0%",
         2,
         0.0f},
        {"tempo clamps at its maximum",
         [](Keys& k) {
             k.settings.effects.tempo = true;
             // One 5 % step up from 198 would give 203, which is clamped to 200.
             k.fx.setParam(param::kTempo, 198.0f);
         },
         {cmd::kIncreaseParam},
         "Tempo 200%",
         2,
         200.0f},
        {"] stops at the last parameter (no wrap)",
         [](Keys& k) {
             k.settings.effects.volume = true;
             // The third ] press stays on Tempo and does not wrap back to Volume.
             k.settings.effects.tempo = true;
         },
         {cmd::kNextParam, cmd::kNextParam, cmd::kNextParam},
         "Tempo 0%",
         2,
         0.0f},
        {"Up on a parameter that left the cycle acts on the first available",
         [](Keys& k) {
             k.settings.effects.volume = true;
             k.settings.effects.tempo = true;
             k.fx.runCommand(cmd::kNextParam);  // Tempo current
             // Tempo is current, then leaves the cycle. The next Down falls back to Volume and
             // takes one default step, 1.0 → 0.98.
             k.settings.effects.tempo = false;
         },
         {cmd::kDecreaseParam},
         "Volume 98%",
         0,
         0.98f},
        {"Freeverb ids join the cycle after the stream effects",
         [](Keys& k) {
             k.settings.effects.volume = true;
             // Freeverb's parameters follow Volume in the cycle, so one ] press reaches Reverb
             // Mix, id 4.
             k.settings.effects.reverbAlgorithm = 1;
         },
         {cmd::kNextParam, cmd::kIncreaseParam},
         "Reverb Mix 35%",
         4,
         35.0f},
        {"EQ Bass is spoken with its sign",
         [](Keys& k) { k.settings.dspEffects.eq = true; },
         {cmd::kNextParam, cmd::kDecreaseParam},
         "EQ Bass -1dB",
         param::kEqBass,
         -1.0f},
        {"I3DL2 Decay keeps its decimals",
         [](Keys& k) { k.settings.effects.reverbAlgorithm = 3; },
         {cmd::kNextParam, cmd::kResetParam},
         "I3DL2 Decay 1.49s",
         11,
         1.49f},
        {"DX8 HF Ratio below 1",
         [](Keys& k) { k.settings.effects.reverbAlgorithm = 2; },
         {cmd::kNextParam, cmd::kIncreaseParam},
         "DX8 HF Ratio 0.6",
         param::kDx8HfRatio,
         0.6f},
        {"nothing available: ] says so", [](Keys&) {}, {cmd::kNextParam}, "No parameters available", 0, 1.0f},
        {"nothing available: Up is silent and changes nothing",
         [](Keys&) {},
         {cmd::kIncreaseParam},
         "",
         0,
         1.0f},
        {"value lines are silent with [Speech] Effect off",
         [](Keys& k) {
             k.settings.effects.tempo = true;
             // The value is still applied, 0 → 5, even though nothing is spoken.
             k.settings.speech.effect = false;
         },
         {cmd::kIncreaseParam},
         "",
         2,
         5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keys k;
        // Each case builds its own Keys, so no state carries from one case to the next.
        c.setup(k);
        EXPECT_EQ(k.press(c.commands), c.said);
        // The expected value is checked even where the command was refused, so a refusal must
        // leave the value as it was.
        EXPECT_NEAR(k.fx.paramValue(c.id), c.value, 1e-4f);
    }
}

TEST(EffectKeys, LiveStreamRefusalAppliesNothing) {
    Keys k;
    k.settings.effects.tempo = true;
    k.target.live = true;
    // Each of the five value commands must be refused.
    for (const int id : {cmd::kIncreaseParam, cmd::kDecreaseParam, cmd::kResetParam, cmd::kMinimumParam,
                         cmd::kMaximumParam}) {
        EXPECT_EQ(k.press({id}), "Not available for live streams");
    }
    // None of the refused commands reaches the target.
    EXPECT_TRUE(k.target.calls.empty());
    // None of them writes to the settings record either.
    EXPECT_EQ(k.settings.playback.tempo, 0.0);
}

// The switches: what is said, and what the cycle and the target see.
TEST(EffectKeys, Switches) {
    struct Case {
        const char* name;
        std::function<void(Keys&)> setup;
        int command;
        std::string said;
        // These are the target calls in the order the fake recorded them, for example "reverb 1"
        // or "group 2 on".
        std::vector<std::string> calls;
        // This is the list availableParams returns after the command, which is the cycle the [ and
        // ] keys move through.
        std::vector<int> available;
    };
    const std::vector<Case> cases = {
        {"Ctrl+1 takes Volume out of the cycle only",
         [](Keys& k) { k.settings.effects.volume = true; },
         cmd::kToggleVolume,
         "Volume disabled",
         {},
         {}},
        {"Ctrl+3 puts Tempo in the cycle", [](Keys&) {}, cmd::kToggleVolume + 2, "Tempo enabled", {}, {2}},
        {"Ctrl+5 chooses Freeverb, not available yet",
         [](Keys&) {},
         cmd::kCycleReverb,
         "Reverb: Freeverb, but this effect is not available yet",
         {"reverb 1"},
         {4, 5, 6}},
        {"Ctrl+5 after I3DL2 turns the reverb off",
         [](Keys& k) { k.settings.effects.reverbAlgorithm = 3; },
         cmd::kCycleReverb,
         "Reverb: Off",
         {"reverb 0"},
         {}},
        {"Ctrl+5 with a running reverb",
         [](Keys& k) {
             k.settings.effects.reverbAlgorithm = 1;
             // A Running answer gives the plain line. An Off answer gives "could not be started".
             // The fake's default answer gives "not available yet". In every one of these cases
             // the chosen algorithm's ids join the cycle.
             k.target.reverbAnswer = DspState::Running;
         },
         cmd::kCycleReverb,
         "Reverb: DX8 Reverb",
         {"reverb 2"},
         {7, 8, 9}},
        {"Ctrl+5 with a reverb that failed to start",
         [](Keys& k) { k.target.reverbAnswer = DspState::Off; },
         cmd::kCycleReverb,
         "Reverb: Freeverb, but it could not be started",
         {"reverb 1"},
         {4, 5, 6}},
        {"Ctrl+6 switches Echo on, stored only",
         [](Keys&) {},
         cmd::kToggleEcho,
         "Echo enabled, but this effect is not available yet",
         {"group 1 on"},
         {14, 15, 16}},
        {"Ctrl+7 switches a running EQ on",
         [](Keys& k) { k.target.answerOn[2] = DspState::Running; },
         cmd::kToggleEq,
         "EQ enabled",
         {"group 2 on"},
         {17, 18, 19, 20}},
        {"Ctrl+8 switches the compressor off",
         [](Keys& k) { k.settings.dspEffects.compressor = true; },
         cmd::kToggleCompressor,
         "Compressor disabled",
         {"group 3 off"},
         {}},
        {"Ctrl+9",
         [](Keys& k) { k.target.answerOn[4] = DspState::Running; },
         cmd::kToggleStereoWidth,
         "Stereo Width enabled",
         {"group 4 on"},
         {26}},
        {"Ctrl+0",
         [](Keys& k) { k.target.answerOn[5] = DspState::Running; },
         cmd::kToggleCenterCancel,
         "Center Cancel enabled",
         {"group 5 on"},
         {27}},
        {"Ctrl+minus",
         [](Keys& k) { k.target.answerOn[6] = DspState::Running; },
         cmd::kToggleConvolution,
         "Convolution enabled",
         {"group 6 on"},
         {28, 29}},
        {"3D audio that fails to start is said as off",
         [](Keys& k) { k.target.answerOn[7] = DspState::Off; },
         cmd::kToggleSpatial,
         "3D Audio disabled",
         {"group 7 on"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keys k;
        c.setup(k);
        EXPECT_EQ(k.press({c.command}), c.said);
        EXPECT_EQ(k.target.calls, c.calls);
        EXPECT_EQ(k.fx.availableParams(), c.available);
    }
}

TEST(EffectKeys, SwitchingVolumeOffKeepsTheVolume) {
    Keys k;
    k.settings.effects.volume = true;
    k.fx.setParam(param::kVolume, 0.5f);
    // The call made by setParam itself is cleared, so only the toggle's calls are checked.
    k.target.calls.clear();
    EXPECT_EQ(k.press({cmd::kToggleVolume}), "Volume disabled");
    EXPECT_FLOAT_EQ(k.fx.paramValue(param::kVolume), 0.5f);
    // Switching Volume off keeps its value and sends nothing.
    EXPECT_TRUE(k.target.calls.empty());
}

TEST(EffectKeys, OtherCommandsAreNotTaken) {
    Keys k;
    // None of these ids is an effect command, so the controller does not take them.
    for (const int id : {0, 229, 237, 238, 239, 250, 253, 7000}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(k.fx.runCommand(id).has_value());
    }
}

TEST(SetParam, ClampsStoresMirrorsAndApplies) {
    struct Case {
        int id;
        float value;
        bool amplify;
        float stored;
        std::string call;
    };
    // Stream parameters are forwarded by name. DSP ids are sent as "dsp <id>". Values use six
    // decimals. Out-of-range values are clamped, and rotation 190 stops at 180 rather than
    // wrapping as the keys do.
    const std::vector<Case> cases = {
        {param::kVolume, 2.5f, false, 1.0f, "volume 1.000000"},
        {param::kVolume, 2.5f, true, 2.5f, "volume 2.500000"},
        {param::kVolume, -1.0f, false, 0.0f, "volume 0.000000"},
        {param::kPitch, 20.0f, false, 12.0f, "pitch 12.000000"},
        {param::kTempo, -80.0f, false, -75.0f, "tempo -75.000000"},
        {param::kRate, 0.1f, false, 0.25f, "rate 0.250000"},
        {14, 5000.0f, false, 2000.0f, "dsp 14 2000.000000"},
        {param::kSpatialRotation, 190.0f, false, 180.0f, "dsp 32 180.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Keys k;
        k.settings.playback.allowAmplify = c.amplify;
        ASSERT_TRUE(k.fx.setParam(c.id, c.value));
        EXPECT_FLOAT_EQ(k.fx.paramValue(c.id), c.stored);
        EXPECT_FLOAT_EQ(k.fx.store().load(c.id), c.stored);
        // Each setParam sends exactly one call to the target.
        EXPECT_EQ(k.target.calls, std::vector<std::string>{c.call});
    }
}

// The values live in the store while the program runs; the record gets them when it is saved.
TEST(SetParam, TheSaveTakesWhatWasSet) {
    Keys k;
    k.fx.setParam(param::kTempo, 25.0f);
    k.fx.setParam(param::kRate, 1.5f);
    k.fx.setParam(14, 450.0f);
    EXPECT_EQ(k.settings.playback.tempo, 0.0) << "nothing is written before the save";
    k.fx.saveInto(k.settings);
    EXPECT_EQ(k.settings.playback.tempo, 25.0);
    EXPECT_EQ(k.settings.playback.rate, 1.5);
    EXPECT_EQ(k.settings.dspParams.get("EchoDelay"), 450.0);
    // A value that was never set is not written by the save.
    EXPECT_EQ(k.settings.dspParams.get("EchoMix"), std::nullopt);
}

TEST(SetParam, RefusesUnknownIdsAndNonNumbers) {
    Keys k;
    // Both -1 and kEffectParamCount are outside the table.
    for (const int id : {-1, kEffectParamCount}) EXPECT_FALSE(k.fx.setParam(id, 1.0f));
    EXPECT_FALSE(k.fx.setParam(param::kTempo, std::numeric_limits<float>::quiet_NaN()));
    // NaN and infinity are refused as well.
    EXPECT_FALSE(k.fx.setParam(14, std::numeric_limits<float>::infinity()));
    EXPECT_TRUE(k.target.calls.empty());
    // After the refusals, nothing reached the target and parameter 14 keeps its 300 default.
    EXPECT_FLOAT_EQ(k.fx.paramValue(14), 300.0f);
    // An unknown id reads back as 0.
    EXPECT_EQ(k.fx.paramValue(-1), 0.0f);
}

TEST(EffectController, LoadsFromSettingsWithoutInventingValues) {
    AppSettings s = test::allOff();
    s.playback.volume = 0.7f;
    s.playback.tempo = 25.0;
    s.dspParams.set("EchoDelay", 900.0);
    // 500 is outside the rotation range, so loading clamps it to 180.
    s.dspParams.set("SpatialRotation", 500.0);  // out of range in the file
    FakeTarget target;
    EffectController fx(s, target);
    fx.loadFromSettings();
    EXPECT_FLOAT_EQ(fx.paramValue(param::kVolume), 0.7f);
    EXPECT_FLOAT_EQ(fx.paramValue(param::kTempo), 25.0f);
    EXPECT_FLOAT_EQ(fx.paramValue(14), 900.0f);
    EXPECT_FLOAT_EQ(fx.paramValue(param::kSpatialRotation), 180.0f);
    // Decay time is missing from the file, so it takes its 1.49 default.
    EXPECT_FLOAT_EQ(fx.paramValue(11), 1.49f);
    // A value the file did not give stays unset, so the save writes nothing for it.
    EXPECT_EQ(s.dspParams.get("I3DL2DecayTime"), std::nullopt);
    // After loading, the current parameter starts at Volume.
    EXPECT_EQ(fx.currentParam(), param::kVolume);
}

TEST(FormatParamValue, SpokenLines) {
    struct Case {
        int id;
        float value;
        const char* said;
    };
    // 0.985 rounds up to 99 %, and an HF ratio keeps up to three decimals when it needs them. A 3D
    // Mode of 0.5 names 5.1 Surround, and an id outside the table gives "".
    const std::vector<Case> cases = {
        {0, 1.0f, "Volume 100%"},
        {0, 0.985f, "Volume 99%"},
        {1, 0.0f, "Pitch +0 semitones"},
        {1, -3.0f, "Pitch -3 semitones"},
        {2, -75.0f, "Tempo -75%"},
        {3, 1.1224620f, "Rate 1.12x"},
        {7, 1000.0f, "DX8 Reverb Time 1000ms"},
        {8, 0.5f, "DX8 HF Ratio 0.5"},
        {8, 0.999f, "DX8 HF Ratio 0.999"},
        {10, -1000.0f, "I3DL2 Room -1000mB"},
        {11, 20.0f, "I3DL2 Decay 20s"},
        {19, 4.0f, "EQ Mid +4dB"},
        {22, 4.0f, "Comp Ratio 4:1"},
        {23, 0.01f, "Comp Attack 0.01ms"},
        {23, 20.0f, "Comp Attack 20ms"},
        {27, -100.0f, "Center Cancel -100%"},
        {31, 45.0f, "3D Width 45 deg"},
        {33, 0.5f, "3D Mode: 5.1 Surround"},
        {33, 0.0f, "3D Mode: Binaural"},
        {34, 1.0f, "3D Rear Speaker: On"},
        {34, 0.0f, "3D Rear Speaker: Off"},
        {35, -50.0f, "3D Listener X -50"},
        {kEffectParamCount, 1.0f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_EQ(formatParamValue(c.id, c.value), c.said);
    }
}

TEST(FormatParamValue, NumbersUseAPointUnderACommaLocale) {
    // The guard puts the previous locale back when the test ends.
    test::LocaleGuard guard;
    if (!test::LocaleGuard::french()) GTEST_SKIP() << "no French locale installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 1.5);
    // The probe confirms that the locale really writes decimal commas, so the two checks below
    // test something.
    ASSERT_STREQ(probe, "1,50") << "the locale must really write decimal commas";
    EXPECT_EQ(formatParamValue(param::kRate, 1.1224620f), "Rate 1.12x");
    EXPECT_EQ(formatParamValue(11, 1.49f), "I3DL2 Decay 1.49s");
}

TEST(EffectParamTable, RowsAreConsistent) {
    for (const EffectParamInfo& p : kEffectParams) {
        SCOPED_TRACE(p.name);
        EXPECT_LT(p.minimum, p.maximum);
        EXPECT_GE(p.defaultValue, p.minimum);
        EXPECT_LE(p.defaultValue, p.maximum);
        EXPECT_GT(p.step, 0.0f);
        // Ids below kFirstDsp, and only those, belong to the stream group.
        EXPECT_EQ(p.id < param::kFirstDsp, p.group == dsp_group::kStream);
    }
}

}  // namespace
}  // namespace lirevo

/*
 * Tests reading and writing the settings file. loadSettings and loadEffectsAndRecent fill
 * AppSettings from a parsed IniFile, clamping and normalising values as they go. writeSettings
 * puts the settings back into an IniFile in a fixed section and key order. saveSettingsFile writes
 * the whole file, keeping the API key out of the text through a SecretVault and leaving the
 * sections of other owners intact. SettingsFileTest gives each test a fresh temporary folder, and
 * LocaleGuard lets a test switch the process locale to check that numbers are still written with a
 * decimal point.
 */
#include "settings/app_settings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <locale>

#include "common/atomic_file.h"
#include "settings/secret_store.h"

namespace lirevo {
namespace {

namespace fs = std::filesystem;

// Holds the secret in memory; the API key's own behaviour is covered in secret_store_test.cpp.
class MemoryStore final : public SecretStore {
  public:
    // An empty value makes lookup return a default SecretLookup; otherwise it returns Found with
    // the value. store and clear always succeed.
    std::string_view name() const override { return "keyring"; }
    bool store(const std::string& value) override {
        m_value = value;
        return true;
    }
    SecretLookup lookup() override {
        if (m_value.empty()) return {};
        return {SecretLookup::Status::Found, m_value};
    }
    bool clear() override {
        m_value.clear();
        return true;
    }

  private:
    std::string m_value;
};

// Each call makes a new vault holding one empty in-memory store.
SecretVault memoryVault() {
    std::vector<std::unique_ptr<SecretStore>> stores;
    stores.push_back(std::make_unique<MemoryStore>());
    return SecretVault(std::move(stores));
}

// Loads with a null vault, so no secret is looked up. Both loaders run, as they do when a file is
// loaded.
AppSettings loadedFrom(const std::string& text) {
    IniFile ini;
    ini.parse(text);
    AppSettings s;
    loadSettings(ini, s, nullptr);
    loadEffectsAndRecent(ini, s);
    return s;
}

class SettingsFileTest : public ::testing::Test {
  protected:
    // mkdtemp turns the XXXXXX into a unique name and creates the folder, failing the test if it
    // cannot. The settings file inside is not created here, and TearDown removes the folder and
    // everything in it.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "lirevo-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        m_ini = (m_dir / "Lirevo.ini").string();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Returns the saved file's raw text; a failed read fails the test and gives back an empty
    // string.
    std::string fileText() const {
        std::string out;
        EXPECT_TRUE(readWholeFile(m_ini, out));
        return out;
    }
    // Loads the saved file the way the program does, looking the key up in the given vault.
    AppSettings loadFile(SecretVault& vault) const {
        IniFile ini;
        EXPECT_TRUE(ini.load(m_ini));
        AppSettings s;
        loadSettings(ini, s, &vault);
        loadEffectsAndRecent(ini, s);
        return s;
    }

    fs::path m_dir;
    std::string m_ini;
};

// Every field set away from its default, inside its range and consistent with the rules.
AppSettings nonDefaultSettings() {
    // The fields are set by position, so each brace list follows its struct's member order. The
    // text fields include non-ASCII UTF-8 bytes, inner spaces and a leading blank, to check that
    // they survive a save and load unchanged.
    AppSettings s;
    s.playback = {"Haut-parleurs (Realtek\xC2\xAE)",
                  250,
                  true,
                  true,
                  15,
                  false,
                  false,
                  true,
                  true,
                  0.05f,
                  false,
                  2.5f,
                  -3.5,
                  12.5,
                  1.25,
                  true,
                  false,
                  2,
                  false,
                  false,
                  true};
    s.advanced = {1200, 40, 2, true, true, 80.5, 1500.0, 9000.0};
    s.soundTouch = {false, 64, true, 40, 15, 12, true, 2};
    s.speedy = {false};
    s.signalsmith = {1, 8000};
    s.effects = {2, false, true, true, false, 2, 1};
    s.midi = {"/usr/share/sounds/sf2/FluidR3_GM.sf2", 256, true};
    // The key is set so the save can be checked for keeping its text out of the file.
    s.youTube = {"", "AIzaSyExampleKey", true, true, 512};
    s.downloads = {"/home/me/Podcasts", true};
    s.recording = {"/home/me/Enregistrements \xC3\xA9t\xC3\xA9", "%Y%m%d", 3, 320};
    s.speech = {true, false, false, false};
    s.movement = {true, false, true, false, false, false, true, false, false, false, true, false, false, 6};
    s.video = {false, "x11"};
    s.general = {"fr", false};
    s.dspEffects = {true, true, false, true, false, true, true, false, "/home/me/ir/hall.wav"};
    // Only these three parameters get values; the rest stay unset.
    s.dspParams.set("ReverbMix", 0.55);
    s.dspParams.set("DX8ReverbHFRatio", 0.125);
    s.dspParams.set("SpatialX", -2.25);
    s.recentFiles.files = {"/music/\xC3\xA9t\xC3\xA9.mp3", " /music/leading blank.ogg", "/music/c.flac"};
    return s;
}

// An empty file gives a value equal to a default AppSettings. The checks after it spell out some
// of those defaults, and every DSP parameter is unset.
TEST(AppSettingsLoad, EmptyFileGivesTheDefaults) {
    const AppSettings s = loadedFrom("");
    EXPECT_EQ(s, AppSettings{});
    EXPECT_FLOAT_EQ(s.playback.volume, 1.0f);
    EXPECT_FLOAT_EQ(s.playback.volumeStep, 0.02f);
    EXPECT_EQ(s.advanced.bufferSize, 500);
    EXPECT_EQ(s.movement.currentSeek, 1);
    EXPECT_EQ(s.recording.nameTemplate, "%Y-%m-%d_%H-%M-%S");
    EXPECT_TRUE(s.general.languageFromSystem);
    EXPECT_EQ(s.update.releaseApiHost, "api.github.com");
    for (const auto& v : s.dspParams.values) EXPECT_FALSE(v.has_value());
}

// The host is read and written back with its port, without any change.
TEST(AppSettingsLoad, ReleaseApiHostIsKeptAsWritten) {
    const AppSettings s = loadedFrom("[Update]\nReleaseApiHost=127.0.0.1:8443\n");
    EXPECT_EQ(s.update.releaseApiHost, "127.0.0.1:8443");
    IniFile out;
    writeSettings(out, s, nullptr);
    EXPECT_EQ(out.value("Update", "ReleaseApiHost").value_or("(missing)"), "127.0.0.1:8443");
}

// Hosts keep a scheme or port exactly as given; nothing is added or removed on write.
TEST(AppSettingsLoad, YouTubeHostsAreKeptAsWritten) {
    const AppSettings s = loadedFrom("[YouTube]\nApiHost=http://127.0.0.1:8080\nWebHost=127.0.0.1:8081\n");
    EXPECT_EQ(s.youTube.apiHost, "http://127.0.0.1:8080");
    EXPECT_EQ(s.youTube.webHost, "127.0.0.1:8081");
    IniFile out;
    writeSettings(out, s, nullptr);
    EXPECT_EQ(out.value("YouTube", "ApiHost").value_or("(missing)"), "http://127.0.0.1:8080");
    EXPECT_EQ(out.value("YouTube", "WebHost").value_or("(missing)"), "127.0.0.1:8081");
}

// Volume is read as a percentage: 250 becomes 1.0 unless AllowAmplify is on, when it becomes 2.5,
// capped at 4.0. Negative or unparsable volumes give 0, and VolumeStep is a percentage held
// between 1 and 25.
TEST(AppSettingsLoad, NormalisesAsItReads) {
    using Get = std::function<double(const AppSettings&)>;
    const Get volume = [](const AppSettings& s) { return s.playback.volume; };
    const Get currentEffect = [](const AppSettings& s) { return s.effects.currentEffect; };
    const Get currentSeek = [](const AppSettings& s) { return s.movement.currentSeek; };
    // Other numbers are clamped: BufferSize 99999 gives 5000, Pitch -30 gives -12, and an
    // unparsable BufferSize gives 100. NaN Rate lands on the lower bound 0.25. A choice out of
    // range usually falls back to 0, but SoundTouch Algorithm 9 and Recording Format 7 clamp to
    // their top value. Bitrate is kept as written. For the current effect, Pitch on with
    // CurrentEffect=2 gives 0, since Tempo (2) is off and Volume, on by default, comes first; with
    // Volume off it gives 1.
    const struct {
        const char* file;
        Get get;
        double expected;
    } cases[] = {
        {"[Playback]\nVolume=250\n", volume, 1.0},
        {"[Playback]\nAllowAmplify=1\nVolume=250\n", volume, 2.5},
        {"[Playback]\nAllowAmplify=1\nVolume=900\n", volume, 4.0},
        {"[Playback]\nVolume=-20\n", volume, 0.0},
        {"[Playback]\nVolume=loud\n", volume, 0.0},
        {"[Playback]\nVolumeStep=50\n", [](const AppSettings& s) { return s.playback.volumeStep; }, 0.25f},
        {"[Playback]\nVolumeStep=0\n", [](const AppSettings& s) { return s.playback.volumeStep; }, 0.01f},
        {"[Playback]\nRepeatMode=3\n", [](const AppSettings& s) { return s.playback.repeatMode; }, 0},
        {"[Playback]\nRepeatMode=-1\n", [](const AppSettings& s) { return s.playback.repeatMode; }, 0},
        {"[Playback]\nRepeatMode=2\n", [](const AppSettings& s) { return s.playback.repeatMode; }, 2},
        {"[Playback]\nRewindOnPauseMs=-300\n",
         [](const AppSettings& s) { return s.playback.rewindOnPauseMs; }, 0},
        {"[Playback]\nPitch=abc\n", [](const AppSettings& s) { return s.playback.pitch; }, 0.0},
        {"[Playback]\nPitch=-30\n", [](const AppSettings& s) { return s.playback.pitch; }, -12.0},
        {"[Playback]\nTempo=500\n", [](const AppSettings& s) { return s.playback.tempo; }, 200.0},
        {"[Playback]\nRate=0.1\n", [](const AppSettings& s) { return s.playback.rate; }, 0.25},
        {"[Playback]\nRate=nan\n", [](const AppSettings& s) { return s.playback.rate; }, 0.25},
        {"[Advanced]\nBufferSize=fast\n", [](const AppSettings& s) { return s.advanced.bufferSize; }, 100},
        {"[Advanced]\nBufferSize=99999\n", [](const AppSettings& s) { return s.advanced.bufferSize; }, 5000},
        {"[Advanced]\nUpdatePeriod=1\n", [](const AppSettings& s) { return s.advanced.updatePeriod; }, 5},
        {"[Advanced]\nTempoAlgorithm=3\n", [](const AppSettings& s) { return s.advanced.tempoAlgorithm; }, 0},
        {"[Advanced]\nEQBassFreq=80.5\n", [](const AppSettings& s) { return s.advanced.eqBassFreq; }, 80.5},
        {"[SoundTouch]\nAlgorithm=9\n", [](const AppSettings& s) { return s.soundTouch.algorithm; }, 2},
        {"[SoundTouch]\nAAFilterLength=2\n", [](const AppSettings& s) { return s.soundTouch.aaFilterLength; },
         8},
        {"[Signalsmith]\nTonalityLimit=90000\n",
         [](const AppSettings& s) { return s.signalsmith.tonalityLimit; }, 20000},
        {"[Effects]\nReverbAlgorithm=-1\n", [](const AppSettings& s) { return s.effects.reverbAlgorithm; },
         0},
        {"[Effects]\nRateStepMode=2\n", [](const AppSettings& s) { return s.effects.rateStepMode; }, 0},
        {"[MIDI]\nMaxVoices=0\n", [](const AppSettings& s) { return s.midi.maxVoices; }, 1},
        {"[YouTube]\nCacheLimitMB=-1\n", [](const AppSettings& s) { return s.youTube.cacheLimitMB; }, 0},
        {"[Recording]\nFormat=7\nBitrate=9999\n", [](const AppSettings& s) { return s.recording.format; }, 3},
        {"[Recording]\nBitrate=9999\n", [](const AppSettings& s) { return s.recording.bitrate; }, 9999},
        // The current effect must be a stream effect that is on.
        {"[Effects]\nTempo=1\nCurrentEffect=2\n", currentEffect, 2},
        {"[Effects]\nPitch=1\nCurrentEffect=2\n", currentEffect, 0},
        {"[Effects]\nVolume=0\nPitch=1\nCurrentEffect=2\n", currentEffect, 1},
        {"[Effects]\nVolume=0\nRate=1\nCurrentEffect=7\n", currentEffect, 3},
        {"[Effects]\nVolume=0\nCurrentEffect=-1\n", currentEffect, 0},
        // The current seek unit must be one that is on; the chapter unit (12) is never restored.
        {"[Movement]\nCurrentSeek=12\n", currentSeek, 1},
        {"[Movement]\nSeek5s=0\nSeek1m=1\nSeek1h=1\nCurrentSeek=12\n", currentSeek, 4},
        {"[Movement]\nSeek30s=1\nCurrentSeek=3\n", currentSeek, 3},
        {"[Movement]\nCurrentSeek=0\n", currentSeek, 1},
        {"[Movement]\nSeek5s=0\nCurrentSeek=5\n", currentSeek, 1},
    };
    // EXPECT_DOUBLE_EQ widens float fields to double, so their expected values are written as
    // floats (0.25f, 0.01f) to compare exactly.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_DOUBLE_EQ(c.get(loadedFrom(c.file)), c.expected);
    }
}

// Each text key has its own limit: a 300-character value is cut to 255 for the device name, 63 for
// the video output and 259 for a recent file.
TEST(AppSettingsLoad, TextKeysAreCutToTheirLength) {
    const std::string longName(300, 'x');
    const AppSettings s =
        loadedFrom("[Playback]\nDeviceName=" + longName + "\n[Video]\nVideoOutput=" + longName +
                   "\n[RecentFiles]\nFile0=" + longName + "\n");
    EXPECT_EQ(s.playback.deviceName.size(), 255u);
    EXPECT_EQ(s.video.videoOutput.size(), 63u);
    ASSERT_EQ(s.recentFiles.files.size(), 1u);
    EXPECT_EQ(s.recentFiles.files[0].size(), 259u);
}

// A missing or empty language means following the system, and reads as en. Any other value is
// lower-cased and kept only if it is fr or en; otherwise it becomes en, yet still counts as the
// user's choice. The code written back is always the normalised one.
TEST(AppSettingsLoad, LanguageIsNormalisedAndWrittenBack) {
    const struct {
        const char* file;
        const char* code;
        bool fromSystem;
        const char* written;
    } cases[] = {
        {"", "en", true, "en"},
        {"[General]\nLanguage=\n", "en", true, "en"},
        {"[General]\nLanguage=fr\n", "fr", false, "fr"},
        {"[General]\nLanguage=FR\n", "fr", false, "fr"},
        {"[General]\nLanguage=en\n", "en", false, "en"},
        {"[General]\nLanguage=de\n", "en", false, "en"},
        {"[General]\nLanguage=french\n", "en", false, "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const AppSettings s = loadedFrom(c.file);
        EXPECT_EQ(s.general.language, c.code);
        EXPECT_EQ(s.general.languageFromSystem, c.fromSystem);
        IniFile out;
        writeSettings(out, s, nullptr);
        EXPECT_EQ(out.value("General", "Language").value_or("(missing)"), c.written);
    }
}

// Values go out in the file's own forms: volume and step as percentages (1.0 gives 100, 0.25 gives
// 25), pitch with one decimal, rate with two, and flags as 0 or 1. The extractor path read from
// the file is dropped on load, so only the path set afterwards is written.
TEST(AppSettingsSave, WritesNormalisedValuesInTheirFormats) {
    AppSettings s = loadedFrom(
        "[Playback]\nVolume=250\nVolumeStep=50\nPitch=1.25\nRate=1.255\n"
        "[YouTube]\nYtdlpPath=/opt/custom/yt-dlp\n");
    EXPECT_TRUE(s.youTube.ytdlpPath.empty()) << "the stored extractor path is never used";
    s.youTube.ytdlpPath = "/usr/bin/yt-dlp";  // what start-up found
    IniFile out;
    writeSettings(out, s, nullptr);
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Playback", "Volume", "100"},
        {"Playback", "VolumeStep", "25"},
        {"Playback", "Pitch", "1.2"},
        {"Playback", "Tempo", "0.0"},
        {"Playback", "Rate", "1.25"},
        {"Playback", "Shuffle", "0"},
        {"Playback", "AutoAdvance", "1"},
        {"Advanced", "EQTrebleFreq", "12000.0"},
        {"YouTube", "YtdlpPath", "/usr/bin/yt-dlp"},
        {"YouTube", "ApiKey", ""},
        {"YouTube", "ApiHost", "www.googleapis.com"},
        {"YouTube", "WebHost", "www.youtube.com"},
        {"Recording", "Template", "%Y-%m-%d_%H-%M-%S"},
        {"Movement", "CurrentSeek", "1"},
        {"Video", "VideoOutput", "gpu"},
        {"Web", "ITunesSearchHost", "itunes.apple.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(out.value(c.section, c.key).value_or("(missing)"), c.expected);
    }
    // Keys come out in table order, section by section.
    const auto sections = out.sectionNames();
    const std::vector<std::string> expectedSections{
        "Playback", "Advanced", "SoundTouch", "Speedy",    "Signalsmith", "Effects",
        "MIDI",     "YouTube",  "Downloads",  "Recording", "Speech",      "Movement",
        "Video",    "General",  "Web",        "Update",    "DSPEffects"};
    EXPECT_EQ(sections, expectedSections);
    EXPECT_EQ(out.keyNames("Playback").front(), "DeviceName");
    EXPECT_EQ(out.keyNames("Playback").back(), "AllowMultipleInstances");
}

// For these cases Reverb is written as 1 exactly when the algorithm is not 0, whatever
// dspEffects.reverb holds.
TEST(AppSettingsSave, ReverbSwitchFollowsTheAlgorithm) {
    const struct {
        int algorithm;
        bool reverbField;
        const char* written;
    } cases[] = {{0, true, "0"}, {2, false, "1"}, {3, true, "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algorithm);
        AppSettings s;
        s.effects.reverbAlgorithm = c.algorithm;
        s.dspEffects.reverb = c.reverbField;
        IniFile out;
        writeSettings(out, s, nullptr);
        EXPECT_EQ(out.value("DSPEffects", "Reverb").value_or("(missing)"), c.written);
    }
}

// Parameter names match in any case, so dx8reverbhfratio fills DX8ReverbHFRatio. Empty values
// leave a parameter unset, unparsable ones read as 0, and unknown names are ignored. On write, set
// parameters follow the keys already in the section, and an unset parameter's existing key is left
// as it was.
TEST(AppSettingsEffects, DspParamsStayUnsetUnlessTheFileGivesThem) {
    const AppSettings s = loadedFrom(
        "[DSPParams]\nReverbMix=0.40\nEchoDelay=\nCompRatio=abc\ndx8reverbhfratio=0.125\n"
        "[DSPEffects]\nEcho=1\nConvolutionIR=/ir/plate.wav\n");
    EXPECT_EQ(s.dspParams.get("ReverbMix"), 0.40);
    EXPECT_EQ(s.dspParams.get("DX8ReverbHFRatio"), 0.125);
    EXPECT_FALSE(s.dspParams.get("EchoDelay").has_value()) << "an empty key keeps the built-in default";
    EXPECT_FALSE(s.dspParams.get("SpatialZ").has_value());
    EXPECT_EQ(s.dspParams.get("CompRatio"), 0.0) << "a value that does not parse reads as 0";
    EXPECT_FALSE(s.dspParams.get("NoSuchParam").has_value());
    EXPECT_TRUE(s.dspEffects.echo);
    EXPECT_EQ(s.dspEffects.convolutionIR, "/ir/plate.wav");

    IniFile out;
    out.parse("[DSPParams]\nSpatialZ=1.00\n");
    writeSettings(out, s, nullptr);
    EXPECT_EQ(out.keyNames("DSPParams"),
              (std::vector<std::string>{"SpatialZ", "ReverbMix", "DX8ReverbHFRatio", "CompRatio"}));
    EXPECT_EQ(out.value("DSPParams", "ReverbMix"), "0.40");
    EXPECT_EQ(out.value("DSPParams", "DX8ReverbHFRatio"), "0.125");
    EXPECT_EQ(out.value("DSPParams", "SpatialZ"), "1.00") << "a parameter without value is left as it stands";
}

// Only File0 to File9 are read, skipping gaps, so File10 is ignored. On write the section is
// emptied, stray keys included, and refilled with at most kMaxRecentFiles entries numbered from
// File0; other sections stay as they were.
TEST(AppSettingsRecent, SectionIsClearedAndRewritten) {
    AppSettings s =
        loadedFrom("[RecentFiles]\nFile0=/a.mp3\nFile2=/c.mp3\nFile9=/j.mp3\nFile10=/ignored.mp3\n");
    EXPECT_EQ(s.recentFiles.files, (std::vector<std::string>{"/a.mp3", "/c.mp3", "/j.mp3"}));

    IniFile out;
    out.parse("[RecentFiles]\nFile0=/old0\nFile5=/old5\nStray=1\n[State]\nLastFile=/a.mp3\n");
    s.recentFiles.files = {"/new.mp3"};
    for (int i = 0; i < 12; ++i) s.recentFiles.files.push_back("/more" + std::to_string(i));
    writeSettings(out, s, nullptr);
    const auto keys = out.keyNames("RecentFiles");
    ASSERT_EQ(keys.size(), kMaxRecentFiles);
    EXPECT_EQ(keys.front(), "File0");
    EXPECT_EQ(keys.back(), "File9");
    EXPECT_EQ(out.value("RecentFiles", "File0"), "/new.mp3");
    EXPECT_EQ(out.value("State", "LastFile"), "/a.mp3");
}

// After the save, the key's text is nowhere in the file. A new vault given the key through protect
// acts as the same keyring after a restart, and loading with it must give back exactly what was
// written, key included.
TEST_F(SettingsFileTest, RoundTripOfNonDefaultValues) {
    auto vault = memoryVault();
    const AppSettings written = nonDefaultSettings();
    std::string err;
    ASSERT_TRUE(saveSettingsFile(m_ini, written, &vault, &err)) << err;
    EXPECT_EQ(fileText().find("AIzaSyExampleKey"), std::string::npos);

    auto freshVault = memoryVault();
    // Same store contents, as after a restart.
    std::string marker;
    ASSERT_TRUE(freshVault.protect("AIzaSyExampleKey", marker));
    AppSettings expected = written;
    EXPECT_EQ(loadFile(freshVault), expected);
}

// Sections the settings do not own must keep every key and value in order. The leading comment
// line must stay first, and an unknown key in an owned section, YtdlpVersion under YouTube, must
// be kept.
TEST_F(SettingsFileTest, SaveKeepsTheSectionsOfOtherOwners) {
    const std::string others =
        "; Lirevo settings\n"
        "[State]\nTrackCount=2\nCurrentTrack=1\nLastFile=/music/b.mp3\nLastPosition=12.5\n\n"
        "[Playlist]\nTrack0=/music/a.mp3\nTrack1=/music/b.mp3\n\n"
        "[Hotkeys]\nEnabled=1\nCount=1\nHotkey0=1,2,3\n\n"
        "[Presets]\nCount=1\nName0=Hall\n\n"
        "[Preset_Hall]\nReverbMix=0.80\n\n"
        "[YouTube]\nYtdlpVersion=2024.03.10\n";
    // Seeds the file with the other owners' content before the save.
    ASSERT_TRUE(writeFileAtomically(m_ini, others));
    auto vault = memoryVault();
    std::string err;
    ASSERT_TRUE(saveSettingsFile(m_ini, nonDefaultSettings(), &vault, &err)) << err;

    IniFile before;
    before.parse(others);
    IniFile after;
    ASSERT_TRUE(after.load(m_ini));
    // Key names are compared in order first, then each value.
    for (const char* section : {"State", "Playlist", "Hotkeys", "Presets", "Preset_Hall"}) {
        SCOPED_TRACE(section);
        ASSERT_EQ(after.keyNames(section), before.keyNames(section));
        for (const auto& key : before.keyNames(section)) {
            EXPECT_EQ(after.value(section, key), before.value(section, key));
        }
    }
    EXPECT_EQ(after.value("YouTube", "YtdlpVersion"), "2024.03.10");
    EXPECT_TRUE(fileText().starts_with("; Lirevo settings\n[State]\n"));
}

// A directory at the file's path cannot be read as a file, so the save fails with an error text
// and leaves the directory in place instead of replacing it.
TEST_F(SettingsFileTest, UnreadableFileIsNotOverwritten) {
    fs::create_directory(m_ini);
    auto vault = memoryVault();
    std::string err;
    EXPECT_FALSE(saveSettingsFile(m_ini, AppSettings{}, &vault, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(fs::is_directory(m_ini));
}

// Section and key names match in any case, and a missing file reads as 0.
TEST_F(SettingsFileTest, AllowMultipleInstancesIsReadStraightFromTheFile) {
    EXPECT_EQ(readAllowMultipleInstances(m_ini), 0) << "missing file";
    ASSERT_TRUE(writeFileAtomically(m_ini, "[playback]\nallowmultipleinstances=1\n"));
    EXPECT_EQ(readAllowMultipleInstances(m_ini), 1);
}

// Restores the process locale however the test ends.
class LocaleGuard {
  public:
    // Saves the C locale's name and the global C++ locale. The destructor puts both back, so an
    // assertion that ends the test early still restores them.
    LocaleGuard() : m_c(std::setlocale(LC_ALL, nullptr)), m_cpp(std::locale()) {}
    ~LocaleGuard() {
        std::setlocale(LC_ALL, m_c.c_str());
        std::locale::global(m_cpp);
    }

  private:
    std::string m_c;
    std::locale m_cpp;
};

// The test fails, rather than being skipped, when the French locale is not installed. Under it the
// saved file must still use decimal points, contain no comma at all, and load back equal to what
// was written.
TEST_F(SettingsFileTest, FileSavedUnderAFrenchLocaleReadsBackIdentical) {
    LocaleGuard guard;
    ASSERT_NE(std::setlocale(LC_ALL, "fr_FR.UTF-8"), nullptr)
        << "the fr_FR.UTF-8 locale is missing; generate it with: localedef -i fr_FR -f UTF-8 fr_FR.UTF-8";
    try {
        std::locale::global(std::locale("fr_FR.UTF-8"));
    } catch (const std::exception& e) {
        FAIL() << "std::locale(\"fr_FR.UTF-8\") failed: " << e.what();
    }
    // The locale really writes decimal commas, so the test means something.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 1.25);
    ASSERT_STREQ(probe, "1,25");

    auto vault = memoryVault();
    const AppSettings written = nonDefaultSettings();
    std::string err;
    ASSERT_TRUE(saveSettingsFile(m_ini, written, &vault, &err)) << err;
    const std::string text = fileText();
    EXPECT_NE(text.find("Rate=1.25\n"), std::string::npos);
    EXPECT_NE(text.find("Pitch=-3.5\n"), std::string::npos);
    EXPECT_NE(text.find("EQBassFreq=80.5\n"), std::string::npos);
    EXPECT_NE(text.find("DX8ReverbHFRatio=0.125\n"), std::string::npos);
    // None of the text fields in nonDefaultSettings contains a comma, so any comma in the file
    // would come from number formatting.
    EXPECT_EQ(text.find(','), std::string::npos) << text;

    // Loading under the same French locale must parse the point form back to the same values.
    EXPECT_EQ(loadFile(vault), written);
}

}  // namespace
}  // namespace lirevo

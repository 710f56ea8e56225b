/*
 * Checks the helpers that decide where a recording goes and how it is encoded: file names built
 * from a template and a fixed time, the rate, channels and bitrate each format settles on,
 * creation of a new file that never reuses a taken name or follows a link, and the folder chosen
 * from the setting, the XDG music folder or the home folder. The tests change TZ, HOME and
 * XDG_CONFIG_HOME in this process's environment.
 */
#include "recording/recording_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "audio/audio_fixtures.h"
#include "recording/file_writer.h"
#include "recording/recording_file.h"

namespace lirevo::recording {
namespace {

using audio::test::TempDir;

// 5 March 2024, 09:07:03 in the local time of the test (TZ=UTC).
std::time_t fifthOfMarch() {
    setenv("TZ", "UTC", 1);
    tzset();
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 give 2024 and March; timegm reads
    // the fields as UTC.
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 3;
    return timegm(&t);
}

// Formats 0 to 3 give .wav, .mp3, .ogg and .flac, and other numbers take the nearer end: 9 gives
// .flac, -2 gives .wav. Placeholders come in long and short English forms, French-named forms and
// %-codes. An empty template or one over 256 characters falls back to the default, and slashes
// become dashes so "../up/%Y" stays in its folder.
TEST(RecordingFileName, Table) {
    const std::time_t when = fifthOfMarch();
    const std::string tooLong(300, 'x');
    // The accented placeholder is split into two adjacent literals because a hex escape would
    // otherwise take the following 'e', itself a hex digit, into the escape.
    const struct {
        std::string nameTemplate;
        int format;
        std::string expected;
    } rows[] = {
        {"rec_{year}{month}{day}", 1, "rec_20240305.mp3"},
        {"{minute}-{min}", 0, "07-07.wav"},
        {"{ann\xc3\xa9"
         "e}_{annee}_{mois}{jour}_{heure}{minute}{seconde}",
         2, "2024_2024_0305_090703.ogg"},
        {"{hour}h{min}m{sec}s{second}", 3, "09h07m03s03.flac"},
        {"%Y-%m-%d_%H-%M-%S", 0, "2024-03-05_09-07-03.wav"},
        {"{YEAR}", 0, "{YEAR}.wav"},              // case-sensitive
        {"", 1, "2024-03-05_09-07-03.mp3"},       // empty: the default template
        {tooLong, 1, "2024-03-05_09-07-03.mp3"},  // over 256 characters: the default template
        {std::string(256, 'y'), 0, std::string(256, 'y') + ".wav"},  // exactly 256 fit
        {"../up/%Y", 0, "..-up-2024.wav"},                           // never leaves its folder
        {"%d", 9, "05.flac"},                                        // formats outside 0..3: the nearer end
        {"%d", -2, "05.wav"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(recordingFileName(row.nameTemplate, row.format, when), row.expected) << row.nameTemplate;
    }
}

// What each format makes of the audio it records and of [Recording] Bitrate.
TEST(RecordingFileSpec, Table) {
    // MP3 caps the rate at 48000, rounds an unlisted rate up (44000 to 44100), keeps at most 2
    // channels and holds the bitrate within 32 to 320. Ogg keeps 96 kHz but raises bitrate 9 to
    // 45, while FLAC and WAV keep rate and channels as given.
    const struct {
        int format, rate, channels, bitrate;
        FileSpec expected;
    } rows[] = {
        {kMp3, 44100, 2, 192, {kMp3, 44100, 2, 192}},
        {kMp3, 96000, 6, 999, {kMp3, 48000, 2, 320}},  // above MP3's rates and bitrates
        {kMp3, 22050, 1, 8, {kMp3, 22050, 1, 32}},
        {kMp3, 44000, 2, 128, {kMp3, 44100, 2, 128}},  // an odd rate goes up to the next MP3 rate
        {kOgg, 96000, 2, 9, {kOgg, 96000, 2, 45}},
        {kFlac, 192000, 8, 192, {kFlac, 192000, 8, 192}},
        {kWav, 8000, 1, 0, {kWav, 8000, 1, 0}},
    };
    for (const auto& row : rows) {
        const FileSpec spec = fileSpecFor(row.format, row.rate, row.channels, row.bitrate);
        EXPECT_EQ(spec.format, row.expected.format);
        EXPECT_EQ(spec.rate, row.expected.rate) << row.format << " " << row.rate;
        EXPECT_EQ(spec.channels, row.expected.channels) << row.format << " " << row.rate;
        EXPECT_EQ(spec.bitrateKbps, row.expected.bitrateKbps) << row.format << " " << row.bitrate;
    }
}

// A taken name gets " (2)", then " (3)", before the extension. A symlink at the name, even a
// dangling one, counts as taken: its target keeps its text and the dangling target is never
// created. Only the last folder level is made, so a missing parent gives fd -1 and ENOENT.
TEST(RecordingFile, TakenNamesGetANumberAndALinkIsNeverFollowed) {
    TempDir dir;
    const std::string folder = dir.file("Recordings");  // made here, one level
    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i) {
        NewFile file = createRecordingFile(folder, "take.wav");
        ASSERT_GE(file.fd, 0) << file.error;
        ::close(file.fd);
        made.push_back(file.path);
    }
    EXPECT_EQ(made, (std::vector<std::string>{folder + "/take.wav", folder + "/take (2).wav",
                                              folder + "/take (3).wav"}));

    // A link at the name, to a file or to nowhere, is skipped like a taken name; its target is untouched.
    const std::string target = dir.file("precious.txt");
    std::ofstream(target) << "keep";
    ASSERT_EQ(::symlink(target.c_str(), (folder + "/linked.mp3").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), (folder + "/dangling.mp3").c_str()), 0);
    for (const char* name : {"linked.mp3", "dangling.mp3"}) {
        NewFile file = createRecordingFile(folder, name);
        ASSERT_GE(file.fd, 0) << name;
        ASSERT_EQ(::write(file.fd, "data", 4), 4);
        ::close(file.fd);
        // The expected name drops the four characters of ".mp3" and adds " (2).mp3", e.g. "linked
        // (2).mp3".
        EXPECT_EQ(file.path,
                  folder + "/" + std::string(name).substr(0, std::string(name).size() - 4) + " (2).mp3");
    }
    EXPECT_EQ(audio::test::readFile(target), "keep");
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));

    // Only one level is made.
    NewFile deep = createRecordingFile(dir.file("a/b"), "x.wav");
    EXPECT_EQ(deep.fd, -1);
    EXPECT_EQ(deep.error, ENOENT);
}

// recordingFolder returns a non-empty setting as given. Otherwise it reads XDG_MUSIC_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs, expanding $HOME and dropping a trailing slash, and without that
// file it falls back to HOME.
TEST(RecordingFolder, SettingThenMusicFolderThenHome) {
    TempDir dir;
    const std::string config = dir.file("config");
    std::filesystem::create_directories(config);
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_EQ(recordingFolder("/srv/rec"), "/srv/rec");
    EXPECT_EQ(recordingFolder(""), dir.path());  // no user-dirs.dirs
    std::ofstream(config + "/user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                 "XDG_MUSIC_DIR=\"$HOME/Musique\"\n";
    EXPECT_EQ(recordingFolder(""), dir.path() + "/Musique");
    // Opening the stream truncates the file, so this line replaces the earlier contents rather
    // than adding to them.
    std::ofstream(config + "/user-dirs.dirs") << "XDG_MUSIC_DIR=\"/data/music/\"\n";
    EXPECT_EQ(recordingFolder(""), "/data/music");
}

}  // namespace
}  // namespace lirevo::recording

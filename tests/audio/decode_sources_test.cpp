// Local files through the decoding sources: every format the player lists, seeking, tags, errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "audio/audio_layer.h"
#include "audio/decode_source.h"
#include "audio/ffmpeg_source.h"
#include "audio_fixtures.h"

namespace lirevo::audio {
namespace {

using test::TempDir;

// One row per format: the fixture file and how to make it, the tone's rate, pitch and length, and
// what info() must report for it.
struct FormatCase {
    const char* name;
    const char* file;
    const char* codecArgs;  // for ffmpeg; nullptr: written by the test itself
    int rate;
    double hz;
    double seconds;
    const char* codec;  // expected codec name
    // Lossy rows carry 0 rather than -1, so they are checked and must report a bit depth of 0.
    int bitsPerSample;  // -1: not checked
};

constexpr double kSeconds = 2.0;

// Every row has its own pitch, so a decode of the wrong stream or at the wrong rate shows up as a
// wrong dominant frequency.
const FormatCase kFormats[] = {
    {"mp3", "tone.mp3", "-c:a libmp3lame -b:a 128k", 44100, 440, kSeconds, "mp3float", 0},
    {"ogg vorbis", "tone.ogg", "-c:a libvorbis", 44100, 523.25, kSeconds, "vorbis", 0},
    {"opus", "tone.opus", "-c:a libopus", 48000, 587.33, kSeconds, "opus", 0},
    {"flac", "tone.flac", "-c:a flac -sample_fmt s16", 44100, 659.25, kSeconds, "flac", 16},
    {"wav", "tone.wav", "-c:a pcm_s24le", 48000, 698.46, kSeconds, "pcm_s24le", 24},
    {"aiff", "tone.aiff", "-c:a pcm_s16be", 44100, 783.99, kSeconds, "pcm_s16be", 16},
    {"m4a aac", "tone.m4a", "-c:a aac -b:a 128k", 44100, 880, kSeconds, "aac", 0},
    {"wavpack", "tone.wv", "-c:a wavpack -sample_fmt s16p", 44100, 987.77, kSeconds, "wavpack", 16},
    {"alac", "alac.m4a", "-c:a alac -sample_fmt s16p", 44100, 1046.5, kSeconds, "alac", 16},
    {"dsf", "tone.dsf", nullptr, 352800, 1000, 1.0, "dsd_lsbf_planar", -1},
    {"midi", "note.mid", nullptr, 44100, 440, kSeconds, "midi", -1},
    {"module", "sine.mod", nullptr, 44100, test::kModToneHz, test::kModSeconds, "module", -1},
    // Recognised by its content (FFmpeg's probe or libopenmpt's), played by the module source.
    {"module without its extension", "sine.bin", nullptr, 44100, test::kModToneHz, test::kModSeconds,
     "module", -1},
};

// Builds the input file for a row. Rows with codec arguments are encoded by ffmpeg from a sine
// tone. The others come from the fixture generators, chosen by extension or name, and those
// branches always return true, so only the ffmpeg path can fail here.
bool makeFixture(const FormatCase& c, const std::string& path) {
    if (c.codecArgs) return test::makeTone(path, c.hz, c.seconds, c.rate, c.codecArgs);
    const std::string file = c.file;
    if (file.ends_with(".dsf")) test::writeFile(path, test::makeDsf(c.hz, c.seconds));
    // MIDI note 69 is A4, the 440 Hz that the midi row expects.
    if (file.ends_with(".mid")) test::writeFile(path, test::makeMidi(69, c.seconds));
    // Matches both sine.mod and sine.bin, so the extensionless case gets the same module bytes and
    // can only be recognised by its content.
    if (file.starts_with("sine.")) test::writeFile(path, test::makeMod("lirevo sine"));
    return true;
}

TEST(DecodeSources, EveryFormatDecodesItsToneForItsLength) {
    TempDir dir;
    for (const auto& c : kFormats) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.file);
        ASSERT_TRUE(makeFixture(c, path));
        SourceResult r = openFileSource(path, {});
        ASSERT_EQ(r.error, 0);
        ASSERT_TRUE(r.source);
        const SourceInfo& info = r.source->info();
        EXPECT_EQ(info.sampleRate, c.rate);
        if (c.codec) {
            EXPECT_EQ(info.codec, c.codec);
        }
        if (c.bitsPerSample >= 0) {
            EXPECT_EQ(info.bitsPerSample, c.bitsPerSample);
        }
        // The declared length must already be within 60 ms of the tone before anything is decoded.
        EXPECT_NEAR(info.lengthSeconds, c.seconds, 0.06);

        const std::vector<float> pcm = test::decodeAll(*r.source);
        // Interleaved floats divided by channels give frames, and frames divided by rate give
        // seconds. For example, 176400 stereo floats at 44100 Hz are 2.0 s.
        const double decodedSeconds = static_cast<double>(pcm.size()) / info.channels / info.sampleRate;
        // Lossy codecs and DSD blocks pad the end a little.
        EXPECT_NEAR(decodedSeconds, c.seconds, 0.08);
        // The tolerance is 2% of the tone, so for 440 Hz the peak must land within 8.8 Hz.
        EXPECT_NEAR(test::dominantFrequency(pcm, info.channels, info.sampleRate), c.hz, c.hz * 0.02);
        // After draining, position() must equal the frames actually delivered, not the length
        // declared in the header.
        EXPECT_NEAR(r.source->position(), decodedSeconds, 1e-9);
    }
}

// Lossless rows must match the straight decode to float precision, while lossy codecs get a looser
// bound.
struct SeekCase {
    const char* name;
    const char* file;
    const char* codecArgs;
    double maxError;  // largest sample difference from the same stretch of a straight decode
};

// Each seek must land on the frame nearest the target and yield the same samples that a straight
// decode has at that frame.
TEST(DecodeSources, SeekLandsOnTheExactFrame) {
    const SeekCase cases[] = {
        {"flac", "seek.flac", "-c:a flac", 1e-6},
        {"wav", "seek.wav", "-c:a pcm_s16le", 1e-6},
        {"wavpack", "seek.wv", "-c:a wavpack", 1e-6},
        {"ogg vorbis", "seek.ogg", "-c:a libvorbis", 0.02},
        {"opus", "seek.opus", "-c:a libopus", 0.05},
        {"mp3", "seek.mp3", "-c:a libmp3lame -b:a 128k", 0.05},
        {"m4a aac", "seek.m4a", "-c:a aac -b:a 128k", 0.05},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.file);
        // A chirp, so that a frame read at the wrong place differs from the right one.
        ASSERT_TRUE(test::runFfmpeg("-f lavfi -i 'aevalsrc=0.5*sin(2*PI*(200+400*t)*t):d=4:s=48000' -ac 2 " +
                                    std::string(c.codecArgs) + " '" + path + "'"));
        // The reference decode uses its own open, so the seeking source starts from a fresh state.
        SourceResult whole = openFileSource(path, {});
        ASSERT_TRUE(whole.source);
        const std::vector<float> all = test::decodeAll(*whole.source);
        const int rate = whole.source->info().sampleRate;
        const int channels = whole.source->info().channels;

        SourceResult r = openFileSource(path, {});
        ASSERT_TRUE(r.source);
        // The targets jump forward, back and to the start, and 2.3456 does not fall on a frame
        // boundary.
        for (double target : {2.3456, 0.5, 3.0, 0.0}) {
            SCOPED_TRACE(target);
            ASSERT_TRUE(r.source->seek(target));
            // Position rounds to the nearest frame. At 48000 Hz, 2.3456 s is 112588.8 frames, so
            // the result is 112589 frames, or 2.3456042 s.
            EXPECT_DOUBLE_EQ(r.source->position(), std::llround(target * rate) / static_cast<double>(rate));
            std::vector<float> got(2048 * static_cast<std::size_t>(channels));
            // read takes and returns a frame count, and a full 2048 frames are required from every
            // target.
            ASSERT_EQ(r.source->read(got.data(), 2048), 2048u);
            // The frame index times channels gives the interleaved offset, so 112589 stereo frames
            // start at float 225178.
            const std::size_t at =
                static_cast<std::size_t>(std::llround(target * rate)) * static_cast<std::size_t>(channels);
            ASSERT_LE(at + got.size(), all.size());
            double maxDiff = 0;
            for (std::size_t i = 0; i < got.size(); ++i)
                maxDiff = std::max(maxDiff, double(std::fabs(got[i] - all[at + i])));
            EXPECT_LE(maxDiff, c.maxError);
        }
        // Targets past the 4 s chirp, or below zero, must be refused.
        EXPECT_FALSE(r.source->seek(60.0));
        EXPECT_FALSE(r.source->seek(-1.0));
    }
}

// MIDI and module sources are checked by position and remaining length within tolerances, not
// sample by sample.
TEST(DecodeSources, SeekInMidiAndModules) {
    TempDir dir;
    const std::string mid = dir.file("seek.mid");
    const std::string mod = dir.file("seek.mod");
    test::writeFile(mid, test::makeMidi(69, 3.0));
    test::writeFile(mod, test::makeMod("seek"));
    for (const std::string& path : {mid, mod}) {
        SCOPED_TRACE(path);
        SourceResult r = openFileSource(path, {});
        ASSERT_TRUE(r.source);
        const double length = r.source->info().lengthSeconds;
        ASSERT_TRUE(r.source->seek(1.5));
        EXPECT_NEAR(r.source->position(), 1.5, 0.01);
        const std::vector<float> rest = test::decodeAll(*r.source);
        // Both sources render stereo at 44100 Hz here, so floats divided by 2 and by 44100 give
        // seconds. After seeking to 1.5 in the 3 s MIDI file, about 1.5 s must remain.
        EXPECT_NEAR(static_cast<double>(rest.size()) / 2 / 44100, length - 1.5, 0.05);
        // A MIDI seek replays controllers and programs but not the notes already under way: the one
        // held note of this file stays silent after it. The module's looped sample goes on.
        if (path == mod) {
            EXPECT_NEAR(test::dominantFrequency(rest, 2, 44100), test::kModToneHz, 5.0);
        }
        // Seeking 5 s past the reported length must fail.
        EXPECT_FALSE(r.source->seek(length + 5));
    }
}

// Matches whole lines without regard to case, so "title=Tone Title" is found whether the container
// stores TITLE or title.
bool hasLine(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.size() == wanted.size() &&
               std::equal(line.begin(), line.end(), wanted.begin(),
                          [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    });
}

TEST(DecodeSources, TagsComeFromTheBlockOfTheirContainer) {
    struct TagCase {
        const char* file;
        const char* codecArgs;
        TagKind kind;
        TagKind absent;  // a block this file must not answer
    };
    // FLAC and Opus carry Vorbis-style comments, so they answer TagKind::Ogg just as Ogg Vorbis
    // does.
    const TagCase cases[] = {
        {"tags.ogg", "-c:a libvorbis", TagKind::Ogg, TagKind::Mp4},
        {"tags.flac", "-c:a flac", TagKind::Ogg, TagKind::Ape},
        {"tags.opus", "-c:a libopus", TagKind::Ogg, TagKind::Wma},
        {"tags.m4a", "-c:a aac", TagKind::Mp4, TagKind::Ogg},
        {"tags.wav", "-c:a pcm_s16le", TagKind::RiffInfo, TagKind::Ogg},
        {"tags.wv", "-c:a wavpack", TagKind::Ape, TagKind::Ogg},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        ASSERT_TRUE(test::makeTone(
            path, 440, 1, 44100,
            std::string(c.codecArgs) + " -metadata title='Tone Title' -metadata artist='Tone Artist'"));
        SourceResult r = openFileSource(path, {});
        ASSERT_TRUE(r.source);
        // Tags come back as key=value lines for the requested block kind.
        const auto tags = r.source->tags(c.kind);
        EXPECT_TRUE(hasLine(tags, "title=Tone Title")) << ::testing::PrintToString(tags);
        EXPECT_TRUE(hasLine(tags, "artist=Tone Artist")) << ::testing::PrintToString(tags);
        EXPECT_TRUE(r.source->tags(c.absent).empty());
        // None of these files was given an ID3v2 tag, and the Meta kind must stay empty for all
        // six.
        EXPECT_TRUE(r.source->tags(TagKind::Id3v2).empty());
        EXPECT_TRUE(r.source->tags(TagKind::Meta).empty());
    }
}

TEST(DecodeSources, Mp3GivesItsRawId3BlocksAndVbrFlag) {
    TempDir dir;
    const std::string cbr = dir.file("cbr.mp3");
    const std::string vbr = dir.file("vbr.mp3");
    // Asks for an ID3v2.3 header and a 128-byte ID3v1 trailer, so both raw blocks exist in this
    // file.
    ASSERT_TRUE(test::makeTone(
        cbr, 440, 1, 44100,
        "-c:a libmp3lame -b:a 128k -id3v2_version 3 -write_id3v1 1 -metadata title='Mp3 Title'"));
    ASSERT_TRUE(test::makeTone(vbr, 440, 1, 44100, "-c:a libmp3lame -q:a 4"));

    SourceResult r = openFileSource(cbr, {});
    ASSERT_TRUE(r.source);
    // TagKind::Id3v2 returns the raw tag bytes, one string per block, including the 10-byte
    // header.
    const auto v2 = r.source->tags(TagKind::Id3v2);
    ASSERT_EQ(v2.size(), 1u);
    const std::string& block = v2[0];
    ASSERT_GE(block.size(), 10u);
    EXPECT_EQ(block.substr(0, 3), "ID3");
    const auto* b = reinterpret_cast<const unsigned char*>(block.data());
    // The syncsafe size uses four bytes of seven bits each, plus the 10-byte header. Bytes 00 00
    // 02 01 give 2<<7 | 1 = 257, so 267 bytes in all.
    const std::size_t size = 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]);
    EXPECT_EQ(block.size(), size);
    // TIT2 is the ID3v2 title frame.
    EXPECT_NE(block.find("TIT2"), std::string::npos);
    EXPECT_NE(block.find("Mp3 Title"), std::string::npos);
    const auto v1 = r.source->tags(TagKind::Id3v1);
    ASSERT_EQ(v1.size(), 1u);
    EXPECT_EQ(v1[0].size(), 128u);
    EXPECT_EQ(v1[0].substr(0, 3), "TAG");
    // ID3v1 puts a 30-byte title field right after "TAG", so its first nine bytes must hold the
    // title.
    EXPECT_EQ(v1[0].substr(3, 9), "Mp3 Title");
    // "-b:a 128k" gives constant 128 kbps with the VBR flag off, and "-q:a 4" below selects
    // variable bitrate.
    EXPECT_EQ(r.source->info().bitrateKbps, 128);
    EXPECT_FALSE(r.source->info().variableBitrate);

    SourceResult v = openFileSource(vbr, {});
    ASSERT_TRUE(v.source);
    EXPECT_TRUE(v.source->info().variableBitrate);
    // Only the cbr file asked for an ID3v1 trailer.
    EXPECT_TRUE(v.source->tags(TagKind::Id3v1).empty());
}

TEST(DecodeSources, Id3v2BlockIsBoundedByTheFile) {
    TempDir dir;
    const std::string path = dir.file("liar.mp3");
    // ffmpeg writes no ID3v2 tag and no Xing frame, so the header prepended below is the only tag
    // in the file.
    ASSERT_TRUE(test::makeTone(path, 440, 1, 44100, "-c:a libmp3lame -id3v2_version 0 -write_xing 0"));
    // A header that claims 256 MiB (syncsafe 0x7F 7F 7F 7F) in front of a one-second file.
    std::string data = std::string("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10) + test::readFile(path);
    test::writeFile(path, data);
    // The claimed size exceeds the file, so the block stops at the end of the file and spans the
    // whole of it.
    EXPECT_EQ(readId3v2Block(path).size(), data.size());
    EXPECT_LE(readId3v2Block(path).size(), kMaxId3v2Bytes);
}

TEST(DecodeSources, ChaptersAsStartEndTitle) {
    TempDir dir;
    const std::string meta = dir.file("chapters.txt");
    // With TIMEBASE=1/1000 the times are in milliseconds, so START=1000 becomes 1.000 s.
    test::writeFile(meta,
                    ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Intro\n"
                    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Second part\n");
    const std::string path = dir.file("chapters.m4a");
    ASSERT_TRUE(test::runFfmpeg("-f lavfi -i 'sine=frequency=440:duration=2' -i '" + meta +
                                "' -map 0 -map_metadata 1 -map_chapters 1 -c:a aac '" + path + "'"));
    SourceResult r = openFileSource(path, {});
    ASSERT_TRUE(r.source);
    // Each chapter is one line: start and end in seconds with three decimals, then the title,
    // separated by tabs.
    EXPECT_EQ(r.source->tags(TagKind::Chapters),
              (std::vector<std::string>{"0.000\t1.000\tIntro", "1.000\t2.000\tSecond part"}));
}

// Unreadable paths must fail with kErrFileOpen, and readable files whose content is not playable
// must fail with kErrFileForm, with no source in either case.
TEST(DecodeSources, FailedOpensReportTheirReason) {
    TempDir dir;
    test::writeFile(dir.file("text.mp3"), std::string(4000, 'x') + "\nThis is not audio at all.\n");
    test::writeFile(dir.file("empty.wav"), "");
    // Begins with the MIDI magic but has no valid header after it, and must still fail as a form
    // error.
    test::writeFile(dir.file("text.mid"), "MThd but not really a MIDI file");
    test::writeFile(dir.file("text.mod"), std::string(3000, 'z'));
    // A directory with an audio extension must fail at open, not at content recognition.
    std::filesystem::create_directory(dir.file("folder.mp3"));
    struct ErrorCase {
        std::string path;
        int error;
    };
    const ErrorCase cases[] = {
        {dir.file("missing.mp3"), kErrFileOpen},
        {dir.file("folder.mp3"), kErrFileOpen},
        {"/dev/zero", kErrFileOpen},  // never-ending device: refused before FFmpeg sees it
        {dir.file("text.mp3"), kErrFileForm},
        {dir.file("empty.wav"), kErrFileForm},
        {dir.file("text.mid"), kErrFileForm},
        {dir.file("text.mod"), kErrFileForm},
        {dir.file("missing.mid"), kErrFileOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SourceResult r = openFileSource(c.path, {});
        EXPECT_EQ(r.error, c.error);
        EXPECT_FALSE(r.source);
    }
}

TEST(DecodeSources, ModuleTitleIsAnOggStyleTag) {
    TempDir dir;
    const std::string path = dir.file("titled.mod");
    test::writeFile(path, test::makeMod("Lirevo Sine Song"));
    SourceResult r = openFileSource(path, {});
    ASSERT_TRUE(r.source);
    // The module title is offered under TagKind::Ogg as TITLE=…, and hasLine ignores case.
    EXPECT_TRUE(hasLine(r.source->tags(TagKind::Ogg), "TITLE=Lirevo Sine Song"))
        << ::testing::PrintToString(r.source->tags(TagKind::Ogg));
    EXPECT_TRUE(r.source->tags(TagKind::Id3v2).empty());
}

// A sound font path that does not exist makes the MIDI open fail with kErrCodec, not with a file
// error.
TEST(DecodeSources, MidiWithoutAUsableSoundFontIsRefused) {
    TempDir dir;
    const std::string path = dir.file("note.mid");
    test::writeFile(path, test::makeMidi(60, 1));
    FileSourceOptions options;
    options.soundFont = dir.file("missing.sf2");
    SourceResult r = openFileSource(path, options);
    EXPECT_EQ(r.error, kErrCodec);
}

}  // namespace
}  // namespace lirevo::audio

/*
 * Checks how TrackFacts (tag blocks, output and tag-channel format, length and current item)
 * become text. announcement() gives sentences with captions such as "Artist: Band".
 * tagWindowText() gives a caption and a bare value. trackChangeText() builds the line for a new
 * track from tags and item. Two command maps turn command numbers into fields. Facts are built by
 * hand from playingFile() and radioStation(). One test reads a real MP3 written by ffmpeg.
 */
#include "tags/track_info.h"

#include <gtest/gtest.h>

#include "../audio/audio_fixtures.h"
#include "../audio/id3_builder.h"
#include "tag_file_fixture.h"

namespace lirevo::audio {
namespace {

// An open local file with a known format; tests change what they need.
TrackFacts playingFile() {
    TrackFacts f;
    f.hasTagChannel = true;
    f.hasOutput = true;
    f.formatKnown = true;
    f.outputRate = 44100;
    f.outputChannels = 2;
    f.outputBits = 32;
    // The output and tag-channel rates differ, so each expectation shows which one a text quotes:
    // announcements use 44100, the tag window uses 48000.
    f.tagRate = 48000;
    f.tagChannels = 2;
    f.processorActive = true;
    f.lengthSeconds = 200.0;
    // The path has folders, so the file-name cases show that everything up to the last slash is
    // dropped.
    f.currentItem = "/music/Some Album/01 Track.flac";
    return f;
}

TrackFacts radioStation() {
    TrackFacts f = playingFile();
    // Zero length makes this a live stream.
    f.lengthSeconds = 0.0;
    // The upper-case scheme must still be recognised as a URL.
    f.currentItem = "HTTPS://radio.example/live";
    // icy-br gives the bitrate when bitrateKbps is not set, and icy-name gives the station name.
    f.tags.icy = {"icy-name: Radio Lirevo", "icy-br: 96"};
    return f;
}

TEST(TrackInfo, Announcements) {
    struct Case {
        const char* name;
        TrackFacts facts;
        InfoField field;
        std::string text;
    };
    TrackFacts tagged = playingFile();
    // TRACKNUMBER keeps its total, and DESCRIPTION serves as the comment.
    tagged.tags.ogg = {"TITLE=Song",       "ARTIST=Band", "ALBUM=Record",         "DATE=2001",
                       "TRACKNUMBER=4/12", "GENRE=Folk",  "DESCRIPTION=Described"};
    TrackFacts titleOnly = playingFile();
    titleOnly.tags.mp4 = {"title=Lonely"};
    TrackFacts song = radioStation();
    song.tags.meta = "StreamTitle='Band - Song';";
    // Default facts with only an item set still give "Nothing playing" for title, format and
    // duration.
    TrackFacts nothing;
    nothing.currentItem = "/music/x.mp3";
    TrackFacts secs59 = playingFile();
    // 59.9 s is announced as 59 seconds, so durations are cut, not rounded.
    secs59.lengthSeconds = 59.9;
    TrackFacts hour = playingFile();
    hour.lengthSeconds = 3600.0;
    TrackFacts minutes = playingFile();
    // Under an hour the hours part is left out. At 3600 s it appears, with zero minutes and
    // seconds.
    minutes.lengthSeconds = 61.0;
    TrackFacts unknownLength = playingFile();
    unknownLength.lengthSeconds = 0.0;
    TrackFacts noFormat = playingFile();
    noFormat.formatKnown = false;
    TrackFacts withBitrate = playingFile();
    // 191.7 kbps is announced as 191, but the tag window shows 192. Announcements cut the value,
    // the window rounds it.
    withBitrate.bitrateKbps = 191.7;
    withBitrate.outputChannels = 1;
    TrackFacts eightBit = playingFile();
    eightBit.outputBits = 8;
    // Six channels read as multi-channel.
    eightBit.outputChannels = 6;
    TrackFacts noItem = playingFile();
    noItem.currentItem.clear();

    // With a known bitrate, the format line shows kbps in place of the bit depth.
    const Case cases[] = {
        {"tagged title", tagged, InfoField::Title, "Band - Song"},
        {"title only", titleOnly, InfoField::Title, "Lonely"},
        {"tagged artist", tagged, InfoField::Artist, "Artist: Band"},
        {"tagged album", tagged, InfoField::Album, "Album: Record"},
        {"tagged year", tagged, InfoField::Year, "Year: 2001"},
        {"tagged track", tagged, InfoField::Track, "Track: 4/12"},
        {"tagged genre", tagged, InfoField::Genre, "Genre: Folk"},
        {"comment from the description", tagged, InfoField::Comment, "Comment: Described"},
        {"untagged title", playingFile(), InfoField::Title, "No title"},
        {"untagged artist", playingFile(), InfoField::Artist, "No artist"},
        {"untagged album", playingFile(), InfoField::Album, "No album"},
        {"untagged year", playingFile(), InfoField::Year, "No year"},
        {"untagged track", playingFile(), InfoField::Track, "No track number"},
        {"untagged genre", playingFile(), InfoField::Genre, "No genre"},
        {"untagged comment", playingFile(), InfoField::Comment, "No comment"},
        {"station without song: its name", radioStation(), InfoField::Title, "Radio Lirevo"},
        {"station as album", radioStation(), InfoField::Album, "Station: Radio Lirevo"},
        {"stream title", song, InfoField::Title, "Band - Song"},
        {"stream artist", song, InfoField::Artist, "Artist: Band"},
        {"nothing open", nothing, InfoField::Title, "Nothing playing"},
        {"nothing open: format", nothing, InfoField::Format, "Nothing playing"},
        {"nothing open: duration", nothing, InfoField::Duration, "Nothing playing"},
        {"59 seconds", secs59, InfoField::Duration, "Duration: 59 seconds"},
        {"one hour", hour, InfoField::Duration, "Duration: 1 hours, 0 minutes, 0 seconds"},
        {"minutes", minutes, InfoField::Duration, "Duration: 1 minutes, 1 seconds"},
        {"live stream", radioStation(), InfoField::Duration, "Live stream"},
        {"file of unknown length", unknownLength, InfoField::Duration, "Unknown duration"},
        {"format without bitrate", playingFile(), InfoField::Format, "32-bit, 44100 Hz, stereo"},
        {"format with bitrate", withBitrate, InfoField::Format, "191 kbps, 44100 Hz, mono"},
        {"format of a station: icy-br", radioStation(), InfoField::Format, "96 kbps, 44100 Hz, stereo"},
        {"8-bit multi-channel", eightBit, InfoField::Format, "8-bit, 44100 Hz, multi-channel"},
        {"unreadable format", noFormat, InfoField::Format, "Cannot get info"},
        {"file name", playingFile(), InfoField::FileName, "Filename: 01 Track.flac"},
        {"URL", radioStation(), InfoField::FileName, "URL: HTTPS://radio.example/live"},
        {"no current item", noItem, InfoField::FileName, "Nothing playing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(announcement(c.field, c.facts), c.text);
    }
}

TEST(TrackInfo, TagWindowTexts) {
    struct Case {
        const char* name;
        TrackFacts facts;
        InfoField field;
        std::string caption;
        std::string value;
    };
    // Builds a 128-byte ID3v1 block that is all zeros except the TAG mark and the genre byte at
    // the end.
    auto withGenreByte = [](int genre) {
        TrackFacts f = playingFile();
        f.tags.id3v1 = "TAG";
        f.tags.id3v1.resize(128, '\0');
        f.tags.id3v1[127] = static_cast<char>(genre);
        return f;
    };
    TrackFacts withBitrate = playingFile();
    withBitrate.bitrateKbps = 191.7;
    TrackFacts hour = playingFile();
    // 3725 s is 1 h, 2 min, 5 s, shown in the window as 1:02:05.
    hour.lengthSeconds = 3725.0;
    TrackFacts secs59 = playingFile();
    secs59.lengthSeconds = 59.0;
    TrackFacts unknownLength = playingFile();
    unknownLength.lengthSeconds = 0.0;

    // In the window the station name stands bare, genre 255 means none, and a genre byte with no
    // name shows its number. The FileName caption stays "Filename" even for a URL.
    const Case cases[] = {
        {"no title", playingFile(), InfoField::Title, "Title", "No title"},
        {"no track", playingFile(), InfoField::Track, "Track", "No track"},
        {"station name bare", radioStation(), InfoField::Album, "Album", "Radio Lirevo"},
        {"genre byte named", withGenreByte(32), InfoField::Genre, "Genre", "Classical"},
        {"genre byte without a name", withGenreByte(150), InfoField::Genre, "Genre", "150"},
        {"genre byte 255", withGenreByte(255), InfoField::Genre, "Genre", "No genre"},
        {"bitrate", withBitrate, InfoField::Format, "Bitrate", "192 kbps, 48000 Hz, Stereo"},
        {"station bitrate", radioStation(), InfoField::Format, "Bitrate", "96 kbps, 48000 Hz, Stereo"},
        {"no bitrate", playingFile(), InfoField::Format, "Bitrate", "Unknown bitrate"},
        {"duration under an hour", secs59, InfoField::Duration, "Duration", "0:59"},
        {"duration over an hour", hour, InfoField::Duration, "Duration", "1:02:05"},
        {"unknown duration", unknownLength, InfoField::Duration, "Duration", "Unknown duration"},
        {"file name", playingFile(), InfoField::FileName, "Filename", "01 Track.flac"},
        {"URL", radioStation(), InfoField::FileName, "Filename", "HTTPS://radio.example/live"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TagWindowText text = tagWindowText(c.field, c.facts);
        EXPECT_EQ(text.caption, c.caption);
        EXPECT_EQ(text.value, c.value);
    }
}

TEST(TrackInfo, Mp3WithOnlyId3v1AndGenre255) {
    test::TempDir dir;
    const std::string path = dir.file("v1.mp3");
    // FFmpeg writes genre byte 255 ("none") when the file has no genre. It writes no ID3v1 tag
    // without an ID3v2 one, so the ID3v2 block is cut off afterwards.
    ASSERT_TRUE(
        test::runFfmpeg("-f lavfi -i 'sine=duration=0.5:sample_rate=8000' -c:a libmp3lame "
                        "-id3v2_version 3 -write_id3v1 1 -metadata title='Old Title' "
                        "-metadata artist='Old Band' -metadata track=3 '" +
                        path + "'"));
    const std::string file = test::readFile(path);
    ASSERT_EQ(file.compare(0, 3, "ID3"), 0);
    // The ID3v2 size is the four syncsafe bytes 6 to 9, seven bits each, plus the ten-byte header.
    // For example, 00 00 02 01 gives 2×128 + 1 + 10 = 267.
    std::size_t id3v2Size = 10;
    for (int i = 6; i < 10; ++i) id3v2Size += static_cast<std::size_t>(file[i] & 0x7F) << (7 * (9 - i));
    // Only the audio and the trailing ID3v1 block remain.
    test::writeFile(path, file.substr(id3v2Size));
    TrackFacts f = playingFile();
    f.tags = test::tagBlocksOfFile(path);
    ASSERT_EQ(f.tags.id3v1.size(), 128u);
    ASSERT_TRUE(f.tags.id3v2.empty());
    ASSERT_EQ(static_cast<unsigned char>(f.tags.id3v1[127]), 255);
    EXPECT_EQ(announcement(InfoField::Title, f), "Old Band - Old Title");
    EXPECT_EQ(announcement(InfoField::Track, f), "Track: 3");
    EXPECT_EQ(announcement(InfoField::Genre, f), "No genre");
    EXPECT_EQ(tagWindowText(InfoField::Genre, f).value, "No genre");
    // The track-change text must also take its title and artist from ID3v1 alone.
    EXPECT_EQ(trackChangeText(f.tags, path), "Old Band - Old Title");
}

TEST(TrackInfo, TrackChangeText) {
    struct Case {
        const char* name;
        TagBlocks tags;
        std::string item;
        std::string text;
    };
    // The title is space-padded to its 30-byte field, the artist zero-padded, and the genre is
    // 255.
    auto id3v1 = [](const std::string& title, const std::string& artist) {
        std::string block = "TAG" + title;
        block.resize(33, ' ');
        block += artist;
        block.resize(128, '\0');
        block[127] = static_cast<char>(255);
        TagBlocks b;
        b.id3v1 = block;
        return b;
    };
    TagBlocks stream;
    stream.icy = {"icy-name: Station"};
    stream.meta = "StreamTitle='Band - Song';";
    TagBlocks tags;
    tags.ogg = {"TITLE=Tagged", "ARTIST=Tagger"};
    TagBlocks titleTag;
    titleTag.ogg = {"TITLE=Alone"};
    // ID3v1 supplies the missing title, while the APE artist takes precedence over the ID3v1 one.
    TagBlocks artistTag = id3v1("V1 Title", "V1 Band");
    artistTag.ape = {"ARTIST=Ape Band"};

    const Case cases[] = {
        {"stream title", stream, "http://radio/x", "Band - Song"},
        {"tags", tags, "/m/a.ogg", "Tagger - Tagged"},
        {"title only", titleTag, "/m/a.ogg", "Alone"},
        {"ID3v1 fills in, padding dropped", id3v1("V1 Title", "V1 Band"), "/m/a.mp3", "V1 Band - V1 Title"},
        {"ID3v1 title, tag artist kept", artistTag, "/m/a.mp3", "Ape Band - V1 Title"},
        {"no title: the file name", TagBlocks{}, "/m/dir/a b.mp3", "a b.mp3"},
        {"no title, no slash: the item", TagBlocks{}, "item", "item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trackChangeText(c.tags, c.item), c.text);
    }
}

TEST(TrackInfo, CommandsMapToFields) {
    EXPECT_EQ(announceCommandField(214), InfoField::Title);
    EXPECT_EQ(announceCommandField(260), InfoField::FileName);
    EXPECT_EQ(tagWindowCommandField(277), InfoField::Format);
    // A number outside a map gives no field.
    EXPECT_FALSE(announceCommandField(270));
    EXPECT_FALSE(tagWindowCommandField(269));
}

}  // namespace
}  // namespace lirevo::audio

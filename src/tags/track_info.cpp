/*
 * Composes the spoken text of each info key and the caption and value of the Tag window from a
 * TrackFacts record. readTrackFacts() reads the tags and formats from the audio layer, and the
 * caller adds the transport and playlist part. announcement() and tagWindowText() both handle
 * FileName and Duration before they check for a tag channel, because those two fields do not need
 * tags. The other fields share per-field helpers that try the named tags first, then the ID3v1
 * block, and otherwise fall back to a translated "No ..." text. The kFieldCommands table maps both
 * command ranges to fields and supplies the window captions.
 */
#include "tags/track_info.h"

#include <cstdio>

#include "common/media_item.h"
#include "common/text.h"
#include "settings/localization.h"
#include "tags/stream_title.h"

namespace lirevo::audio {

namespace {

// One row per field, tying its speak command and its Tag window command to the field. Both command
// lookups and the caption lookup scan these rows in order.
struct FieldCommands {
    InfoField field;
    int speak;
    int window;
    std::string_view caption;  // the Tag window's caption, translated at use
};

// Holds exactly one row for each of the ten InfoField values. The speak ids and the window ids
// must each stay unique, because a lookup returns the first matching row.
constexpr FieldCommands kFieldCommands[] = {
    {InfoField::Title, 261, 270, "Title"},       {InfoField::Artist, 262, 271, "Artist"},
    {InfoField::Album, 263, 272, "Album"},       {InfoField::Year, 264, 273, "Year"},
    {InfoField::Track, 265, 274, "Track"},       {InfoField::Genre, 266, 275, "Genre"},
    {InfoField::Comment, 267, 276, "Comment"},   {InfoField::Format, 268, 277, "Bitrate"},
    {InfoField::Duration, 269, 278, "Duration"}, {InfoField::FileName, 260, 279, "Filename"},
};
// A second speak command for Title. announceCommandField() checks it before the table, and it has
// no Tag window counterpart.
constexpr int kSpeakTitleAlias = 214;

// The genre byte of an ID3v1 tag in the Tag window: its name, its number where the list has no name
// (the extended range players added later), nothing from 192 on (255 means "none").
constexpr int kFirstUnusedGenre = 192;

// printf with a translated format. The formats are the catalogue's own, with the argument list the
// English key has.
template <typename... Args>
std::string formatTranslated(std::string_view key, Args... args) {
    // Kept in a local so that c_str() stays valid for the whole snprintf call.
    const std::string format = Translate(key);
    char buffer[512];
    // Output longer than 511 characters is cut off, and snprintf still ends the buffer with a
    // terminating null.
    std::snprintf(buffer, sizeof buffer, format.c_str(), args...);
    return buffer;
}

// Strips trailing spaces only; any other trailing character ends the loop.
std::string rtrimSpaces(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Returns the first non-empty value in key order, or empty when every key is empty. For example,
// {"DATE", "YEAR"} with an empty DATE and a YEAR of "1999" gives "1999".
std::string firstTag(const TagBlocks& tags, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        std::string value = readTag(tags, key);
        if (!value.empty()) return value;
    }
    return {};
}

// "artist - title", or the one present; empty when neither.
std::string titleText(const TagBlocks& tags) {
    // A stream title wins outright; the tags are read only when it is empty.
    std::string text = streamTitle(tags);
    if (!text.empty()) return text;
    std::string title = readTag(tags, "TITLE");
    std::string artist = readTag(tags, "ARTIST");
    // ID3v1 fills only the parts the named tags left empty. For example, TITLE "Song", no ARTIST
    // and a v1 artist "Band  " gives "Band - Song".
    if (const auto v1 = parseId3v1(tags.id3v1)) {
        if (title.empty()) title = rtrimSpaces(v1->title);
        if (artist.empty()) artist = rtrimSpaces(v1->artist);
    }
    if (!artist.empty() && !title.empty()) return artist + " - " + title;
    // With just one of the two present, it is returned alone, without a separator.
    return title.empty() ? artist : title;
}

std::string artistText(const TagBlocks& tags) {
    std::string artist = readTag(tags, "ARTIST");
    if (artist.empty()) {
        if (const auto v1 = parseId3v1(tags.id3v1)) artist = v1->artist;
    }
    return artist;
}

std::string albumText(const TagBlocks& tags) {
    std::string album = readTag(tags, "ALBUM");
    if (album.empty()) {
        if (const auto v1 = parseId3v1(tags.id3v1)) album = v1->album;
    }
    return album;
}

std::string yearText(const TagBlocks& tags) {
    std::string year = firstTag(tags, {"DATE", "YEAR"});
    if (year.empty()) {
        if (const auto v1 = parseId3v1(tags.id3v1)) year = v1->year;
    }
    return year;
}

std::string trackText(const TagBlocks& tags) {
    std::string track = firstTag(tags, {"TRACKNUMBER", "TRACK"});
    if (track.empty()) {
        // A v1 track of 0 is treated as no track, so the result stays empty.
        if (const auto v1 = parseId3v1(tags.id3v1); v1 && v1->track > 0) track = std::to_string(v1->track);
    }
    return track;
}

// The genre; with only an ID3v1 byte, forWindow also shows the numbers the name list lacks.
std::string genreText(const TagBlocks& tags, bool forWindow) {
    std::string genre = readTag(tags, "GENRE");
    if (!genre.empty()) return genre;
    const auto v1 = parseId3v1(tags.id3v1);
    if (!v1) return {};
    // A byte inside the name list gives the name.
    if (v1->genre < kId3v1GenreNames) return std::string(id3v1GenreName(v1->genre));
    // Only the Tag window shows the bare number, and only for bytes from the end of the name list
    // up to 191. From 192 on, including 255, the result is empty.
    if (forWindow && v1->genre < kFirstUnusedGenre) return std::to_string(v1->genre);
    return {};
}

std::string commentText(const TagBlocks& tags) {
    std::string comment = firstTag(tags, {"COMMENT", "DESCRIPTION"});
    if (comment.empty()) {
        if (const auto v1 = parseId3v1(tags.id3v1)) comment = v1->comment;
    }
    return comment;
}

// The tag channel's bitrate attribute wins. The truncating cast turns 127.9 into 127.
int bitrateOf(const TrackFacts& facts) {
    if (facts.bitrateKbps > 0.0) return static_cast<int>(facts.bitrateKbps);
    return streamBitrate(facts.tags);
}

std::string formatText(const TrackFacts& facts) {
    // formatKnown is false when there was no output stream or its info could not be read.
    if (!facts.formatKnown) return Translate("Cannot get info");
    const char* word = facts.outputChannels == 1   ? "mono"
                       : facts.outputChannels == 2 ? "stereo"
                                                   : "multi-channel";
    const std::string channels = Translate(word);
    // A known bitrate gives the "kbps" form; otherwise the bit-depth form is used.
    if (const int kbps = bitrateOf(facts); kbps > 0) {
        return formatTranslated("%d kbps, %d Hz, %s", kbps, facts.outputRate, channels.c_str());
    }
    // Any bit depth other than 8 or 32 is reported as 16.
    const int bits = facts.outputBits == 8 ? 8 : facts.outputBits == 32 ? 32 : 16;
    return formatTranslated("%d-bit, %d Hz, %s", bits, facts.outputRate, channels.c_str());
}

std::string bitrateWindowText(const TrackFacts& facts) {
    // Kept as a double so that "%.0f" rounds: 127.6 shows "128" here, while the spoken format
    // truncates it to 127.
    const double kbps = facts.bitrateKbps > 0.0 ? facts.bitrateKbps : streamBitrate(facts.tags);
    // Written as a negated comparison, so a NaN also counts as unknown.
    if (!(kbps > 0.0)) return Translate("Unknown bitrate");
    // Uses the tag channel's rate and channels, not the output's, and capitalised words.
    const char* word = facts.tagChannels == 1 ? "Mono" : facts.tagChannels == 2 ? "Stereo" : "Multi-channel";
    return formatTranslated("%.0f kbps, %d Hz, %s", kbps, facts.tagRate, Translate(word).c_str());
}

bool lengthKnown(const TrackFacts& facts) {
    // Both conditions are needed; a positive length without an active processor still counts as
    // unknown.
    return facts.processorActive && facts.lengthSeconds > 0.0;
}

std::string durationText(const TrackFacts& facts) {
    if (!facts.hasOutput) return Translate("Nothing playing");
    if (lengthKnown(facts)) {
        // Truncated to whole seconds. For example, 3725.9 gives 1 hour, 2 minutes and 5 seconds.
        const auto total = static_cast<long long>(facts.lengthSeconds);
        const int hours = static_cast<int>(total / 3600);
        const int minutes = static_cast<int>(total % 3600 / 60);
        const int seconds = static_cast<int>(total % 60);
        if (hours > 0)
            return formatTranslated("Duration: %d hours, %d minutes, %d seconds", hours, minutes, seconds);
        // When the hours are zero they are omitted, and when the minutes are zero as well only
        // seconds remain.
        if (minutes > 0) return formatTranslated("Duration: %d minutes, %d seconds", minutes, seconds);
        return formatTranslated("Duration: %d seconds", seconds);
    }
    // An item with no known length reads "Live stream" when it is a network item.
    return Translate(isNetworkItem(facts.currentItem) ? "Live stream" : "Unknown duration");
}

// "%d:%02d" below an hour, "%d:%02d:%02d" from an hour on, whole seconds.
std::string clockText(double seconds) {
    // Truncates to whole seconds, as durationText() does. For example, 3725.9 gives "1:02:05" and
    // 65 gives "1:05".
    const auto total = static_cast<long long>(seconds);
    char buffer[48];
    if (total >= 3600) {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", total / 3600, total % 3600 / 60,
                      total % 60);
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", total / 60, total % 60);
    }
    return buffer;
}

// The missing key is translated only when the value is empty; a non-empty value is returned as it
// is.
std::string orElse(std::string value, std::string_view missingKey) {
    return value.empty() ? Translate(missingKey) : value;
}

}  // namespace

TrackFacts readTrackFacts(Handle tagSource, Handle outputStream) {
    TrackFacts facts;
    // A zero tagSource falls back to the output stream for tags, bitrate and the tag format.
    const Handle tagChannel = tagSource != 0 ? tagSource : outputStream;
    facts.hasTagChannel = tagChannel != 0;
    facts.hasOutput = outputStream != 0;
    if (tagChannel != 0) {
        facts.tags = readTagBlocks(tagChannel);
        float kbps = 0.0f;
        // bitrateKbps stays 0 when the attribute cannot be read.
        if (channelGetAttribute(tagChannel, Attribute::Bitrate, kbps)) facts.bitrateKbps = kbps;
        ChannelInfo info;
        if (channelGetInfo(tagChannel, info)) {
            facts.tagRate = info.freq;
            facts.tagChannels = info.channels;
        }
    }
    ChannelInfo output;
    // formatKnown is set only when an output stream exists and its info was read.
    if (outputStream != 0 && channelGetInfo(outputStream, output)) {
        facts.formatKnown = true;
        facts.outputRate = output.freq;
        facts.outputChannels = output.channels;
        facts.outputBits = output.bitsPerSample;
    }
    // processorActive, lengthSeconds and currentItem keep their defaults; the caller fills them.
    return facts;
}

std::string announcement(InfoField field, const TrackFacts& facts) {
    // Needs only the playlist item. A URL is spoken whole, and a path is spoken by its file name
    // only.
    if (field == InfoField::FileName) {
        if (facts.currentItem.empty()) return Translate("Nothing playing");
        if (isNetworkItem(facts.currentItem)) return Translate("URL: ") + facts.currentItem;
        return Translate("Filename: ") + fileNameOf(facts.currentItem);
    }
    if (field == InfoField::Duration) return durationText(facts);
    if (!facts.hasTagChannel) return Translate("Nothing playing");

    const TagBlocks& tags = facts.tags;
    // The label is prepended only to a non-empty value; otherwise the translated missing text
    // stands alone.
    auto labelled = [](std::string_view label, const std::string& value, std::string_view missing) {
        return value.empty() ? Translate(missing) : Translate(label) + value;
    };
    switch (field) {
        case InfoField::Title:
            return orElse(titleText(tags), "No title");
        case InfoField::Artist:
            return labelled("Artist: ", artistText(tags), "No artist");
        case InfoField::Album: {
            const std::string album = albumText(tags);
            // A real album wins; otherwise the station name is spoken under a "Station: " label.
            if (!album.empty()) return Translate("Album: ") + album;
            return labelled("Station: ", stationName(tags), "No album");
        }
        case InfoField::Year:
            return labelled("Year: ", yearText(tags), "No year");
        case InfoField::Track:
            return labelled("Track: ", trackText(tags), "No track number");
        case InfoField::Genre:
            return labelled("Genre: ", genreText(tags, false), "No genre");
        case InfoField::Comment:
            return labelled("Comment: ", commentText(tags), "No comment");
        case InfoField::Format:
            return formatText(facts);
        default:
            return {};
    }
}

TagWindowText tagWindowText(InfoField field, const TrackFacts& facts) {
    TagWindowText text;
    for (const auto& entry : kFieldCommands) {
        // The caption comes from the table row whose field matches. Each field has one row, so
        // exactly one assignment happens.
        if (entry.field == field) text.caption = Translate(entry.caption);
    }
    if (field == InfoField::FileName) {
        // Unlike the spoken text, the window shows a URL without the "URL: " prefix.
        text.value = facts.currentItem.empty()          ? Translate("Nothing playing")
                     : isNetworkItem(facts.currentItem) ? facts.currentItem
                                                        : fileNameOf(facts.currentItem);
        return text;
    }
    if (field == InfoField::Duration) {
        // Uses clock form, and makes no live-stream distinction: an unknown length is always
        // "Unknown duration".
        text.value = !facts.hasOutput     ? Translate("Nothing playing")
                     : lengthKnown(facts) ? clockText(facts.lengthSeconds)
                                          : Translate("Unknown duration");
        return text;
    }
    if (!facts.hasTagChannel) {
        text.value = Translate("Nothing playing");
        return text;
    }
    const TagBlocks& tags = facts.tags;
    switch (field) {
        case InfoField::Title:
            text.value = orElse(titleText(tags), "No title");
            break;
        case InfoField::Artist:
            text.value = orElse(artistText(tags), "No artist");
            break;
        case InfoField::Album: {
            std::string album = albumText(tags);
            if (album.empty()) album = stationName(tags);
            text.value = orElse(std::move(album), "No album");
            break;
        }
        case InfoField::Year:
            text.value = orElse(yearText(tags), "No year");
            break;
        case InfoField::Track:
            // Uses a shorter missing text than the spoken "No track number".
            text.value = orElse(trackText(tags), "No track");
            break;
        case InfoField::Genre:
            // Passes true, so the window also shows the numbered genres that have no name.
            text.value = orElse(genreText(tags, true), "No genre");
            break;
        case InfoField::Comment:
            text.value = orElse(commentText(tags), "No comment");
            break;
        case InfoField::Format:
            // Shows the tag channel's bitrate and format, whereas the spoken Format uses the
            // output stream.
            text.value = bitrateWindowText(facts);
            break;
        default:
            break;
    }
    return text;
}

// Unlike titleText(), ID3v1 is read only when TITLE is empty, and then the v1 artist can fill an
// empty ARTIST.
std::string trackChangeText(const TagBlocks& tags, std::string_view item) {
    std::string text = streamTitle(tags);
    if (!text.empty()) return text;
    std::string title = readTag(tags, "TITLE");
    std::string artist = readTag(tags, "ARTIST");
    if (title.empty()) {
        if (const auto v1 = parseId3v1(tags.id3v1)) {
            title = rtrimSpaces(v1->title);
            if (artist.empty()) artist = rtrimSpaces(v1->artist);
        }
    }
    // With no title the artist is never used. The file name is returned, or the item itself when
    // the file name comes out empty.
    if (title.empty()) {
        std::string name = fileNameOf(item);
        return name.empty() ? std::string(item) : name;
    }
    return artist.empty() ? title : artist + " - " + title;
}

std::optional<InfoField> announceCommandField(int commandId) {
    // The alias is checked before the table rows.
    if (commandId == kSpeakTitleAlias) return InfoField::Title;
    for (const auto& entry : kFieldCommands) {
        if (entry.speak == commandId) return entry.field;
    }
    return std::nullopt;
}

// Matches only the window column, so the title alias returns nullopt here.
std::optional<InfoField> tagWindowCommandField(int commandId) {
    for (const auto& entry : kFieldCommands) {
        if (entry.window == commandId) return entry.field;
    }
    return std::nullopt;
}

}  // namespace lirevo::audio

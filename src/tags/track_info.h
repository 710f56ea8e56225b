#pragma once
// What the info keys say about the current item (keys 1-9 and 0) and what the Tag window shows
// (Shift with them), composed from a small record of what the engine knows.
//
// Fixed texts pass through Translate() at the moment of use; tag values, titles and file names are
// spoken as they are.
//
// Threads: the composers are pure and callable anywhere; readTrackFacts() calls the audio layer and
// belongs to the UI thread.

#include <optional>
#include <string>
#include <string_view>

#include "audio/audio_layer.h"
#include "tags/tag_reader.h"

namespace lirevo::audio {

enum class InfoField { Title, Artist, Album, Year, Track, Genre, Comment, Format, Duration, FileName };

// What the engine knows about the current item. readTrackFacts() fills the layer's part; the caller
// adds the transport and playlist part.
struct TrackFacts {
    bool hasTagChannel = false;  // a channel to read tags from (the item is open)
    bool hasOutput = false;      // an output stream exists
    TagBlocks tags;              // of the tag channel

    // The output stream's format; formatKnown false when it could not be read.
    bool formatKnown = false;
    int outputRate = 0;  // Hz
    int outputChannels = 0;
    int outputBits = 0;  // bits per sample as the layer reports them (32: float)

    // The tag channel (the decoding stream as created).
    double bitrateKbps = 0.0;  // its bitrate attribute; 0 or less: none
    int tagRate = 0;           // Hz
    int tagChannels = 0;

    // Transport and playlist.
    bool processorActive = false;  // the tempo processor holds a stream
    double lengthSeconds = 0.0;    // the processor's length; 0 or less: unknown
    std::string currentItem;       // the playlist's current item (path or URL); empty: none
};

// Fills hasTagChannel, hasOutput, the tags, the output format and the tag channel's bitrate, rate and
// channels. tagSource is the decoding stream as created (the engine's tagSource: it keeps answering
// tags after the tempo processor took the stream over); 0 falls back to outputStream. UI thread.
TrackFacts readTrackFacts(Handle tagSource, Handle outputStream);

// The spoken text of an info key.
std::string announcement(InfoField field, const TrackFacts& facts);

// The Tag window for an info field: its caption and the value shown (selected) in its text field.
struct TagWindowText {
    std::string caption;
    std::string value;
};
TagWindowText tagWindowText(InfoField field, const TrackFacts& facts);

// What a new playlist item announces when track changes are spoken: the stream title, else
// "artist - title" from the tags (ID3v1 filling in), else the item's file name.
std::string trackChangeText(const TagBlocks& tags, std::string_view item);

// The field of an info command (260-269 and 214: speak; 270-279: Tag window); nullopt for others.
std::optional<InfoField> announceCommandField(int commandId);
std::optional<InfoField> tagWindowCommandField(int commandId);

}  // namespace lirevo::audio

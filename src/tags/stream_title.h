#pragma once
// The song title of an internet radio stream and the station's own headers, read from the blocks
// the audio layer keeps for a URL stream (ICY and HTTP headers, the in-stream metadata).
//
// Everything here is remote text: each value that leaves this file has been cleaned by
// cleanRemoteText(), so it can go to the window title, to speech and to the song history as it is.
//
// Threads: any (pure functions over copies of the blocks), except streamBitrate(Handle), which reads
// the audio layer and belongs to the UI thread.

#include <string>
#include <string_view>

#include "tags/tag_reader.h"

namespace lirevo::audio {

// Remote text made safe to show and speak: well-formed UTF-8 is kept, anything else is read as
// Windows-1252 (what most stations send when they do not send UTF-8); C0 and C1 controls, DEL and
// the bidirectional embedding, override and isolate marks are removed (tabs and line breaks become
// blanks); at most kMaxTagTextBytes.
std::string cleanRemoteText(std::string_view text);

// The StreamTitle value of an in-stream metadata block ("StreamTitle='...';" or StreamTitle="..."),
// cleaned; empty when there is none.
std::string streamTitleValue(std::string_view meta);

struct StreamTitleParts {
    std::string artist;
    std::string title;
};

// Artist and title of a StreamTitle value: ` - text="Song"`, then title="..." and artist="...", then
// the first " - "; a value without any of them is all title.
StreamTitleParts splitStreamTitle(std::string_view text);

// The current song: "artist - title", or the title alone, or the StreamTitle value as it came when
// the split finds no title. Empty when the stream sends no title.
std::string streamTitle(const TagBlocks& blocks);

// The "icy-name" header (ICY headers first, then HTTP headers), cleaned; empty when absent.
std::string stationName(const TagBlocks& blocks);

// The "icy-br" header in kbps (its leading number, so "128,128" reads 128); 0 when absent or not a
// positive number.
int streamBitrate(const TagBlocks& blocks);
// The same read from the channel's header blocks alone (cheap enough for a status refresh).
int streamBitrate(Handle channel);

}  // namespace lirevo::audio

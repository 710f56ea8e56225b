#pragma once
// Descriptive tags of the current item: which block answers a key (readTag), and our own parsers for
// the raw ID3v1 and ID3v2 blocks of local files (FFmpeg normalises ID3 keys and genres, so we read the
// bytes ourselves).
//
// Everything here except readTagBlocks() is pure: it works on copies of the blocks, so it is tested
// on crafted byte buffers. The parsers treat every block as hostile: reads are bounded by the bytes
// really present (never by a size a header claims), terminators are searched inside their frame
// only, and decoded texts are capped.
//
// Threads: any; readTagBlocks() calls the audio layer and belongs to the UI thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_layer.h"

namespace lirevo::audio {

// The tag blocks of one channel, as channelGetTags() gives them.
struct TagBlocks {
    std::string id3v1;                  // the raw 128-byte block, or empty
    std::string id3v2;                  // the raw ID3v2 block, 10-byte header included, or empty
    std::vector<std::string> ogg;       // "KEY=value" (Vorbis comments)
    std::vector<std::string> ape;       // "KEY=value"
    std::vector<std::string> mp4;       // "KEY=value"
    std::vector<std::string> wma;       // "KEY=value"
    std::vector<std::string> riffInfo;  // "KEY=value"
    std::vector<std::string> http;      // "Name: value"
    std::vector<std::string> icy;       // "icy-name: value"
    std::string meta;                   // in-stream metadata, "StreamTitle='...';..."
    std::vector<std::string> chapters;  // FFmpeg's chapters, "start<TAB>end<TAB>title"
};

// Every block of channel; all empty when the handle is 0 or no longer valid. UI thread.
TagBlocks readTagBlocks(Handle channel);

// Longest decoded tag text kept, in bytes (cut on a character boundary). A comment frame of several
// megabytes is not something to speak or show.
inline constexpr std::size_t kMaxTagTextBytes = 64 * 1024;

// The value of key ("TITLE", "ARTIST", "ALBUM", "YEAR", "DATE", "TRACK", "TRACKNUMBER", "GENRE",
// "COMMENT", "DESCRIPTION"; compared ignoring case) from the first block that has a non-empty one:
// Vorbis, APE, MP4, WMA, RIFF INFO, then ID3v2, then the ICY headers with the stream title, then the
// HTTP headers. UTF-8; empty when absent.
std::string readTag(const TagBlocks& blocks, std::string_view key);

// The value of the first "KEY=value" entry whose key equals key ignoring case; empty when none.
std::string keyValueLookup(const std::vector<std::string>& block, std::string_view key);

// The value of the first "Name: value" header whose name equals name ignoring case (spaces after the
// colon skipped, ended at CR or LF). Raw: remote callers clean it (cleanRemoteText).
std::string headerLookup(const std::vector<std::string>& block, std::string_view name);

// ---- ID3v1 ------------------------------------------------------------------------------------------

struct Id3v1Tag {
    // Each field ends at its first NUL or after its full width; Latin-1 decoded to UTF-8. Trailing
    // blanks are kept (the title announcement drops them from title and artist).
    std::string title, artist, album, year, comment;
    int track = 0;    // ID3v1.1 track number; 0 when the tag has none
    int genre = 255;  // the raw genre byte
};

// nullopt unless block is 128 bytes starting with "TAG".
std::optional<Id3v1Tag> parseId3v1(std::string_view block);

inline constexpr int kId3v1GenreNames = 80;

// The standard ID3v1 genre name of index 0..79 ("Blues" .. "Hard Rock"); empty for any other index.
std::string_view id3v1GenreName(int index);

// ---- ID3v2 ------------------------------------------------------------------------------------------

struct Id3v2Frame {
    std::string id;    // four characters; ID3v2.2 identifiers are mapped to their 2.3 names where
                       // the player reads them (TT2 -> TIT2, COM -> COMM, ...), else kept as three
    std::string data;  // the frame body, unsynchronisation undone and the data-length field skipped
};

struct Id3v2Tag {
    int version = 0;                 // 2, 3 or 4
    std::vector<Id3v2Frame> frames;  // in file order
};

// Frames of a raw ID3v2 block (header included). nullopt when it does not start with a valid
// ID3v2.2-2.4 header. The walk stops at an identifier starting with a zero byte, at a frame of size 0
// and at a frame reaching past the tag or past the bytes present; compressed and encrypted frames are
// left out.
std::optional<Id3v2Tag> parseId3v2(std::string_view block);

// The frames of a run of frame bytes of the given version (the body of a CHAP frame); same rules.
std::vector<Id3v2Frame> parseId3v2Frames(std::string_view bytes, int version);

// An ID3v2 text in its encoding (0 ISO-8859-1, 1 UTF-16 with an optional byte-order mark, little-endian
// without one, 2 UTF-16 big-endian, 3 UTF-8) up to its first NUL, as well-formed UTF-8 of at most
// kMaxTagTextBytes. Unknown encodings give empty.
std::string decodeId3Text(int encoding, std::string_view bytes);

// The text of a text frame body (encoding byte, then the text), or of a COMM body (encoding, language,
// short description, text).
std::string id3v2TextFrame(std::string_view body);
std::string id3v2CommentFrame(std::string_view body);

// The text of the first frame with that identifier (COMM decoded as a comment), empty when absent.
std::string id3v2Text(const Id3v2Tag& tag, std::string_view frameId);

// A TCON value with its genre references resolved: "(17)" and "17" give "Rock", "(17)Rock & Roll"
// gives its refinement, "(RX)" "Remix", "(CR)" "Cover"; numbers without a name stay numbers.
std::string resolveId3Genre(std::string_view tcon);

}  // namespace lirevo::audio

// ID3v1 and ID3v2 tags as they come out of a local file: the input is the raw ID3v2 block (header
// included); its last 128 bytes are also read as an ID3v1 block. Frames are decoded as the player
// decodes them (text, comment, genre, CHAP chapters), readTag is asked every key it answers and the
// track change is announced from them.

#include "common/text.h"
#include "fuzz_check.h"
#include "tags/chapters.h"
#include "tags/tag_reader.h"
#include "tags/track_info.h"

using namespace lirevo;
using namespace lirevo::audio;
using lirevo::fuzz::fuzzCheck;

namespace {

void checkTagText(const std::string& text) {
    fuzzCheck(isValidUtf8(text), "tag text is well-formed UTF-8");
    fuzzCheck(text.size() <= kMaxTagTextBytes, "tag text is at most kMaxTagTextBytes");
}

constexpr std::string_view kKeys[] = {"TITLE", "ARTIST", "ALBUM",       "YEAR",    "DATE",
                                      "TRACK", "GENRE",  "TRACKNUMBER", "COMMENT", "DESCRIPTION"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);

    if (size >= 128) {
        if (const auto v1 = parseId3v1(bytes.substr(size - 128))) {
            for (const std::string* field : {&v1->title, &v1->artist, &v1->album, &v1->year, &v1->comment}) {
                fuzzCheck(isValidUtf8(*field), "ID3v1 field is well-formed UTF-8");
            }
            (void)id3v1GenreName(v1->genre);
        }
    }

    if (const auto tag = parseId3v2(bytes)) {
        for (const Id3v2Frame& frame : tag->frames) {
            checkTagText(id3v2TextFrame(frame.data));
            checkTagText(id3v2CommentFrame(frame.data));
            if (frame.id == "TCON") (void)resolveId3Genre(id3v2TextFrame(frame.data));
        }
        (void)id3v2Text(*tag, "COMM");
    }
    if (!bytes.empty()) checkTagText(decodeId3Text(bytes[0] & 3, bytes.substr(1)));
    (void)resolveId3Genre(bytes.substr(0, 256));

    TagBlocks blocks;
    blocks.id3v2 = std::string(bytes);
    if (size >= 128) blocks.id3v1 = std::string(bytes.substr(size - 128));
    for (const std::string_view key : kKeys) (void)readTag(blocks, key);
    fuzzCheck(isValidUtf8(trackChangeText(blocks, "/music/a.mp3")), "a track change is well-formed UTF-8");

    const ChapterList chapters = chaptersFromTags(blocks);
    fuzzCheck(chapters.size() <= kMaxChapters, "at most kMaxChapters chapters");
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        fuzzCheck(!chapters[i].title.empty() && isValidUtf8(chapters[i].title),
                  "a chapter title is non-empty, well-formed UTF-8");
        fuzzCheck(i == 0 || chapters[i - 1].start <= chapters[i].start, "chapters are sorted by start");
    }
    return 0;
}

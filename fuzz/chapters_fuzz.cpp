// Vorbis comments and FFmpeg's chapter lines: one entry per input line; a line starting with '>' is a
// chapter line ("start<TAB>end<TAB>title[<TAB>number]"), any other a comment ("CHAPTER001=00:01:00.000",
// "CHAPTER001NAME=Intro", "TITLE=..."). The list is built as for an Ogg file and as for an item with
// an ID3v2 block, and the chapter keys are pressed at positions around every chapter.

#include <cmath>

#include "common/text.h"
#include "fuzz_check.h"
#include "tags/chapters.h"
#include "tags/tag_reader.h"

using namespace lirevo;
using namespace lirevo::audio;
using lirevo::fuzz::fuzzCheck;

namespace {

void checkList(const ChapterList& chapters, bool sorted) {
    fuzzCheck(chapters.size() <= kMaxChapters, "at most kMaxChapters chapters");
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        fuzzCheck(std::isfinite(chapters[i].start) && chapters[i].start >= 0.0,
                  "a chapter starts at a finite time, not before 0");
        fuzzCheck(!chapters[i].title.empty() && isValidUtf8(chapters[i].title),
                  "a chapter title is non-empty, well-formed UTF-8");
        if (sorted) fuzzCheck(i == 0 || chapters[i - 1].start <= chapters[i].start, "sorted by start");
    }
}

void pressChapterKeys(const ChapterList& chapters) {
    // Every chapter start and a little around it; a long list gets its first few only (the keys are
    // linear per press, and the fuzzer's time is better spent on the parser).
    const std::size_t n = std::min<std::size_t>(chapters.size(), 8);
    std::vector<double> positions = {0.0, -1.0, 1e12};
    for (std::size_t i = 0; i < n; ++i) {
        for (const double d : {-3.5, -0.5, 0.0, 0.25, 0.5, 3.0, 3.5})
            positions.push_back(chapters[i].start + d);
    }
    for (const double position : positions) {
        if (const auto next = nextChapter(chapters, position)) {
            fuzzCheck(next->seekTo > position, "next chapter moves forward");
        }
        if (const auto previous = previousChapter(chapters, position)) {
            fuzzCheck(previous->seekTo <= std::max(position, 0.0), "previous chapter never moves forward");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    TagBlocks blocks;
    for (const std::string_view line : fuzz::splitLines(bytes)) {
        if (line.starts_with('>')) {
            blocks.chapters.emplace_back(line.substr(1));
        } else {
            blocks.ogg.emplace_back(line);
        }
    }

    (void)parseVorbisChapterTime(bytes);
    checkList(vorbisChapters(blocks.ogg, blocks.chapters), false);
    checkList(containerChapters(blocks.chapters), false);

    const ChapterList asOgg = chaptersFromTags(blocks);
    checkList(asOgg, true);
    pressChapterKeys(asOgg);

    blocks.id3v2 = "ID3";  // not a valid tag: the container's chapter lines are taken as they are
    const ChapterList asMp3 = chaptersFromTags(blocks);
    checkList(asMp3, true);
    pressChapterKeys(asMp3);

    for (const std::string_view key : {"TITLE", "ARTIST", "CHAPTER001", "DESCRIPTION"}) {
        fuzzCheck(isValidUtf8(readTag(blocks, key)), "a tag value is well-formed UTF-8");
    }
    return 0;
}

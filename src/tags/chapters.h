#pragma once
// Chapters of the current item and moving between them.
//
// A chapter list comes from the item's tags (Vorbis CHAPTERnnn comments, ID3v2 CHAP frames, or the
// chapters of an MP4 or Matroska container), or from a list a caller provides for the next open (a
// podcast episode's chapter file). The chapter seek unit moves with nextChapter/previousChapter:
// pure functions over a list and a position that say where to seek and what to speak.
//
// Threads: the functions are pure and callable anywhere; ChapterSet belongs to the UI thread (the
// download-complete reload must be posted there first).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_layer.h"
#include "tags/tag_reader.h"

namespace lirevo::audio {

struct Chapter {
    double start = 0.0;  // seconds from the beginning of the item
    std::string title;   // UTF-8; never empty in a list built here ("Chapter 3" when the tag has none)
};
using ChapterList = std::vector<Chapter>;

// More chapters than this in one item are dropped: a list is spoken one by one, and a crafted tag
// must not make us build millions of entries.
inline constexpr std::size_t kMaxChapters = 10000;

// A Vorbis chapter time: "h:m:s.sss", "m:s.sss" or "s.sss" seconds; 0 when it is none of them.
double parseVorbisChapterTime(std::string_view text);

// Chapters from Vorbis comments. FFmpeg turns CHAPTERnnn comments whose time reads "hh:mm:ss.mmm"
// into chapters and drops them from the comments, so both are read: its chapter lines
// ("start<TAB>end<TAB>title", numbered by their order, or by a fourth field when there is one) and
// any CHAPTERn= / CHAPTERnNAME= comments it left in place (numbered as written; they win). In
// increasing number, a chapter is kept when its time is above 0 or its number is 1. Unsorted.
ChapterList vorbisChapters(const std::vector<std::string>& comments,
                           const std::vector<std::string>& ffmpegChapters);

// Chapters from the CHAP frames of a raw ID3v2 block, titled by their TIT2 sub-frame. Unsorted.
ChapterList id3v2Chapters(std::string_view id3v2Block);

// FFmpeg's chapter lines as they are, numbered by their order for the default titles. Unsorted.
ChapterList containerChapters(const std::vector<std::string>& ffmpegChapters);

// Puts a list in the order the chapter keys walk it: by start time (stable), the first of chapters
// starting within the same millisecond kept alone, chapters without a finite start dropped. With two
// chapters at one time, "previous" would seek to where it already is and never get past them.
void sortChapters(ChapterList& list);

// The list an item's tags give, through sortChapters:
// 1. Vorbis chapters; FFmpeg's chapter lines count among them unless the item has an ID3v2 block
//    (FFmpeg also reads CHAP frames, and MP4 and Matroska chapters get the same rules);
// 2. else our own reading of the ID3v2 CHAP frames;
// 3. else, with an ID3v2 block, FFmpeg's chapter lines as they are.
ChapterList chaptersFromTags(const TagBlocks& blocks);

// What a chapter key does: where to seek (seconds) and what to speak (empty: nothing).
struct ChapterMove {
    double seekTo = 0.0;
    std::string speech;
};

// "Chapter 3: Title" (translated "Chapter "; the title as it is).
std::string chapterAnnouncement(const ChapterList& chapters, std::size_t index);

// The first chapter starting more than half a second after position; nullopt when there is none.
std::optional<ChapterMove> nextChapter(const ChapterList& chapters, double position);

// Back to the start of the current chapter when more than 3 seconds into it, else to the previous
// chapter; within 3 seconds of the first chapter, to 0 with "Beginning"; before the first chapter,
// to 0 silently. nullopt when the list is empty.
std::optional<ChapterMove> previousChapter(const ChapterList& chapters, double position);

// The chapter list of the current open.
//
// A provided list belongs to the one open that follows setProvidedChapters(): every open, successful
// or not, calls beginOpen(), which clears the list and takes the provided one aside for that open
// only; load() after a successful open applies it, or reads the tags. So a failed open or a radio
// stream never keeps the chapters of an item played before.
//
// Thread: UI thread.
class ChapterSet {
  public:
    // A list for the next open (a podcast episode's chapter file); an empty list provides nothing.
    void setProvidedChapters(ChapterList list);

    // At the start of every open attempt (file, URL, video), before anything can fail.
    void beginOpen();

    // After a successful open: the provided list of this open when there is one, else the tags of
    // the tag channel (0: none).
    void load(const TagBlocks& blocks);
    void load(Handle tagSource);

    // A stream that was not complete at open time has finished downloading: read the tags again when
    // the list is still empty.
    void reloadIfEmpty(Handle tagSource);

    void clear();

    const ChapterList& chapters() const { return m_chapters; }
    bool empty() const { return m_chapters.empty(); }

  private:
    ChapterList m_chapters;
    ChapterList m_pending;      // given for the next open
    ChapterList m_forThisOpen;  // taken by beginOpen(), applied by load()
};

}  // namespace lirevo::audio

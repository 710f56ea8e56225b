/*
 * Builds a sorted chapter list for an audio item from its tag blocks and steps through it. Without
 * an ID3v2 block, Vorbis CHAPTERnnn comments and tab-separated ffmpeg chapter lines merge by
 * chapter number; with one, the comments alone are tried, then CHAP frames, then the ffmpeg lines.
 * sortChapters drops non-finite starts, orders by start and merges near-equal starts, and
 * nextChapter and previousChapter rely on that order. ChapterSet holds provided chapters as
 * pending until beginOpen claims them, and load then prefers them over tags.
 */
#include "tags/chapters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>

#include "common/text.h"
#include "settings/localization.h"

namespace lirevo::audio {

namespace {

constexpr double kNextChapterSlack = 0.5;     // seconds: "next" skips a chapter that has just begun
constexpr double kRestartChapterAfter = 3.0;  // seconds into a chapter before "previous" restarts it
constexpr std::uint64_t kMaxChapterNumber = 1'000'000'000;

std::string defaultTitle(std::uint64_t number) {
    return "Chapter " + std::to_string(number);
}

std::string_view skipBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// A leading decimal integer as %d reads one (blanks, an optional sign, digits).
std::optional<long long> leadingInt(std::string_view& s) {
    s = skipBlanks(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc()) return std::nullopt;
    s.remove_prefix(static_cast<std::size_t>(ptr - s.data()));
    return v;
}

// A leading number as %lf reads one, finite only.
std::optional<double> leadingDouble(std::string_view s) {
    s = skipBlanks(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Text such as inf or nan parses but is refused, so callers fall back to 0.
    if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::uint64_t> chapterNumber(std::string_view digits) {
    std::uint64_t n = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The whole view must be digits: empty text, any other character, 0 or more than
    // kMaxChapterNumber gives no number.
    if (ec != std::errc() || ptr != digits.data() + digits.size() || n == 0 || n > kMaxChapterNumber) {
        return std::nullopt;
    }
    return n;
}

struct VorbisEntry {
    double time = 0.0;
    std::string title;
};

struct FfmpegLine {
    double start = 0.0;
    std::string title;
    std::optional<std::uint64_t> number;
};

// Splits each line at tabs: field 0 is the start in seconds, field 2 the title and field 3 an
// explicit chapter number; field 1 is not read. Lines past kMaxChapters are dropped.
std::vector<FfmpegLine> ffmpegLines(const std::vector<std::string>& lines) {
    std::vector<FfmpegLine> out;
    for (const std::string& line : lines) {
        if (out.size() >= kMaxChapters) break;
        std::vector<std::string_view> fields;
        std::string_view rest = line;
        for (;;) {
            const std::size_t tab = rest.find('\t');
            // For the last field find gives npos and substr takes the rest, so fields always has
            // an entry and fields[0] exists.
            fields.push_back(rest.substr(0, tab));
            if (tab == std::string_view::npos) break;
            rest.remove_prefix(tab + 1);
        }
        FfmpegLine entry;
        // An unreadable start becomes 0 and a negative one is raised to 0.
        entry.start = std::max(0.0, leadingDouble(fields[0]).value_or(0.0));
        if (fields.size() > 2) entry.title = truncateUtf8(sanitizeUtf8(fields[2]), kMaxTagTextBytes / 4);
        if (fields.size() > 3) entry.number = chapterNumber(fields[3]);
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace

// Accepts h:m:s, m:s or plain seconds: 1:02:05.5 gives 3600 + 120 + 5.5 = 3725.5; in 2:30 no colon
// follows the 30, so it is minutes and seconds, 150. A number and colon with nothing readable
// after give 0.
double parseVorbisChapterTime(std::string_view text) {
    std::string_view s = text;
    if (const auto first = leadingInt(s); first && !s.empty() && s.front() == ':') {
        s.remove_prefix(1);
        std::string_view afterMinutes = s;
        if (const auto second = leadingInt(afterMinutes);
            second && !afterMinutes.empty() && afterMinutes.front() == ':') {
            afterMinutes.remove_prefix(1);
            if (const auto seconds = leadingDouble(afterMinutes)) {
                return static_cast<double>(*first) * 3600.0 + static_cast<double>(*second) * 60.0 + *seconds;
            }
        }
        if (const auto seconds = leadingDouble(s)) return static_cast<double>(*first) * 60.0 + *seconds;
        return 0.0;
    }
    return leadingDouble(text).value_or(0.0);
}

ChapterList vorbisChapters(const std::vector<std::string>& comments,
                           const std::vector<std::string>& ffmpegChapters) {
    // Keyed by the number written in the file: a map, so CHAPTER999999999 costs one entry.
    std::map<std::uint64_t, VorbisEntry> byNumber;
    // Once kMaxChapters numbers exist a new number gets null and is ignored, while numbers already
    // present can still be filled in.
    auto entryFor = [&byNumber](std::uint64_t n) -> VorbisEntry* {
        if (byNumber.size() >= kMaxChapters && byNumber.find(n) == byNumber.end()) return nullptr;
        return &byNumber[n];
    };

    const std::vector<FfmpegLine> lines = ffmpegLines(ffmpegChapters);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A line without its own number takes its 1-based position; a later line with the same
        // number overwrites the earlier one.
        if (VorbisEntry* e = entryFor(lines[i].number.value_or(i + 1))) {
            e->time = lines[i].start;
            e->title = lines[i].title;
        }
    }

    constexpr std::string_view kPrefix = "CHAPTER";
    // Comments come after the ffmpeg lines, so CHAPTER001=00:01:30.000 or CHAPTER001NAME=Intro
    // override a line numbered 1.
    for (const std::string& comment : comments) {
        const std::string_view c = comment;
        if (c.size() <= kPrefix.size() || !startsWithIgnoreAsciiCase(c, kPrefix)) continue;
        std::size_t digitsEnd = kPrefix.size();
        while (digitsEnd < c.size() && c[digitsEnd] >= '0' && c[digitsEnd] <= '9') ++digitsEnd;
        const auto n = chapterNumber(c.substr(kPrefix.size(), digitsEnd - kPrefix.size()));
        if (!n) continue;
        const std::string_view rest = c.substr(digitsEnd);
        if (!rest.empty() && rest.front() == '=') {
            if (VorbisEntry* e = entryFor(*n)) e->time = parseVorbisChapterTime(rest.substr(1));
        } else if (startsWithIgnoreAsciiCase(rest, "NAME=")) {
            if (VorbisEntry* e = entryFor(*n)) {
                e->title = truncateUtf8(sanitizeUtf8(rest.substr(5)), kMaxTagTextBytes / 4);
            }
        }
    }

    ChapterList out;
    for (const auto& [n, e] : byNumber) {
        // The map yields numbers in ascending order. A chapter with no positive time is dropped
        // unless it is number 1, which may start at 0, so a chapter named but never timed
        // vanishes.
        if (!(e.time > 0.0) && n != 1) continue;
        out.push_back({std::max(0.0, e.time), e.title.empty() ? defaultTitle(n) : e.title});
    }
    return out;
}

ChapterList id3v2Chapters(std::string_view id3v2Block) {
    ChapterList out;
    const auto tag = parseId3v2(id3v2Block);
    if (!tag || tag->version < 3) return out;  // CHAP frames exist from ID3v2.3 on
    for (const Id3v2Frame& frame : tag->frames) {
        if (frame.id != "CHAP") continue;
        if (out.size() >= kMaxChapters) break;
        const std::string_view body = frame.data;
        const std::size_t idEnd = body.find('\0');
        // After the NUL-ended element id come four 32-bit big-endian values, 16 bytes; only the
        // first, the start in milliseconds, is read, and a shorter body is skipped.
        if (idEnd == std::string_view::npos || body.size() - idEnd - 1 < 16) continue;
        const std::size_t times = idEnd + 1;
        std::uint32_t startMs = 0;
        for (std::size_t i = 0; i < 4; ++i)
            startMs = (startMs << 8) | static_cast<std::uint8_t>(body[times + i]);
        std::string title;
        for (const Id3v2Frame& sub : parseId3v2Frames(body.substr(times + 16), tag->version)) {
            if (sub.id == "TIT2") {
                title = id3v2TextFrame(sub.data);
                break;
            }
        }
        // Untitled chapters are numbered by their place in the list so far.
        if (title.empty()) title = defaultTitle(out.size() + 1);
        out.push_back({startMs / 1000.0, std::move(title)});
    }
    return out;
}

ChapterList containerChapters(const std::vector<std::string>& ffmpegChapters) {
    ChapterList out;
    for (const FfmpegLine& line : ffmpegLines(ffmpegChapters)) {
        out.push_back({line.start, line.title.empty() ? defaultTitle(out.size() + 1) : line.title});
    }
    return out;
}

ChapterList chaptersFromTags(const TagBlocks& blocks) {
    static const std::vector<std::string> kNone;
    const bool hasId3v2 = !blocks.id3v2.empty();
    ChapterList list = vorbisChapters(blocks.ogg, hasId3v2 ? kNone : blocks.chapters);
    if (list.empty() && hasId3v2) list = id3v2Chapters(blocks.id3v2);
    if (list.empty() && hasId3v2) list = containerChapters(blocks.chapters);
    sortChapters(list);
    return list;
}

void sortChapters(ChapterList& list) {
    std::erase_if(list, [](const Chapter& c) { return !std::isfinite(c.start); });
    std::stable_sort(list.begin(), list.end(),
                     [](const Chapter& a, const Chapter& b) { return a.start < b.start; });
    constexpr double kSameStart = 0.001;  // seconds: CHAP frames count in milliseconds
    // Compacts in place: a start less than a millisecond after the last kept one is dropped, and
    // the stable sort keeps the earlier input entry. Starts 10.0, 10.0004 and 10.002 keep 10.0 and
    // 10.002.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (kept > 0 && list[i].start - list[kept - 1].start < kSameStart) continue;
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
    }
    list.resize(kept);
}

std::string chapterAnnouncement(const ChapterList& chapters, std::size_t index) {
    // The number is index + 1 even past the end of the list; a title is added only when there is
    // one.
    std::string text = Translate("Chapter ") + std::to_string(index + 1);
    if (index < chapters.size() && !chapters[index].title.empty())
        text += ": " + speakable(chapters[index].title);
    return text;
}

std::optional<ChapterMove> nextChapter(const ChapterList& chapters, double position) {
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        // At 60.2 a chapter starting at 60.5 is within the slack and passed over; one at 60.8 is
        // chosen.
        if (chapters[i].start > position + kNextChapterSlack) {
            return ChapterMove{chapters[i].start, chapterAnnouncement(chapters, i)};
        }
    }
    return std::nullopt;
}

std::optional<ChapterMove> previousChapter(const ChapterList& chapters, double position) {
    if (chapters.empty()) return std::nullopt;
    std::size_t count = 0;  // chapters starting at or before position
    while (count < chapters.size() && chapters[count].start <= position) ++count;
    // Before the first chapter: go to 0 with no announcement.
    if (count == 0) return ChapterMove{0.0, {}};
    const std::size_t i = count - 1;
    // E.g. 4 s past a start at 100 restarts that chapter at 100; 2 s past goes to the chapter
    // before, or to 0 with Beginning for the first.
    if (position - chapters[i].start > kRestartChapterAfter) {
        return ChapterMove{chapters[i].start, chapterAnnouncement(chapters, i)};
    }
    if (i > 0) return ChapterMove{chapters[i - 1].start, chapterAnnouncement(chapters, i - 1)};
    return ChapterMove{0.0, Translate("Beginning")};
}

void ChapterSet::setProvidedChapters(ChapterList list) {
    if (list.size() > kMaxChapters) list.resize(kMaxChapters);
    sortChapters(list);
    // Held as pending until beginOpen, so the current item's chapters stay as they are.
    m_pending = std::move(list);
}

void ChapterSet::beginOpen() {
    m_chapters.clear();
    // The pending list serves this open only; it is cleared after the move because a moved-from
    // vector is not guaranteed empty.
    m_forThisOpen = std::move(m_pending);
    m_pending.clear();
}

void ChapterSet::load(const TagBlocks& blocks) {
    if (!m_forThisOpen.empty()) {
        m_chapters = std::move(m_forThisOpen);
        m_forThisOpen.clear();
        return;
    }
    m_chapters = chaptersFromTags(blocks);
}

void ChapterSet::load(Handle tagSource) {
    // Handle 0 means no tag source: with nothing provided the list is just emptied, otherwise the
    // provided list is taken through load with empty blocks.
    if (tagSource == 0 && m_forThisOpen.empty()) {
        m_chapters.clear();
        return;
    }
    load(tagSource == 0 ? TagBlocks{} : readTagBlocks(tagSource));
}

void ChapterSet::reloadIfEmpty(Handle tagSource) {
    // Reads tags only when nothing is loaded, so provided or earlier chapters are kept.
    if (m_chapters.empty() && tagSource != 0) m_chapters = chaptersFromTags(readTagBlocks(tagSource));
}

void ChapterSet::clear() {
    m_chapters.clear();
    m_pending.clear();
    m_forThisOpen.clear();
}

}  // namespace lirevo::audio

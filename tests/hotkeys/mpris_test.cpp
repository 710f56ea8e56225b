#include "hotkeys/mpris.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace lirevo::mpris {
namespace {

// OpenUri takes what a desktop hands over; only local files and web addresses may become items.
TEST(Mpris, OnlyFileAndWebUrisBecomeItems) {
    const struct {
        const char* uri;
        std::optional<std::string> item;
    } cases[] = {
        {"file:///music/a%20b%C3%A9.mp3", "/music/a b\xC3\xA9.mp3"},
        {"file://localhost/music/x.ogg", "/music/x.ogg"},
        {"file:///music/x.ogg?ignored#too", "/music/x.ogg"},
        {"https://example.org/live?x=1&y=2", "https://example.org/live?x=1&y=2"},
        {"http://127.0.0.1:8000/s", "http://127.0.0.1:8000/s"},
        {"file://otherhost/share/x.mp3", std::nullopt},  // a file on another host
        {"file:relative.mp3", std::nullopt},
        {"file:///a%00b.mp3", std::nullopt},  // a NUL would cut the path short
        {"file:///a%zzb.mp3", std::nullopt},
        {"file:///a%4", std::nullopt},
        {"ftp://example.org/a.mp3", std::nullopt},
        {"smb://host/a.mp3", std::nullopt},
        {"HTTP://example.org/", std::nullopt},  // as the player's own test: exact lower-case schemes
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(itemForUri(c.uri), c.item);
    }
    // A path read back from its URI is the path, whatever bytes it holds.
    const std::string odd = "/m\xC3\xBCsic/100% #1?.mp3";
    EXPECT_EQ(itemForUri(uriForItem(odd)), odd);
    EXPECT_EQ(uriForItem("https://example.org/a b"), "https://example.org/a b");
}

TEST(Mpris, ASeekStaysInTheTrackOrMovesOn) {
    constexpr std::int64_t s = 1'000'000;
    const struct {
        std::int64_t position, offset, length;
        std::optional<std::int64_t> target;
    } cases[] = {
        {10 * s, 5 * s, 60 * s, 15 * s},
        {10 * s, -30 * s, 60 * s, 0},            // before the start: the start
        {10 * s, 60 * s, 60 * s, std::nullopt},  // past the end: the next track
        {10 * s, 50 * s, 60 * s, 60 * s},        // the very end is still in the track
        {10 * s, 500 * s, 0, 510 * s},           // a station has no end to pass
        {INT64_MAX - 1, INT64_MAX, 0, INT64_MAX},
        {5 * s, INT64_MIN, 60 * s, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " + " + std::to_string(c.offset));
        EXPECT_EQ(seekTarget(c.position, c.offset, c.length), c.target);
    }
}

TEST(Mpris, TrackPathsAreObjectPaths) {
    EXPECT_EQ(trackObjectPath(0), "/org/lirevo/track/0");
    EXPECT_EQ(trackObjectPath(41), "/org/lirevo/track/41");
    EXPECT_EQ(trackObjectPath(-1), kNoTrack);
}

}  // namespace
}  // namespace lirevo::mpris

/*
 * Tests for Playlist, which holds the list of items and drives a PlaylistHost to open, stop, seek
 * and speak. They cover Next, Previous and MoveBy under the repeat and shuffle settings, and
 * skipping runs of unplayable items up to ten. They also cover loading the next item paused at the
 * end of a stream, saving resume positions, track-change announcements, recent files, and saving
 * and restoring state in an IniFile. FakeHost stands in for the engine: it plays anything not
 * marked broken and logs every call, and each test checks those logs. Fixture builds a list,
 * optionally plays one item, then clears the log, so each test sees only the calls it caused
 * itself.
 */
#include "playlist/playlist.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "settings/app_settings.h"
#include "settings/ini_file.h"

namespace lirevo {
namespace {

using Start = PlaylistHost::Start;

// Plays whatever is not listed as broken; records what the playlist asked for.
class FakeHost : public PlaylistHost {
  public:
    // Every attempt is logged before the broken check, so opens counts failed attempts too. onOpen
    // runs in the middle of an open, letting a test call back into the playlist while a track
    // change is in progress. A successful open starts at 0 seconds.
    bool openItem(const std::string& item, Start start) override {
        opens.push_back(item);
        starts.push_back(start);
        if (onOpen) onOpen();
        if (broken.contains(item)) return false;
        loaded = true;
        playing = item;
        pos = 0.0;
        return true;
    }
    void stopPlayback() override { ++stops; }
    bool streamLoaded() const override { return loaded; }
    bool isLiveStream() const override { return live; }
    // Empty when nothing is loaded, so the playlist cannot match a stale path against its current
    // item.
    std::string playingPath() const override { return loaded ? playing : std::string(); }
    double position() const override { return pos; }
    void seekTo(double seconds) override { seeks.push_back(seconds); }
    void saveResumePosition(const std::string& path) override { resumeSaves.push_back(path); }
    void speak(const std::string& text) override { spoken.push_back(text); }
    std::string streamTitle() const override { return liveTitle; }
    Tags tags() const override { return trackTags; }
    void saveSettings() override { ++settingsSaves; }

    // Clears only the call logs and stop count. Playback state and settingsSaves stay as they are,
    // so setup that played an item still leaves that item loaded.
    void clearLog() {
        opens.clear();
        starts.clear();
        seeks.clear();
        resumeSaves.clear();
        spoken.clear();
        stops = 0;
    }

    std::set<std::string> broken;
    std::function<void()> onOpen;
    bool loaded = false;
    bool live = false;
    std::string playing;
    double pos = 0.0;
    std::string liveTitle;
    Tags trackTags;

    std::vector<std::string> opens;
    std::vector<Start> starts;
    std::vector<double> seeks;
    std::vector<std::string> resumeSaves;
    std::vector<std::string> spoken;
    int stops = 0;
    int settingsSaves = 0;
};

// Items are "/music/<i>.mp3". skippedText and the expected announcements depend on these file
// names.
std::vector<std::string> numberedItems(int n) {
    std::vector<std::string> items;
    for (int i = 0; i < n; ++i) items.push_back("/music/" + std::to_string(i) + ".mp3");
    return items;
}

// A random source that plays back a fixed script of draws.
Playlist::Random scripted(std::deque<std::uint32_t> draws) {
    // The lambda is mutable so it can pop the draws it hands out. It returns the scripted draws in
    // order, then 0 once they run out. Its argument is ignored, so any reduction to the list size
    // happens inside Playlist.
    return [draws = std::move(draws)](std::uint32_t) mutable {
        const std::uint32_t v = draws.empty() ? 0 : draws.front();
        if (!draws.empty()) draws.pop_front();
        return v;
    };
}

// Members are initialised in declaration order, so host and settings exist before playlist is
// built with references to them. Moving playlist above them would hand it unconstructed objects.
struct Fixture {
    explicit Fixture(int count, int current, Playlist::Random random = {})
        : playlist(host, settings, std::move(random)) {
        playlist.replaceAll(numberedItems(count));
        // current -1 leaves the list with nothing played yet.
        if (current >= 0) playlist.playIndex(current);
        host.clearLog();
    }
    FakeHost host;
    AppSettings settings;
    Playlist playlist;
};

enum class Op { Next, Previous, MoveBy };

// Repeat modes are 0 off, 1 repeat track and 2 repeat all. A stored value outside that range
// behaves as off. Previous restarts the item only when more than 3 s have played; at exactly 3 s
// it goes back one. MoveBy clamps to the list ends and does nothing once it is already at the end
// it moves toward.
TEST(PlaylistNavigation, NextPreviousAndMoveByFollowTheRepeatRules) {
    struct Case {
        const char* name;
        int count;
        int current;  // -1: nothing played yet
        int repeat;
        Op op;
        int arg;         // MoveBy: steps; Previous: seconds into the item
        int wantIndex;   // currentIndex afterwards
        int wantOpened;  // index opened, -1 when nothing was opened
        bool wantStop;
        bool wantRestart;  // seek to 0 instead of a change of item
    };
    // In the huge-count case, 3 + 2147483647 would overflow an int, yet the move must still clamp
    // to 9.
    const Case cases[] = {
        {"next moves on", 5, 2, 0, Op::Next, 0, 3, 3, false, false},
        {"next with nothing current starts at 0", 5, -1, 0, Op::Next, 0, 0, 0, false, false},
        {"next at the end stops", 5, 4, 0, Op::Next, 0, 4, -1, true, false},
        {"next at the end with repeat all wraps", 5, 4, 2, Op::Next, 0, 0, 0, false, false},
        {"next with repeat track reopens the item", 5, 2, 1, Op::Next, 0, 2, 2, false, false},
        {"repeat track with nothing current moves normally", 5, -1, 1, Op::Next, 0, 0, 0, false, false},
        {"stored repeat value out of range reads as off", 5, 4, 7, Op::Next, 0, 4, -1, true, false},
        {"previous after 3.5 s restarts", 5, 2, 0, Op::Previous, 35, 2, -1, false, true},
        {"previous at 2.5 s goes back", 5, 2, 0, Op::Previous, 25, 1, 1, false, false},
        {"previous at item 0 reopens it", 5, 0, 2, Op::Previous, 10, 0, 0, false, false},
        {"previous exactly at 3 s goes back", 5, 3, 0, Op::Previous, 30, 2, 2, false, false},
        {"move +5 from 8 of 10 lands on 9", 10, 8, 0, Op::MoveBy, 5, 9, 9, false, false},
        {"move +5 from the last item does nothing", 10, 9, 2, Op::MoveBy, 5, 9, -1, false, false},
        {"move -3 from 1 clamps to 0", 10, 1, 0, Op::MoveBy, -3, 0, 0, false, false},
        {"move -1 from 0 does nothing", 10, 0, 0, Op::MoveBy, -1, 0, -1, false, false},
        {"move by a huge count clamps", 10, 3, 0, Op::MoveBy, 2147483647, 9, 9, false, false},
        {"move from no current item", 10, -1, 0, Op::MoveBy, 1, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.count, c.current);
        f.settings.playback.repeatMode = c.repeat;
        switch (c.op) {
            case Op::Next:
                // Every Next case passes true; the default argument is exercised by the other
                // tests.
                f.playlist.next(true);
                break;
            case Op::Previous:
                // arg is in tenths of a second, so 35 puts the position at 3.5 s.
                f.host.pos = c.arg / 10.0;
                f.playlist.previous();
                break;
            case Op::MoveBy:
                f.playlist.moveBy(c.arg);
                break;
        }
        EXPECT_EQ(f.playlist.currentIndex(), c.wantIndex);
        if (c.wantOpened < 0) {
            EXPECT_TRUE(f.host.opens.empty());
        } else {
            // Exactly one open is expected, of the wanted item.
            EXPECT_EQ(f.host.opens, std::vector<std::string>{numberedItems(c.count)[c.wantOpened]});
        }
        EXPECT_EQ(f.host.stops, c.wantStop ? 1 : 0);
        // A restart is a single seek to 0 with no reopen.
        EXPECT_EQ(f.host.seeks, c.wantRestart ? std::vector<double>{0.0} : std::vector<double>{});
    }
}

// With an empty list no call reaches the host. An index past either end is refused and leaves the
// current index as it was.
TEST(PlaylistNavigation, EmptyListAndOutOfRangeIndexDoNothing) {
    Fixture f(0, -1);
    f.playlist.next();
    f.playlist.previous();
    f.playlist.moveBy(3);
    EXPECT_FALSE(f.playlist.playIndex(0));
    // No current item exists in an empty list.
    EXPECT_FALSE(f.playlist.currentItem());
    Fixture g(3, 1);
    EXPECT_FALSE(g.playlist.playIndex(3));
    EXPECT_FALSE(g.playlist.playIndex(-1));
    EXPECT_EQ(g.playlist.currentIndex(), 1);
    EXPECT_TRUE(f.host.opens.empty());
    EXPECT_TRUE(g.host.opens.empty());
    EXPECT_EQ(f.host.stops + g.host.stops, 0);
}

// The manager removes the item that plays: it goes on playing, none is current, and Next starts the
// list from its first item. Moving the current item carries it along without opening anything.
TEST(PlaylistEditing, RemovedCurrentItemKeepsPlayingAndNextStartsAtTheTop) {
    Fixture f(7, 5);
    ASSERT_TRUE(f.playlist.removeLines({5}));
    EXPECT_EQ(f.playlist.currentIndex(), -1);
    EXPECT_EQ(f.host.playingPath(), "/music/5.mp3");
    EXPECT_EQ(f.host.stops, 0);
    EXPECT_TRUE(f.host.opens.empty());
    f.playlist.next();
    EXPECT_EQ(f.host.opens, std::vector<std::string>{"/music/0.mp3"});
    EXPECT_EQ(f.playlist.currentIndex(), 0);

    f.host.clearLog();
    // Moves item 0 to position 1. The current index follows the item it pointed at.
    ASSERT_TRUE(f.playlist.moveLines({0}, 1));
    EXPECT_EQ(f.playlist.currentIndex(), 1);
    EXPECT_EQ(*f.playlist.currentItem(), "/music/0.mp3");
    EXPECT_TRUE(f.host.opens.empty());
}

// Candidates are the draw modulo the count, drawn again while the result equals the current index.
// With one item there is no other candidate: at the end playback stops unless repeat all replays
// it, and repeat track reopens the current item before shuffle is asked at all.
TEST(PlaylistShuffle, NeverDrawsTheCurrentItem) {
    struct Case {
        const char* name;
        int count;
        int current;
        int repeat;
        std::deque<std::uint32_t> draws;
        int wantIndex;
        bool wantStop;
    };
    const Case cases[] = {
        {"current item drawn again is redrawn", 5, 2, 0, {2, 2, 2, 4}, 4, false},
        {"with nothing current any item may come first", 5, -1, 0, {0}, 0, false},
        {"draws are taken modulo the count", 5, 1, 0, {13}, 3, false},
        {"one item at the end stops", 1, 0, 0, {0}, 0, true},
        {"one item with repeat all replays it", 1, 0, 2, {0}, 0, false},
        {"repeat track wins over shuffle", 5, 3, 1, {0}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.count, c.current, scripted(c.draws));
        f.settings.playback.shuffle = true;
        f.settings.playback.repeatMode = c.repeat;
        f.playlist.next();
        EXPECT_EQ(f.playlist.currentIndex(), c.wantIndex);
        EXPECT_EQ(f.host.stops, c.wantStop ? 1 : 0);
    }

    // The program's own generator, many times over.
    Fixture f(3, 0);
    f.settings.playback.shuffle = true;
    std::set<int> seen;
    for (int i = 0; i < 300; ++i) {
        const int before = f.playlist.currentIndex();
        f.playlist.next();
        ASSERT_NE(f.playlist.currentIndex(), before);
        seen.insert(f.playlist.currentIndex());
    }
    EXPECT_EQ(seen.size(), 3u);
}

// endOfStreamParam returns 1 only when both auto-advance and repeat are off. nextCommand(1) then
// opens the next item paused; any other value opens it playing.
TEST(PlaylistAutoAdvance, EndOfStreamLoadsPausedOnlyWithAutoAdvanceAndRepeatOff) {
    struct Case {
        bool autoAdvance;
        int repeat;
        long wantParam;
    };
    const Case cases[] = {{true, 0, 0}, {false, 0, 1}, {false, 1, 0}, {false, 2, 0}, {true, 2, 0}};
    for (const Case& c : cases) {
        // testing here is gtest's namespace, reached through the enclosing namespace.
        SCOPED_TRACE(testing::Message() << "autoAdvance " << c.autoAdvance << " repeat " << c.repeat);
        Fixture f(5, 1);
        f.settings.playback.autoAdvance = c.autoAdvance;
        f.settings.playback.repeatMode = c.repeat;
        const long param = f.playlist.endOfStreamParam();
        EXPECT_EQ(param, c.wantParam);
        f.playlist.nextCommand(param);
        ASSERT_EQ(f.host.starts.size(), 1u);
        EXPECT_EQ(f.host.starts[0], c.wantParam == 1 ? Start::Paused : Start::Play);
    }

    // Auto-advance off, repeat off: the end of the second of five loads the third paused; the end of
    // the fifth stops.
    Fixture f(5, 1);
    f.settings.playback.autoAdvance = false;
    // After item 1 ends, item 2 is loaded but left paused.
    f.playlist.nextCommand(f.playlist.endOfStreamParam());
    EXPECT_EQ(f.playlist.currentIndex(), 2);
    EXPECT_EQ(f.host.starts, std::vector<Start>{Start::Paused});
    f.playlist.playIndex(4);
    f.host.clearLog();
    // At the end of the last item, with repeat off, playback stops and nothing is opened.
    f.playlist.nextCommand(f.playlist.endOfStreamParam());
    EXPECT_EQ(f.host.stops, 1);
    EXPECT_TRUE(f.host.opens.empty());
}

// What a list says when it skips the numbered items given: one utterance, each named once.
std::string skippedText(const std::vector<int>& skipped, const std::string& then = {}) {
    std::string text;
    for (const int i : skipped) {
        if (!text.empty()) text += ' ';
        text += "Cannot play " + std::to_string(i) + ".mp3, skipped.";
    }
    if (!then.empty()) text += (text.empty() ? "" : " ") + then;
    return text;
}

// playIndex tries at most ten items forward from the start and never wraps. In the first case, 2
// to 11 all fail, so it stops at 11, says only "No playable items found" and calls stop once. In
// the second case, 2 to 10 fail and the tenth attempt, item 11, plays. With four items, 1 to 3
// fail and it ends at 3 without trying item 0. A recent-file entry is added only when something
// opens.
TEST(PlaylistPlayIndex, SkipsUnplayableItemsUpToTenWithoutWrapping) {
    struct Case {
        const char* name;
        int count;
        std::vector<int> broken;
        int start;
        bool wantOpened;
        int wantIndex;
        int wantAttempts;
        std::vector<std::string> wantSpoken;
        int wantStops;
    };
    const auto range = [](int from, int to) {
        std::vector<int> v;
        for (int i = from; i <= to; ++i) v.push_back(i);
        return v;
    };
    const Case cases[] = {
        {"ten unplayable in a row: gives up on the tenth",
         15,
         range(2, 13),
         2,
         false,
         11,
         10,
         {"No playable items found"},
         1},
        {"nine unplayable: the tenth plays",
         15,
         range(2, 10),
         2,
         true,
         11,
         10,
         {skippedText(range(2, 10))},
         0},
        {"end of the list: no wrap", 4, range(1, 3), 1, false, 3, 3, {skippedText(range(1, 3))}, 0},
        {"one broken item alone is not retried", 1, {0}, 0, false, 0, 1, {}, 0},
        {"skips one broken item", 5, {2}, 2, true, 3, 2, {skippedText({2})}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is played during setup, so the broken set added afterwards is only hit by the
        // call under test.
        Fixture f(c.count, -1);
        for (const int i : c.broken) f.host.broken.insert(numberedItems(c.count)[i]);
        EXPECT_EQ(f.playlist.playIndex(c.start), c.wantOpened);
        EXPECT_EQ(f.playlist.currentIndex(), c.wantIndex);
        EXPECT_EQ(static_cast<int>(f.host.opens.size()), c.wantAttempts);
        EXPECT_FALSE(f.playlist.changingTrack());
        EXPECT_EQ(f.settings.recentFiles.files.empty(), !c.wantOpened);
        EXPECT_EQ(f.host.spoken, c.wantSpoken);
        EXPECT_EQ(f.host.stops, c.wantStops);
    }
}

// Item 0 plays. Next tries 1 and 2, both broken, and plays 3, with both skips said ahead of the
// new title. MoveBy(2) goes to 5: items 5 to 14 are ten failures, so it gives up at 14. The
// following Next starts a fresh count and reaches 17 after 15 and 16 fail.
TEST(PlaylistPlayIndex, SkipsAreSaidWithTheAnnouncementAndCountAgainAfterEachMove) {
    Fixture f(30, -1);
    f.settings.speech.trackChange = true;
    // Broken items are 1, 2 and 5 through 16.
    for (const int i : {1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
        f.host.broken.insert(numberedItems(30)[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(f.playlist.playIndex(0));
    f.host.clearLog();
    // B over two broken items: both named once, then what plays.
    f.playlist.next();
    EXPECT_EQ(f.host.spoken, std::vector<std::string>{skippedText({1, 2}, "3.mp3")});
    f.host.clearLog();
    // Ten broken from 5: given up, and the next B counts afresh from where it stopped.
    f.playlist.moveBy(2);
    EXPECT_EQ(f.host.spoken, std::vector<std::string>{"No playable items found"});
    EXPECT_EQ(f.playlist.currentIndex(), 14);
    f.host.clearLog();
    f.playlist.next();
    EXPECT_EQ(f.host.spoken, std::vector<std::string>{skippedText({15, 16}, "17.mp3")});
    EXPECT_EQ(f.playlist.currentIndex(), 17);
}

// Streams open elsewhere: their failures arrive later, one at a time, and still count in a row.
TEST(PlaylistPlayIndex, StreamsThatFailLaterAreSkippedAndCountedInARow) {
    struct Case {
        const char* name;
        int streams;           // items 0..streams-1 open elsewhere and fail; then a playable file
        int count;             // items in the list
        int wantIndex;         // current at the end
        std::string wantLast;  // the last thing said
        int wantStops;
    };
    const Case cases[] = {
        {"one stream fails: the next file plays", 1, 3, 1, skippedText({0}, "1.mp3"), 0},
        {"two streams fail", 2, 3, 2, skippedText({1}, "2.mp3"), 0},
        {"ten streams fail: given up", 12, 14, 9, "No playable items found", 1},
        {"the last stream fails: nothing follows", 3, 3, 2, skippedText({2}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct StreamHost : FakeHost {
            int streams = 0;
            bool pendingNow = false;
            bool openItem(const std::string& item, Start start) override {
                // Whether an item is a stream depends only on how many opens came before it. A
                // stream is logged and reported as opened without loading anything.
                const bool stream = static_cast<int>(opens.size()) < streams;
                pendingNow = stream;
                if (stream) {
                    opens.push_back(item);
                    return true;
                }
                return FakeHost::openItem(item, start);
            }
            bool openPending() const override { return pendingNow; }
        } host;
        host.streams = c.streams;
        AppSettings settings;
        settings.speech.trackChange = true;
        Playlist list(host, settings);
        list.replaceAll(numberedItems(c.count));
        ASSERT_TRUE(list.playIndex(0));
        // guard caps the loop at 20 rounds, so a playlist that kept reopening streams would fail
        // the expectations rather than hang.
        for (int guard = 0; host.pendingNow && guard < 20; ++guard) {
            host.pendingNow = false;
            list.pendingOpenFinished(false, true);
        }
        EXPECT_EQ(list.currentIndex(), c.wantIndex);
        ASSERT_FALSE(host.spoken.empty());
        EXPECT_EQ(host.spoken.back(), c.wantLast);
        EXPECT_EQ(host.stops, c.wantStops);
    }
}

// onOpen makes every navigation call while item 1 is opening. All of them must be ignored, and
// playIndex must refuse, so item 1 stays the only open.
TEST(PlaylistPlayIndex, NavigationDuringATrackChangeIsIgnored) {
    Fixture f(5, 0);
    f.host.onOpen = [&] {
        f.playlist.next();
        f.playlist.previous();
        f.playlist.moveBy(2);
        EXPECT_FALSE(f.playlist.playIndex(4));
    };
    EXPECT_TRUE(f.playlist.playIndex(1));
    EXPECT_EQ(f.host.opens, std::vector<std::string>{"/music/1.mp3"});
    EXPECT_EQ(f.playlist.currentIndex(), 1);
}

TEST(PlaylistResume, PositionOfTheItemLeftIsSavedUnderThePathTheEngineOpened) {
    // Replacing the list while the current item plays stores its place before it is forgotten.
    Fixture f(3, 1);
    // The current item's place is saved before replaceAll forgets it.
    f.playlist.replaceAll({"/other/long-book.m4b"});
    EXPECT_EQ(f.host.resumeSaves, std::vector<std::string>{"/music/1.mp3"});
    f.host.clearLog();
    f.playlist.playIndex(0);
    // Playing index 0 of the new list saves nothing, because no item of that list was current
    // before.
    EXPECT_TRUE(f.host.resumeSaves.empty()) << "the list was replaced: nothing current to save";

    // Changing item within the list saves the one left.
    Fixture g(3, 0);
    g.playlist.playIndex(2);
    EXPECT_EQ(g.host.resumeSaves, std::vector<std::string>{"/music/0.mp3"});

    // The engine plays something the playlist did not open: not saved under the current item.
    Fixture h(3, 0);
    // The engine reports a path other than the current item's, so nothing is saved under that
    // item.
    h.host.playing = "https://video.example/watch";
    h.playlist.replaceAll({"/x.mp3"});
    h.playlist.playIndex(0);
    EXPECT_TRUE(h.host.resumeSaves.empty());

    // Nothing loaded: nothing saved.
    Fixture k(3, 0);
    // Nothing is loaded, so nothing is saved.
    k.host.loaded = false;
    k.playlist.replaceAll({"/x.mp3"});
    EXPECT_TRUE(k.host.resumeSaves.empty());
}

TEST(PlaylistAnnouncement, TrackChangeTextTakesTheBestNameThereIs) {
    // Builds a 128-byte ID3v1 block: "TAG", a 30-byte title, a 30-byte artist, then NUL padding.
    // It goes in the third Tags field.
    auto id3 = [](std::string title, std::string artist) {
        std::string block = "TAG";
        title.resize(30, '\0');
        artist.resize(30, '\0');
        block += title + artist;
        block.resize(128, '\0');
        return block;
    };
    struct Case {
        const char* name;
        std::string item;
        std::string live;
        PlaylistHost::Tags tags;
        std::string want;
    };
    // Order of choice: the live stream title, then artist and title from tags, with ID3v1 filling
    // only the fields the tags lack, then the item's file name. A URL ending in a slash has no
    // file name and is said whole.
    const Case cases[] = {
        {"live title first", "http://radio/x", "Band - Song", {"T", "A", ""}, "Band - Song"},
        {"artist and title", "/m/a.mp3", "", {"Title", "Artist", ""}, "Artist - Title"},
        {"title alone", "/m/a.mp3", "", {"Title", "", ""}, "Title"},
        {"no title: the file name", "/m/dir/song name.ogg", "", {"", "Artist", ""}, "song name.ogg"},
        {"ID3v1 gives title and artist",
         "/m/a.mp3",
         "",
         {"", "", id3("Old Title", "Old Artist")},
         "Old Artist - Old Title"},
        {"ID3v1 title keeps the ARTIST tag",
         "/m/a.mp3",
         "",
         {"", "Tagged", id3("Old Title", "Old Artist")},
         "Tagged - Old Title"},
        {"ID3v1 Latin-1 text", "/m/a.mp3", "", {"", "", id3("Caf\xE9", "")}, "Caf\xC3\xA9"},
        {"block without TAG is ignored", "/m/a.mp3", "", {"", "", std::string(128, 'x')}, "a.mp3"},
        {"URL ending in a slash", "http://host/live/", "", {}, "http://host/live/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trackChangeText(c.item, c.live, c.tags), c.want);
    }

    Fixture f(3, -1);
    f.host.trackTags = {"Song", "Singer", ""};
    f.playlist.playIndex(0);
    // The announcement setting is off in a default AppSettings.
    EXPECT_TRUE(f.host.spoken.empty()) << "track-change announcements are off by default";
    f.settings.speech.trackChange = true;
    f.playlist.playIndex(1);
    // With announcements on, artist and title come from the host's tags.
    EXPECT_EQ(f.host.spoken, std::vector<std::string>{"Singer - Song"});
}

TEST(PlaylistShuffle, ToggleSpeaksAndSavesTheSettings) {
    // Each toggle speaks the new state and saves the settings, so two toggles give two saves and
    // leave shuffle off.
    Fixture f(2, -1);
    f.playlist.toggleShuffle();
    f.playlist.toggleShuffle();
    EXPECT_FALSE(f.settings.playback.shuffle);
    EXPECT_EQ(f.host.spoken, (std::vector<std::string>{"Shuffle on", "Shuffle off"}));
    EXPECT_EQ(f.host.settingsSaves, 2);
}

// The list is newest first, a repeated entry moves to the front, URLs are never added, and it
// holds at most ten entries. With twelve added, /f0 and /f1 drop off. Paths are compared with case
// intact.
TEST(RecentFilesTest, MostRecentFirstWithoutDuplicatesOrUrls) {
    struct Case {
        const char* name;
        std::vector<std::string> added;
        std::vector<std::string> want;
    };
    std::vector<std::string> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back("/f" + std::to_string(i) + ".mp3");
    const Case cases[] = {
        {"newest first", {"/a.mp3", "/b.mp3"}, {"/b.mp3", "/a.mp3"}},
        {"a repeat moves to the front", {"/a.mp3", "/b.mp3", "/a.mp3"}, {"/a.mp3", "/b.mp3"}},
        {"URLs are never recorded", {"/a.mp3", "https://radio/x", "ftp://h/y.mp3"}, {"/a.mp3"}},
        {"at most ten",
         twelve,
         {"/f11.mp3", "/f10.mp3", "/f9.mp3", "/f8.mp3", "/f7.mp3", "/f6.mp3", "/f5.mp3", "/f4.mp3", "/f3.mp3",
          "/f2.mp3"}},
        // Linux file names differ by case: two different files, two entries.
        {"other letter case is another file", {"/m/Song.mp3", "/m/song.mp3"}, {"/m/song.mp3", "/m/Song.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecentFilesSettings store;
        RecentFiles recent(store);
        for (const auto& item : c.added) recent.add(item);
        EXPECT_EQ(recent.entries(), c.want);
    }

    // Positions 0 to 8 get accelerators &1 to &9 and position 9 gets &0. A literal ampersand in
    // the name is doubled so it is not read as an accelerator.
    EXPECT_EQ(RecentFiles::menuLabel(0, "/m/a.mp3"), "&1 a.mp3");
    EXPECT_EQ(RecentFiles::menuLabel(9, "/m/Tom & Jerry.mp3"), "&0 Tom && Jerry.mp3");

    Fixture f(2, -1);
    f.playlist.playIndex(1);
    f.playlist.playIndex(0);
    f.playlist.playIndex(1);
    // Playing items 1, 0 and then 1 again leaves just two entries, the newest first.
    EXPECT_EQ(f.settings.recentFiles.files, (std::vector<std::string>{"/music/1.mp3", "/music/0.mp3"}));
    f.host.clearLog();
    // Recent entry 1 is /music/0.mp3. playRecent replaces the whole list with that one file and
    // opens it; an index with no entry returns false.
    EXPECT_TRUE(f.playlist.playRecent(1));
    EXPECT_EQ(f.playlist.items(), std::vector<std::string>{"/music/0.mp3"});
    EXPECT_EQ(f.host.opens, std::vector<std::string>{"/music/0.mp3"});
    EXPECT_FALSE(f.playlist.playRecent(5));
}

// Restores the numeric locale a test changed.
class LocaleGuard {
  public:
    // setlocale's returned string may be overwritten by the next call, so it is copied before the
    // test changes the locale.
    LocaleGuard() : m_saved(std::setlocale(LC_ALL, nullptr)) {}
    ~LocaleGuard() { std::setlocale(LC_ALL, m_saved.c_str()); }

  private:
    std::string m_saved;
};

// Under a French locale, printf-style formatting writes decimal commas. The saved state must still
// use a dot, and the restore must parse it back. The position is written with two decimals, so
// 83.456 becomes "83.46".
TEST(PlaylistState, SaveAndRestoreRoundTripUnderACommaDecimalLocale) {
    LocaleGuard guard;
    // Tries both common spellings of the French UTF-8 locale name.
    if (std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr && std::setlocale(LC_ALL, "fr_FR.utf8") == nullptr) {
        GTEST_SKIP() << "no French locale installed";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 1.5);
    ASSERT_STREQ(probe, "1,50") << "the locale must really write decimal commas";

    Fixture f(4, 2);
    f.settings.playback.rememberState = true;
    f.host.pos = 83.456;
    IniFile ini;
    // Holds a stale Track9 and an old LastFile. saveState must rewrite the Playlist section whole
    // and overwrite LastFile.
    ini.parse("[Playlist]\nTrack9=/stale.mp3\n[State]\nLastFile=/old.mp3\n");
    f.playlist.saveState(ini);
    EXPECT_EQ(ini.getString("State", "LastPosition"), "83.46");
    EXPECT_EQ(ini.getString("State", "CurrentTrack"), "2");
    EXPECT_EQ(ini.getString("State", "TrackCount"), "4");
    EXPECT_EQ(ini.getString("State", "LastFile"), "/music/2.mp3");
    EXPECT_FALSE(ini.hasKey("Playlist", "Track9"));

    IniFile reread;
    reread.parse(ini.toText());
    FakeHost host;
    AppSettings settings;
    settings.playback.rememberState = true;
    Playlist restored(host, settings);
    EXPECT_TRUE(restored.restoreState(reread));
    EXPECT_EQ(restored.items(), numberedItems(4));
    EXPECT_EQ(restored.currentIndex(), 2);
    // The restore opens the saved current item and seeks to the saved position. It says nothing
    // and adds no recent-file entry.
    EXPECT_EQ(host.opens, std::vector<std::string>{"/music/2.mp3"});
    EXPECT_EQ(host.seeks, std::vector<double>{83.46});
    EXPECT_TRUE(host.spoken.empty());
    EXPECT_TRUE(settings.recentFiles.files.empty()) << "a restore is not a new play";
}

TEST(PlaylistState, ItemsThatAreNotOneLineSurviveTheSavedState) {
    FakeHost host;
    AppSettings settings;
    settings.playback.rememberState = true;
    Playlist playlist(host, settings);
    // A newline and a trailing blank must survive the one-line-per-value INI format.
    const std::vector<std::string> items = {"/m/two\nlines.mp3", "/m/trailing blank.mp3 ", "http://h/a b "};
    playlist.replaceAll(items);
    playlist.playIndex(1);
    IniFile ini;
    playlist.saveState(ini);
    IniFile reread;
    reread.parse(ini.toText());
    Playlist restored(host, settings);
    EXPECT_TRUE(restored.restoreState(reread));
    EXPECT_EQ(restored.items()[0], items[0]);
    EXPECT_EQ(restored.items()[1], items[1]);
    // In the URL, the spaces come back encoded as %20 rather than restored as they were.
    EXPECT_EQ(restored.items()[2], "http://h/a%20b%20");
    EXPECT_EQ(restored.currentIndex(), 1);
}

// When the stored index is missing, -1 or out of range, item 0 becomes current and no seek is
// made. Empty Track values are skipped, keys numbered at or past TrackCount are ignored, and
// zero-padded Track02 is not read as Track2. LastFile alone forms a one-item list. A live stream
// is not sought. A count of 2147483647 still returns promptly, with Track7 read even though keys 1
// to 6 are absent. With remember-state off, nothing is read.
TEST(PlaylistState, RestoreCases) {
    struct Case {
        const char* name;
        bool remember;
        bool live;
        std::string ini;
        std::vector<std::string> wantItems;
        int wantIndex;
        std::vector<double> wantSeeks;
    };
    const Case cases[] = {
        {"no current item restarts at 0",
         true,
         false,
         "[State]\nTrackCount=2\nCurrentTrack=-1\nLastFile=\nLastPosition=0\n[Playlist]\nTrack0=/a\nTrack1=/"
         "b\n",
         {"/a", "/b"},
         0,
         {}},
        {"index out of range restarts at 0",
         true,
         false,
         "[State]\nTrackCount=2\nCurrentTrack=5\n[Playlist]\nTrack0=/a\nTrack1=/b\n",
         {"/a", "/b"},
         0,
         {}},
        {"empty entries are skipped, keys past the count ignored",
         true,
         false,
         "[State]\nTrackCount=3\n[Playlist]\nTrack0=/a\nTrack1=\nTrack2=/c\nTrack3=/d\nTrack02=/x\n",
         {"/a", "/c"},
         0,
         {}},
        {"last file alone",
         true,
         false,
         "[State]\nLastFile=/only.mp3\nLastPosition=12.5\n",
         {"/only.mp3"},
         0,
         {12.5}},
        {"live stream is not sought",
         true,
         true,
         "[State]\nLastFile=http://radio/x\nLastPosition=12.5\n",
         {"http://radio/x"},
         0,
         {}},
        {"nothing stored leaves the list empty", true, false, "[State]\nLastFile=\n", {}, -1, {}},
        {"a damaged count does not hang",
         true,
         false,
         "[State]\nTrackCount=2147483647\n[Playlist]\nTrack0=/a\nTrack7=/h\n",
         {"/a", "/h"},
         0,
         {}},
        {"remember-state off reads nothing",
         false,
         false,
         "[State]\nTrackCount=1\n[Playlist]\nTrack0=/a\n",
         {},
         -1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.live = c.live;
        AppSettings settings;
        settings.playback.rememberState = c.remember;
        Playlist playlist(host, settings);
        IniFile ini;
        ini.parse(c.ini);
        // The return value is not checked here; the resulting state is checked instead.
        playlist.restoreState(ini);
        EXPECT_EQ(playlist.items(), c.wantItems);
        EXPECT_EQ(playlist.currentIndex(), c.wantIndex);
        EXPECT_EQ(host.seeks, c.wantSeeks);
    }
}

// With no current item, saveState writes CurrentTrack -1, an empty LastFile and position 0.
TEST(PlaylistState, SaveWithoutCurrentItemOrWithRememberOff) {
    Fixture f(2, -1);
    f.settings.playback.rememberState = true;
    IniFile ini;
    f.playlist.saveState(ini);
    EXPECT_EQ(ini.getString("State", "CurrentTrack"), "-1");
    EXPECT_EQ(ini.getString("State", "LastFile", "missing"), "");
    EXPECT_EQ(ini.getString("State", "LastPosition"), "0");

    // The engine plays something else (a video opened directly): no position of it under our item.
    Fixture g(2, 1);
    g.settings.playback.rememberState = true;
    g.host.playing = "https://video.example/watch";
    g.host.pos = 40.0;
    IniFile other;
    g.playlist.saveState(other);
    EXPECT_EQ(other.getString("State", "LastFile"), "/music/1.mp3");
    // The engine plays something else, so LastFile still names the current item but its position
    // is stored as 0.
    EXPECT_EQ(other.getString("State", "LastPosition"), "0");

    // rememberState is left at its default of off, so the Playlist section is removed, the numbers
    // are written as 0 and LastFile is left empty.
    Fixture h(2, 1);
    IniFile off;
    off.parse("[Playlist]\nTrack0=/a\n");
    h.playlist.saveState(off);
    EXPECT_FALSE(off.hasSection("Playlist"));
    for (const char* key : {"LastPosition", "TrackCount", "CurrentTrack"}) {
        EXPECT_EQ(off.getString("State", key), "0") << key;
    }
    EXPECT_EQ(off.getString("State", "LastFile", "missing"), "");
}

}  // namespace
}  // namespace lirevo

/*
 * Tests how paths handed over at start, pasted data and open-dialog choices become playlist items,
 * and the OpenBatch that gathers open requests arriving close together into one playlist.
 * OpenBatch reads time from the injected FakeClock. queueOpenRequest reports whether the path was
 * appended at once, batched or ignored, along with the delay before the batch falls due. A caller
 * that sees due() true calls flushOpenBatch to get the listing, optionally widened to the single
 * file's folder. TempTree supplies real files and FIFOs.
 */
#include "playlist/media_loading.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "playlist/folder_scan.h"
#include "temp_tree.h"

namespace lirevo {
namespace {

using lirevo::testing::TempTree;
using namespace std::chrono_literals;

// What the command line or a second start hands over, when it is not a regular file: nothing is read
// from it (a FIFO would wait for a writer), and it is kept so that opening it says it cannot play.
TEST(OpenPaths, FifosDevicesAndFoldersWithoutMediaAreKeptUnread) {
    TempTree tree;
    const std::string fifo = tree.path("pipe.wav");
    const std::string fifoList = tree.path("list.m3u");
    // Without a writer, opening either FIFO for reading blocks; the case loop below must notice
    // that instead of hanging.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifoList.c_str(), 0600), 0);
    const std::string empty = tree.folder("empty");
    tree.file("notes/readme.txt");
    const std::string notes = tree.path("notes");
    tree.file("album/1.ogg");
    const struct {
        const char* name;
        std::string path;
        std::vector<std::string> wantItems;
        std::vector<std::string> wantLoadFolder;  // with the load-folder setting on
    } cases[] = {
        {"a FIFO", fifo, {fifo}, {fifo}},
        {"a FIFO named as a playlist", fifoList, {fifoList}, {fifoList}},
        {"a device", "/dev/zero", {"/dev/zero"}, {"/dev/zero"}},
        {"an empty folder", empty, {empty}, {empty}},
        {"a folder, trailing slash", empty + "/", {empty}, {empty}},
        {"a folder without media", notes, {notes}, {notes}},
        {"a missing path", tree.path("gone.mp3"), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs in another thread so a blocked open shows up as a two-second timeout rather than a
        // test that never ends.
        auto items = std::async(std::launch::async, [&] { return itemsForPath(c.path); });
        if (items.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
            // Waiting for a writer: give the FIFOs one so the test ends, and fail.
            for (const std::string& f : {fifo, fifoList}) ::close(::open(f.c_str(), O_RDWR));
            // The future must finish before the loop moves on, since the lambda holds c by
            // reference.
            items.wait();
            FAIL() << "reading the path waited";
        }
        const std::vector<std::string> got = items.get();
        EXPECT_EQ(got, c.wantItems);
        // Each single kept item must also come back unchanged from listFolderOf, as it would with
        // the load-folder setting on.
        if (got.size() == 1) EXPECT_EQ(listFolderOf(got.front()).items, c.wantLoadFolder);
    }
}

TEST(Paste, UriListBecomesPathsAndWebUrls) {
    const std::string body =
        "# copied by the file manager\r\n"
        "file:///home/u/My%20Song%C3%A9.mp3\r\n"
        "https://radio.example/live\r\n"
        "file://localhost/srv/a.ogg\r\n"
        "file://otherhost/srv/b.ogg\r\n"
        "smb://server/share/c.mp3\r\n"
        "file:///srv/nul%00.mp3\r\n"
        "\r\n";
    // Comment lines, blank lines, other schemes, hosts other than none or localhost, and a path
    // decoding to a NUL byte are all dropped; percent escapes become bytes, so %20 is a space and
    // %C3%A9 the two UTF-8 bytes of é.
    EXPECT_EQ(parseUriList(body), (std::vector<std::string>{"/home/u/My Song\xC3\xA9.mp3",
                                                            "https://radio.example/live", "/srv/a.ogg"}));
}

TEST(Paste, FileListAndTextLinesKeepWhatCanPlay) {
    TempTree tree;
    const std::string song = tree.file("m/song.mp3");
    const std::string clip = tree.file("m/clip.MKV");
    const std::string list = tree.file("m/list.m3u", "/x.mp3\n");
    tree.file("album/2.ogg");
    tree.file("album/1.ogg");
    const std::string album = tree.path("album");
    struct Case {
        const char* name;
        bool asText;
        std::string input;  // text, or file-list entries one per line
        std::vector<std::string> want;
    };
    // In a file list, a folder adds its audio files in sorted order, a missing path is dropped and
    // a video is kept, unlike in pasted text.
    const Case cases[] = {
        {"file list: audio, video and a folder",
         false,
         song + "\n" + clip + "\n" + album + "\n" + tree.path("m/missing.mp3"),
         {song, clip, album + "/1.ogg", album + "/2.ogg"}},
        {"file list: a playlist file is neither expanded nor loaded", false, list, {}},
        {"file list: URLs from the uri-list are kept", false, "https://a/b", {"https://a/b"}},
        {"text: a URL between blanks and tabs",
         true,
         " \t https://radio.example/x \t \r\n",
         {"https://radio.example/x"}},
        {"text: schemes are matched in lower case only",
         true,
         "HTTPS://radio.example/x\nmms://h/s\nrtsp://h/t",
         {"mms://h/s", "rtsp://h/t"}},
        {"text: an audio path and a folder, runs of line breaks",
         true,
         "\r\n\r\n" + song + "\r\n\r\n\n" + album + "\n",
         {song, album + "/1.ogg", album + "/2.ogg"}},
        {"text: a video path does not count", true, clip, {}},
        {"text: a relative path does not count", true, "m/song.mp3", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asText) {
            EXPECT_EQ(itemsFromText(c.input), c.want);
        } else {
            std::vector<std::string> entries;
            std::size_t pos = 0;
            // Splits on '\n' into entries; since pos may equal the size, input ending in a line
            // break gives a last empty entry, and input with no break gives one entry.
            while (pos <= c.input.size()) {
                const std::size_t end = std::min(c.input.find('\n', pos), c.input.size());
                entries.push_back(c.input.substr(pos, end - pos));
                pos = end + 1;
            }
            EXPECT_EQ(itemsFromFileList(entries), c.want);
        }
    }
}

TEST(OpenSelection, LoadFolderAppliesToOneFileOnly) {
    TempTree tree;
    std::vector<std::string> files;
    for (int i = 0; i < 10; ++i) files.push_back(tree.file("f/" + std::to_string(i) + ".mp3"));
    const std::string list = tree.file("f/list.m3u", "#EXTM3U\n9.mp3\nhttp://x/y\n");

    const std::vector<std::string> five(files.begin(), files.begin() + 5);
    // Five files ignore the load-folder flag and start at the first.
    FolderListing chosen = itemsForOpenSelection(five, true);
    EXPECT_EQ(chosen.items, five);
    EXPECT_EQ(chosen.startIndex, 0);

    // One file with the flag gives its whole folder, starting at its own index, 6.
    chosen = itemsForOpenSelection({files[6]}, true);
    EXPECT_EQ(chosen.items, files);
    EXPECT_EQ(chosen.startIndex, 6);

    chosen = itemsForOpenSelection({files[6]}, false);
    EXPECT_EQ(chosen.items, std::vector<std::string>{files[6]});

    // The playlist's relative line resolves against the list's folder and its URL is kept; with
    // two entries the list is expanded where it stands and the flag has no effect.
    chosen = itemsForOpenSelection({list}, true);
    EXPECT_EQ(chosen.items, (std::vector<std::string>{files[9], "http://x/y"}));
    chosen = itemsForOpenSelection({files[0], list}, true);
    EXPECT_EQ(chosen.items, (std::vector<std::string>{files[0], files[9], "http://x/y"}));
}

class FakeClock {
  public:
    std::chrono::steady_clock::time_point now() const { return m_now; }
    void advance(std::chrono::milliseconds ms) { m_now += ms; }
    OpenBatch::Clock clock() {
        // The lambda captures this, so the FakeClock must outlive the batch built from it.
        return [this] { return m_now; };
    }

  private:
    std::chrono::steady_clock::time_point m_now{std::chrono::hours(1)};
};

TEST(OpenBatchTest, RequestsCloseTogetherBecomeOnePlaylist) {
    TempTree tree;
    const std::string a = tree.file("a.mp3"), b = tree.file("b.mp3"), c = tree.file("c.mp3"),
                      d = tree.file("d.mp3");
    FakeClock clock;
    OpenBatch batch(clock.clock());
    // One second after the batch is built is past the start-up window shown in the next test, so
    // requests are batched.
    clock.advance(1000ms);

    for (const auto& path : {a, b, c}) {
        const auto queued = batch.queueOpenRequest(path, false, false);
        EXPECT_EQ(queued.action, OpenBatch::Action::Batched);
        EXPECT_EQ(queued.timerDelay, 300ms);
        clock.advance(50ms);
    }
    // The last request came 50 ms ago: the batch waits 300 ms after it.
    clock.advance(249ms);
    // Requests came 1000, 1050 and 1100 ms after the batch was built; the clock now reads 1399 ms,
    // one short of 1100 + 300.
    EXPECT_FALSE(batch.due());
    clock.advance(1ms);
    EXPECT_TRUE(batch.due());
    FolderListing loaded = batch.flushOpenBatch(false);
    EXPECT_EQ(loaded.items, (std::vector<std::string>{a, b, c}));
    // Flushing disarms the batch, so the next request starts a new one.
    EXPECT_FALSE(batch.armed());

    clock.advance(1000ms);
    batch.queueOpenRequest(d, false, false);
    clock.advance(300ms);
    EXPECT_TRUE(batch.due());
    EXPECT_EQ(batch.flushOpenBatch(false).items, std::vector<std::string>{d});
    EXPECT_TRUE(batch.flushOpenBatch(false).items.empty());
}

TEST(OpenBatchTest, StartUpDelayMissingPathsFoldersAndLoadFolder) {
    TempTree tree;
    const std::string a = tree.file("a.mp3");
    tree.file("dir/b/2.mp3");
    tree.file("dir/B.mp3");
    tree.file("dir/a.mp3");
    const std::string dir = tree.path("dir");
    FakeClock clock;
    OpenBatch batch(clock.clock());

    // Just after start-up, with the command-line list playing: straight into the playlist.
    clock.advance(299ms);
    auto queued = batch.queueOpenRequest(a, false, false);
    EXPECT_EQ(queued.action, OpenBatch::Action::Appended);
    EXPECT_EQ(queued.items, std::vector<std::string>{a});
    // The same moment with an empty playlist: batched.
    EXPECT_EQ(batch.queueOpenRequest(a, false, true).action, OpenBatch::Action::Batched);
    // Empties the batch so the next case starts with nothing queued.
    batch.flushOpenBatch(false);

    // Without the delay the timer fires at once.
    queued = batch.queueOpenRequest(a, true, false);
    EXPECT_EQ(queued.action, OpenBatch::Action::Batched);
    // With the second argument set, the delay is zero, so due() is true with no time passing.
    EXPECT_EQ(queued.timerDelay, 0ms);
    EXPECT_TRUE(batch.due());
    batch.flushOpenBatch(false);

    EXPECT_EQ(batch.queueOpenRequest(tree.path("missing.mp3"), false, true).action,
              OpenBatch::Action::Ignored);
    EXPECT_FALSE(batch.armed());

    // A handed-over folder plays its files, sorted as Add Folder sorts.
    clock.advance(1s);
    batch.queueOpenRequest(dir, false, false);
    // Byte order puts B.mp3 before a.mp3, and the subfolder's file after both.
    EXPECT_EQ(batch.flushOpenBatch(false).items,
              (std::vector<std::string>{dir + "/B.mp3", dir + "/a.mp3", dir + "/b/2.mp3"}));

    // Load-folder with a single file: its folder, starting at it.
    batch.queueOpenRequest(dir + "/a.mp3", false, false);
    // The listing holds only the folder's own files, not b/2.mp3, and starts at a.mp3's index.
    const FolderListing loaded = batch.flushOpenBatch(true);
    EXPECT_EQ(loaded.items, (std::vector<std::string>{dir + "/B.mp3", dir + "/a.mp3"}));
    EXPECT_EQ(loaded.startIndex, 1);
}

}  // namespace
}  // namespace lirevo

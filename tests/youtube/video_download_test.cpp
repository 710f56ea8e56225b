/*
 * Tests downloads through a Python script installed as the extractor with setExtractorPath:
 * DownloadYouTubeAudio into a named folder, EnsureCachedAudio and RefreshChapters on an
 * AudioCache, and HybridSwitch. The file "mode" sets how the script ends and runs.txt counts its
 * starts, so a test can check both the returned path and whether the program ran at all.
 */
#include "youtube/video_download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "youtube/hybrid_playback.h"
#include "youtube/video_links.h"

namespace lirevo::youtube {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A stand-in yt-dlp that expands its -o template as yt-dlp does ("%%" is a '%', "%(name)s" a field)
// and then does what the file "mode" says: "ok" writes the file and exits 0, "fail" writes it and
// exits 1, "nothing" writes nothing and exits 0. Each run appends its target to runs.txt.
class VideoDownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lirevo-download-test-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const fs::path program = dir_ / "yt-dlp";
        std::ofstream(program) << "#!/usr/bin/python3\n"
                                  "import re, sys\n"
                                  "d = '"
                               << dir_.string()
                               << "'\n"
                                  "mode = open(d + '/mode').read().strip()\n"
                                  "args = sys.argv[1:]\n"
                                  "url = args[-1]\n"
                                  "open(d + '/runs.txt', 'a').write(url + '\\n')\n"
                                  "fields = {'ext': 'm4a', 'id': url.split('=')[-1]}\n"
                                  "out = re.sub(r'%(%|\\((\\w+)\\)s)', lambda m: '%' if m.group(1) == '%' "
                                  "else fields[m.group(2)], args[args.index('-o') + 1])\n"
                                  "if mode != 'nothing': open(out, 'w').write('audio')\n"
                                  "sys.exit(1 if mode == 'fail' else 0)\n";
        fs::permissions(program, fs::perms::owner_all);
        // TearDown sets the path back to "" so no later test runs this script.
        setExtractorPath(program.string());
    }
    void TearDown() override {
        setExtractorPath("");
        fs::remove_all(dir_);
    }
    void mode(const char* what) { std::ofstream(dir_ / "mode") << what; }
    // One line per start; a missing runs.txt counts as 0.
    int runs() {
        std::ifstream in(dir_ / "runs.txt");
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }

    fs::path dir_;
};

TEST_F(VideoDownloadTest, ADownloadSucceedsOnlyWithACleanExitAndItsFile) {
    const fs::path folder = dir_ / "100% Downloads" / "Lirevo" / "YouTube";
    // A path comes back only after a clean exit that left its file. The title "100%(id)s" must
    // reach the script as "100%%(id)s" or the id would land in the name; "***" leaves nothing and
    // becomes "video"; a failed run returns "" even beside an older file of that name; "../x" and
    // "a/b" are refused.
    const struct {
        const char* name;
        const char* mode;
        std::string id;
        std::string title;
        bool oldFile;  // a file of that name is there before
        std::string expected;
    } cases[] = {
        {"a title with a field", "ok", "abc_-1", "100%(id)s", false, "100%(id)s.m4a"},
        {"forbidden characters only", "ok", "abc", "***", false, "video.m4a"},
        {"a failed run beside an old file", "fail", "abc", "Old song", true, ""},
        {"a clean exit that wrote nothing", "nothing", "abc", "Nothing", false, ""},
        {"an id that climbs", "ok", "../x", "Escape", false, ""},
        {"an id with a slash", "ok", "a/b", "Escape", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mode(c.mode);
        fs::create_directories(folder);
        if (c.oldFile) std::ofstream(folder / (c.title + ".m4a")) << "old";
        const int before = runs();
        const std::string path =
            DownloadYouTubeAudio(c.id, c.title, folder.string(), "http://127.0.0.1:9", nullptr);
        EXPECT_EQ(path, c.expected.empty() ? std::string() : (folder / c.expected).string());
        // Refused ids must be turned away before the program starts, leaving the count unchanged.
        if (!isAcceptableId(c.id)) {
            EXPECT_EQ(runs(), before) << "a refused id never reaches yt-dlp";
        }
        // Each case starts with an empty folder, so no file carries over to the next.
        fs::remove_all(folder);
    }
}

TEST_F(VideoDownloadTest, TheCacheDownloadsOnceAndMarksItsFile) {
    mode("ok");
    const AudioCache cache((dir_ / "cache 100%" / "YouTubeCache").string());
    const std::string path = EnsureCachedAudio(cache, "vid1", "http://127.0.0.1:9", nullptr);
    EXPECT_EQ(path, cache.folder() + "/yt-vid1.m4a");
    EXPECT_TRUE(cache.hasMarker("vid1"));
    // One run, given the base plus "/watch?v=vid1".
    EXPECT_EQ(readFile(dir_ / "runs.txt"), "http://127.0.0.1:9/watch?v=vid1\n");
    EXPECT_EQ(EnsureCachedAudio(cache, "vid1", "http://127.0.0.1:9", nullptr), path);
    EXPECT_EQ(runs(), 1) << "a cached file is not fetched again";
    EXPECT_EQ(EnsureCachedAudio(cache, "..", "http://127.0.0.1:9", nullptr), "");
    EXPECT_EQ(runs(), 1);

    // A chapter refresh runs once, then its file waits for the next play.
    RefreshChapters(cache, "vid2", "http://127.0.0.1:9", nullptr);
    // vid2 has no marker, so the refresh runs and leaves a file that findRefreshedAudio finds.
    EXPECT_FALSE(cache.findRefreshedAudio("vid2").empty());
    RefreshChapters(cache, "vid2", "http://127.0.0.1:9", nullptr);
    RefreshChapters(cache, "vid1", "http://127.0.0.1:9", nullptr);  // marked: made with chapters
    // Two starts in all: vid1's download and vid2's first refresh; neither the second vid2 refresh
    // nor the marked vid1 ran again.
    EXPECT_EQ(runs(), 2);
}

// accept is true only for the id of the latest begin, and only once; cancel drops the pending id.
TEST(HybridSwitch, OnlyThePendingVideoSwitchesAndOnlyOnce) {
    HybridSwitch s;
    EXPECT_FALSE(s.accept("a"));
    s.begin("a");
    EXPECT_FALSE(s.accept("b"));
    EXPECT_TRUE(s.accept("a"));
    EXPECT_FALSE(s.accept("a"));
    s.begin("a");
    s.cancel();  // something else was opened meanwhile
    EXPECT_FALSE(s.accept("a"));
}

}  // namespace
}  // namespace lirevo::youtube

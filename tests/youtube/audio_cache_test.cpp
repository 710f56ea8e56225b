/*
 * Tests AudioCache, a folder of "yt-<id>.<ext>" audio files: lookup by id, refusal of ids that
 * could point outside it, the yt-dlp output template, swapping in a refreshed download, and
 * trimming to a size limit. Each test gets a new cache under a per-process temporary path holding
 * a '%' and a space, and file() writes entries of a chosen size and age.
 */
#include "youtube/audio_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace lirevo::youtube {
namespace {

namespace fs = std::filesystem;

class AudioCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("lirevo-cache-test-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "100% cache" / "YouTubeCache");
        cache_ = std::make_unique<AudioCache>((root_ / "100% cache" / "YouTubeCache").string());
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path file(const std::string& name, std::size_t bytes = 1, int ageSeconds = 0) {
        const fs::path path = fs::path(cache_->folder()) / name;
        // The temporary stream closes at the end of this statement, so the write lands before the
        // time is set and cannot move it forward again.
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
        return path;
    }

    fs::path root_;
    std::unique_ptr<AudioCache> cache_;
};

TEST_F(AudioCacheTest, TheFirstExtensionFoundIsTheEntry) {
    EXPECT_EQ(cache_->findCachedAudio("abc"), "");
    file("yt-abc.webm");
    EXPECT_EQ(cache_->findCachedAudio("abc"), cache_->folder() + "/yt-abc.webm");
    file("yt-abc.m4a");
    // .m4a wins though .webm was written first, so the lookup follows a fixed extension order, not
    // age.
    EXPECT_EQ(cache_->findCachedAudio("abc"), cache_->folder() + "/yt-abc.m4a");
    // An id that could name something outside never matches, whatever is there.
    std::ofstream(root_ / "100% cache" / "yt-..m4a") << "x";
    EXPECT_EQ(cache_->findCachedAudio("../x"), "");
    EXPECT_EQ(cache_->findCachedAudio(".."), "");
    EXPECT_FALSE(cache_->writeMarker("../../evil"));
    // The folder's '%' comes back doubled, followed by "yt-abc.%(ext)s" for yt-dlp to fill in.
    EXPECT_EQ(cache_->outputTemplate("abc", false), cache_->folder().substr(0, cache_->folder().find('%')) +
                                                        "%% cache/YouTubeCache/yt-abc.%(ext)s");
}

TEST_F(AudioCacheTest, ARefreshedFileTakesThePlaceOfTheOldEntry) {
    file("yt-abc.webm", 5);
    EXPECT_FALSE(cache_->applyRefreshedAudio("abc"));
    file("yt-abc.refresh.m4a", 7);
    // The 7-byte refresh file becomes yt-abc.m4a, the 5-byte .webm goes and a marker is written.
    EXPECT_TRUE(cache_->applyRefreshedAudio("abc"));
    EXPECT_EQ(cache_->findCachedAudio("abc"), cache_->folder() + "/yt-abc.m4a");
    EXPECT_EQ(fs::file_size(cache_->findCachedAudio("abc")), 7u);
    EXPECT_FALSE(fs::exists(fs::path(cache_->folder()) / "yt-abc.webm"));
    EXPECT_TRUE(cache_->hasMarker("abc"));
    EXPECT_EQ(cache_->findRefreshedAudio("abc"), "");
}

// Only the cache's own files count and go: not another program's file, a folder, or a link's target.
TEST_F(AudioCacheTest, TheLimitDeletesTheOldestOfTheCachesOwnFiles) {
    const std::size_t mb = 1 << 20;
    file("yt-old.m4a", mb, 300);
    file("yt-middle.m4a", mb, 200);
    file("yt-new.m4a", mb, 100);
    // The largest and oldest file, but without the "yt-" prefix it is never counted or deleted.
    file("notes.txt", 5 * mb, 400);
    fs::create_directories(fs::path(cache_->folder()) / "yt-folder.d");
    std::ofstream(root_ / "outside.m4a") << std::string(mb, 'y');
    fs::create_symlink(root_ / "outside.m4a", fs::path(cache_->folder()) / "yt-link.m4a");

    EXPECT_EQ(cache_->size(), 3 * mb);
    // At limit 3 the 3 MiB fits and nothing goes; at 1 the two oldest (300 s and 200 s) go,
    // leaving yt-new.
    EXPECT_EQ(cache_->enforceLimit(3), 0);
    EXPECT_EQ(cache_->enforceLimit(1), 2);
    EXPECT_EQ(cache_->findCachedAudio("new"), cache_->folder() + "/yt-new.m4a");
    EXPECT_EQ(cache_->findCachedAudio("old"), "");
    EXPECT_EQ(cache_->findCachedAudio("middle"), "");

    // Only yt-new is left of the cache's own files, so clear returns 1.
    EXPECT_EQ(cache_->clear(), 1);
    EXPECT_EQ(cache_->size(), 0u);
    EXPECT_TRUE(fs::exists(fs::path(cache_->folder()) / "notes.txt"));
    EXPECT_TRUE(fs::exists(fs::path(cache_->folder()) / "yt-folder.d"));
    EXPECT_TRUE(fs::exists(root_ / "outside.m4a"));
}

}  // namespace
}  // namespace lirevo::youtube

/*
 * Tests the folder scanner and the media extension tables on real files that TempTree creates
 * under a temporary root. scanFolderSorted returns full paths in one sorted list, while scanFolder
 * appends them as it walks folder by folder. listFolderOf lists the audio files beside an opened
 * file, together with the index to start from. The tables test checks their sizes, the
 * case-insensitive extension checks and the open-dialog wildcard built from the filters.
 */
#include "playlist/folder_scan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "playlist/media_extensions.h"
#include "temp_tree.h"

namespace lirevo {
namespace {

using lirevo::testing::TempTree;
namespace fs = std::filesystem;

std::vector<std::string> relativeTo(const TempTree& tree, const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    // Drops the root and the one separator after it, so every path passed in must start with the
    // root followed by one character.
    for (const auto& p : paths) out.push_back(p.substr(tree.root().size() + 1));
    return out;
}

TEST(FolderScan, PicksAudioFilesAndSortsLikeAddFolder) {
    TempTree tree;
    // Only files with a dot and a scanned audio extension are expected back, the hidden one
    // included; the picture, video, playlist and the names noext and mp3 are not.
    for (const char* f : {"b.mp3", "A.mp3", "a/x.mp3", "a-b.mp3", "LOUD.FLAC", ".hidden.ogg", "cover.jpg",
                          "video.mp4", "list.m3u", "noext", "mp3", "deep/er/song.opus"}) {
        tree.file(f);
    }
    // The whole list sorts by bytes: upper case comes before lower case, and a-b.mp3 comes before
    // a/x.mp3 because '-' sorts before '/'.
    EXPECT_EQ(relativeTo(tree, scanFolderSorted(tree.root())),
              (std::vector<std::string>{".hidden.ogg", "A.mp3", "LOUD.FLAC", "a-b.mp3", "a/x.mp3", "b.mp3",
                                        "deep/er/song.opus"}));
    // The folder-by-folder order puts a folder's files where the folder's name sorts.
    std::vector<std::string> walked;
    scanFolder(tree.root(), walked);
    EXPECT_EQ(relativeTo(tree, walked),
              (std::vector<std::string>{".hidden.ogg", "A.mp3", "LOUD.FLAC", "a/x.mp3", "a-b.mp3", "b.mp3",
                                        "deep/er/song.opus"}));
    EXPECT_TRUE(scanFolderSorted(tree.path("missing")).empty());
}

TEST(FolderScan, StopsBelowTheDeepestLevel) {
    TempTree tree;
    std::string relative;
    // Puts one file at each level from 0 to kMaxScanDepth + 2, each level a folder named l inside
    // the one above; only levels 0 to kMaxScanDepth, that is kMaxScanDepth + 1 files, are
    // expected.
    for (int level = 0; level <= kMaxScanDepth + 2; ++level) {
        tree.file(relative + "f" + std::to_string(level) + ".mp3");
        relative += "l/";
    }
    const auto found = scanFolderSorted(tree.root());
    EXPECT_EQ(found.size(), static_cast<std::size_t>(kMaxScanDepth + 1));
    for (const auto& f : found) EXPECT_EQ(f.find("f33.mp3"), std::string::npos) << f;
}

TEST(FolderScan, NeverFollowsSymbolicLinks) {
    TempTree tree;
    tree.file("music/real.mp3");
    const std::string outside = tree.file("outside/secret.mp3");
    // The loop link points back into music, so following it would never end; the elsewhere link
    // and the file link both reach outside music.
    fs::create_directory_symlink(tree.path("music"), tree.path("music/loop"));
    fs::create_directory_symlink(tree.path("outside"), tree.path("music/elsewhere"));
    fs::create_symlink(outside, tree.path("music/linked.mp3"));
    EXPECT_EQ(relativeTo(tree, scanFolderSorted(tree.path("music"))),
              std::vector<std::string>{"music/real.mp3"});
}

TEST(FolderScan, ListFolderOfFindsTheOpenedFile) {
    TempTree tree;
    for (int i = 0; i < 10; ++i) tree.file("album/" + std::to_string(i) + ".mp3");
    tree.file("album/clip.mp4");
    tree.file("album/Song.OGG");
    tree.file("album/song.ogg");
    // A folder with an audio name must not be listed, while the file link made next, unlike in the
    // scan, is listed.
    tree.folder("album/sub.mp3");
    fs::create_symlink(tree.path("album/3.mp3"), tree.path("album/3-link.mp3"));
    struct Case {
        const char* name;
        std::string opened;
        std::string wantStart;
    };
    const Case cases[] = {
        {"the opened file", "album/5.mp3", "album/5.mp3"},
        {"exact case first", "album/song.ogg", "album/song.ogg"},
        {"other case when nothing matches exactly", "album/SONG.ogg", "album/Song.OGG"},
        {"a video starts at the first audio file", "album/clip.mp4", "album/0.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FolderListing listing = listFolderOf(tree.path(c.opened));
        EXPECT_EQ(listing.items.size(), 13u);  // ten, the link to a file, two .ogg; no video, no folder
        ASSERT_GE(listing.startIndex, 0);
        ASSERT_LT(listing.startIndex, static_cast<int>(listing.items.size()));
        EXPECT_EQ(listing.items[static_cast<std::size_t>(listing.startIndex)], tree.path(c.wantStart));
    }
    // A name with no folder part comes back alone, and so does a path whose folder does not exist;
    // a folder holding only a video gives nothing.
    const FolderListing bare = listFolderOf("song.mp3");
    EXPECT_EQ(bare.items, std::vector<std::string>{"song.mp3"});
    const FolderListing missing = listFolderOf(tree.path("nowhere/a.mp3"));
    EXPECT_EQ(missing.items, std::vector<std::string>{tree.path("nowhere/a.mp3")});
    EXPECT_TRUE(listFolderOf(tree.file("videos/clip.mkv")).items.empty());
}

TEST(MediaExtensions, TablesAndFilters) {
    EXPECT_EQ(kScanExtensions.size(), 17u);
    EXPECT_EQ(kVideoExtensions.size(), 17u);
    EXPECT_EQ(kRegistrationExtensions.size(), 49u);
    EXPECT_EQ(kOpenFilters.size(), 5u);
    // Only the last path part counts, and the extension comes back in lower case.
    EXPECT_EQ(extensionOf("/a.b/C.Mp3"), ".mp3");
    EXPECT_EQ(extensionOf("/a/b"), "");
    EXPECT_TRUE(hasScanExtension("/x/Y.WAV"));
    EXPECT_FALSE(hasScanExtension("/x/y.mp2"));
    EXPECT_TRUE(hasVideoExtension("/x/y.RMVB"));
    EXPECT_TRUE(hasMediaExtension("/x/y.it"));
    // Each pattern is followed by its upper-case copy, while the catch-all pattern stays single.
    EXPECT_EQ(bothCasePatterns("*.mp3;*.m4b"), "*.mp3;*.MP3;*.m4b;*.M4B");
    EXPECT_EQ(bothCasePatterns(kOpenFilters[4].patterns), "*.*");
    const std::string wildcard =
        openDialogWildcard([](std::string_view label) { return "<" + std::string(label) + ">"; });
    EXPECT_TRUE(wildcard.starts_with("<All Supported>|*.mp3;*.MP3;*.mp2;*.MP2;")) << wildcard;
    EXPECT_TRUE(
        wildcard.ends_with("|<Playlists>|*.m3u;*.M3U;*.m3u8;*.M3U8;*.pls;*.PLS|<All Files (*.*)>|*.*"))
        << wildcard;
    // Every registered type can be chosen in the first filter.
    for (const auto ext : kRegistrationExtensions) {
        // Adding ';' to the list and to each pattern makes only whole patterns match, so a pattern
        // that is a prefix of another is not mistaken for it.
        EXPECT_NE((std::string(kOpenFilters[0].patterns) + ";").find("*" + std::string(ext) + ";"),
                  std::string::npos)
            << ext;
    }
}

}  // namespace
}  // namespace lirevo

/*
 * Builds gzip-compressed pax archives in memory with libarchive, hands them to unpackSafely as
 * open temporary files, and checks both the returned status and what lands on disk. Each test gets
 * a fresh mkdtemp folder with an empty place subfolder. The staging path under place is left for
 * unpackSafely to create, so an empty place after a call shows that a refusal left nothing behind.
 * kGoodRelease is the baseline: tests copy it, splice in one bad entry or tighten a cap, and
 * compare the resulting UnpackStatus.
 */
#include "maintenance/safe_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace lirevo::maintenance {
namespace {

namespace fs = std::filesystem;

// One archive member to write: kind picks the libarchive file type and how data is used, and mode
// becomes the entry's permission bits.
struct Entry {
    enum Kind { File, Folder, Link, HardLink, Fifo } kind;
    std::string name;
    std::string data = {};  // a file's content, a link's target
    unsigned mode = 0644;
};

// Lets unique_ptr close a stdio stream, so each archive file is released when its File goes out of
// scope.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A gzip-compressed pax archive of the entries, written by libarchive, as an open file.
File tarball(const std::vector<Entry>& entries) {
    // The compressed archive is written into this 1 MiB buffer, and used receives how many of its
    // bytes were filled.
    std::vector<char> buffer(1u << 20);
    std::size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_perm(entry, e.mode);
        switch (e.kind) {
            case Entry::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                // Only regular files carry a size, and it must equal the byte count written after
                // the header.
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
                break;
            case Entry::Folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case Entry::Link:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.data.c_str());
                break;
            case Entry::HardLink:
                // A hard link is written as a regular-file header naming its target, with no size
                // and no data of its own.
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.data.c_str());
                break;
            case Entry::Fifo:
                archive_entry_set_filetype(entry, AE_IFIFO);
                break;
        }
        archive_write_header(a, entry);
        // Data follows the header only for File entries, which is why only they set a size.
        if (e.kind == Entry::File) archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    // The filled part of the buffer is copied into an anonymous temporary file and rewound, so the
    // reader starts at byte zero.
    File file(std::tmpfile());
    std::fwrite(buffer.data(), 1, used, file.get());
    std::rewind(file.get());
    return file;
}

class SafeUnpackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the string must be writable, and afterwards it
        // holds the created path.
        std::string tmpl = (fs::temp_directory_path() / "lirevo-unpack-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        // Only place is created; staging beneath it is left for unpackSafely to make.
        fs::create_directory(m_dir / "place");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Staging sits two levels down, so that a name reaching one or two folders up lands in folders
    // the test watches.
    std::string staging() const { return (m_dir / "place" / "staging").string(); }
    // Lists every path below dir recursively; an empty result is how the tests show that nothing
    // was written.
    std::vector<std::string> everythingUnder(const fs::path& dir) const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().string());
        return names;
    }

    fs::path m_dir;
};

// One top-level folder holding a set-user-id program (04755), a world-writable folder (0777), a
// relative symlink, a link that goes out and back in through lib/../lib, a hard link to the
// program, and a name with a leading ./ that still counts as inside the same folder.
const std::vector<Entry> kGoodRelease = {
    {Entry::Folder, "lirevo/", {}, 0755},
    {Entry::File, "lirevo/lirevo", "the program", 04755},
    {Entry::Folder, "lirevo/lib/", {}, 0777},
    {Entry::File, "lirevo/lib/libx.so.1", "library", 0644},
    {Entry::Link, "lirevo/lib/libx.so", "libx.so.1"},
    {Entry::Link, "lirevo/docs", "lib/../lib"},
    {Entry::HardLink, "lirevo/lirevo-copy", "lirevo/lirevo"},
    {Entry::File, "./lirevo/readme.txt", "read me"},
};

// Expects programFolder to be the canonical path of the single top folder, set-id bits cleared
// (mask 07000), world-write cleared (mask 0002), the hard link kept as a second name (st_nlink 2),
// and symlink targets kept as written.
TEST_F(SafeUnpackTest, UnpacksTheOneFolderWithoutSetIdBits) {
    File archive = tarball(kGoodRelease);
    const UnpackResult r = unpackSafely(archive.get(), staging());
    // On failure, r.entry is streamed so the output names the offending entry.
    ASSERT_EQ(r.status, UnpackStatus::Unpacked) << r.entry;
    const fs::path program = r.programFolder;
    EXPECT_EQ(program, fs::canonical(staging()) / "lirevo");
    std::ifstream in(program / "lirevo");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the program");
    struct stat st {};
    ASSERT_EQ(::stat((program / "lirevo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07000, 0u) << "no set-user-id bit";
    EXPECT_EQ(st.st_nlink, 2u) << "the hard link is kept inside";
    ASSERT_EQ(::stat((program / "lib").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0002, 0u) << "no world-writable folder";
    EXPECT_EQ(fs::read_symlink(program / "lib" / "libx.so"), "libx.so.1");
    EXPECT_TRUE(fs::exists(program / "readme.txt"));
}

// One entry that reaches outside refuses the whole archive: nothing is left in staging or beside it.
TEST_F(SafeUnpackTest, RefusesTheWholeArchiveForOneBadEntry) {
    // escaped sits beside place, two folders above staging, which is where the dot-dot and link
    // cases aim.
    const std::string outside = (m_dir / "escaped").string();
    struct Case {
        const char* what;
        Entry bad;
        UnpackStatus status;
    };
    // Each case is a different way out: dot-dot in a name, an absolute name, a symlink target
    // climbing past the top folder, an absolute target, a climb hidden behind .. segments, a hard
    // link outside, a special file, and a second top-level name.
    const Case cases[] = {
        {"dot-dot", {Entry::File, "lirevo/../../escaped", "x"}, UnpackStatus::RefusedEntry},
        {"absolute path", {Entry::File, outside, "x"}, UnpackStatus::RefusedEntry},
        {"link out of the target", {Entry::Link, "lirevo/out", "../../escaped"}, UnpackStatus::RefusedEntry},
        {"absolute link", {Entry::Link, "lirevo/out", "/etc"}, UnpackStatus::RefusedEntry},
        {"link out through another link",
         {Entry::Link, "lirevo/lib/up", "../lib/../../.."},
         UnpackStatus::RefusedEntry},
        {"hard link out", {Entry::HardLink, "lirevo/h", "../escaped"}, UnpackStatus::RefusedEntry},
        {"fifo", {Entry::Fifo, "lirevo/fifo"}, UnpackStatus::RefusedEntry},
        {"a second top-level entry", {Entry::File, "stray.txt", "x"}, UnpackStatus::NotOneFolder},
    };
    for (const Case& c : cases) {
        std::vector<Entry> entries = kGoodRelease;
        // Inserted at index 3, after the top folder, the program and lib, so earlier entries may
        // already be on disk when the bad one is met; the empty-place check shows they were
        // removed.
        entries.insert(entries.begin() + 3, c.bad);
        File archive = tarball(entries);
        const UnpackResult r = unpackSafely(archive.get(), staging());
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_TRUE(r.programFolder.empty()) << c.what;
        EXPECT_FALSE(fs::exists(outside)) << c.what;
        // place must be empty, so even the staging folder itself is gone after a refusal.
        EXPECT_TRUE(everythingUnder(m_dir / "place").empty()) << c.what;
    }
}

// Textually, a/b/../.. from lirevo is lirevo itself. On disk, a/b resolves to lirevo, so a/b/.. is
// staging and a/b/../.. is place, above staging.
TEST_F(SafeUnpackTest, LinksThroughLinksThatEscapeOnDiskAreRefused) {
    // Each link alone stays inside as written; together they point above the staging folder.
    std::vector<Entry> entries = kGoodRelease;
    entries.push_back({Entry::Folder, "lirevo/a/", {}, 0755});
    entries.push_back({Entry::Link, "lirevo/a/b", ".."});
    entries.push_back({Entry::Link, "lirevo/c", "a/b/../.."});
    File archive = tarball(entries);
    EXPECT_EQ(unpackSafely(archive.get(), staging()).status, UnpackStatus::RefusedEntry);
    EXPECT_TRUE(everythingUnder(m_dir / "place").empty());
}

// kGoodRelease has eight entries, above the cap of 3. Its file contents alone total 25 bytes (11 +
// 7 + 7), above the cap of 20.
TEST_F(SafeUnpackTest, CapsAndUnreadableArchives) {
    {
        File archive = tarball(kGoodRelease);
        EXPECT_EQ(unpackSafely(archive.get(), staging(), {.maxBytes = 1u << 20, .maxEntries = 3}).status,
                  UnpackStatus::TooManyEntries);
    }
    {
        File archive = tarball(kGoodRelease);
        EXPECT_EQ(unpackSafely(archive.get(), staging(), {.maxBytes = 20, .maxEntries = 100}).status,
                  UnpackStatus::TooLarge);
    }
    {
        File archive(std::tmpfile());
        // Plain text with no archive header must come back as Unreadable.
        std::fputs("this is no archive at all, just text long enough to be looked at", archive.get());
        std::rewind(archive.get());
        EXPECT_EQ(unpackSafely(archive.get(), staging()).status, UnpackStatus::Unreadable);
    }
    // None of the three refusals may leave staging or anything else under place.
    EXPECT_TRUE(everythingUnder(m_dir / "place").empty());
}

// A staging folder that already exists is refused with StagingNotMade, and its contents, here the
// file keep, must survive untouched.
TEST_F(SafeUnpackTest, AnExistingStagingFolderIsLeftAlone) {
    fs::create_directory(staging());
    std::ofstream(fs::path(staging()) / "keep") << "x";
    File archive = tarball(kGoodRelease);
    EXPECT_EQ(unpackSafely(archive.get(), staging()).status, UnpackStatus::StagingNotMade);
    EXPECT_TRUE(fs::exists(fs::path(staging()) / "keep"));
}

}  // namespace
}  // namespace lirevo::maintenance

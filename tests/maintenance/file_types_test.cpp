/*
 * Checks how the program claims media types on a freedesktop system. It covers the table pairing
 * each registration extension with its MIME types, the quoting of the program path in a desktop
 * entry's Exec line, and the text-only edits withOurDefaults and withoutOurDefaults make to
 * mimeapps.list. FileTypesTest points FileTypeFolders at a fresh temporary tree and runs
 * registerFileTypes, fileTypesRegistered and unregisterFileTypes against real files, comparing
 * inodes to tell whether a file was written again. The last test hands the result to GLib's gio
 * tool to show that a file would really open with the program.
 */
#include "maintenance/file_types.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "maintenance/desktop_entry.h"
#include "playlist/media_extensions.h"

namespace lirevo::maintenance {
namespace {

namespace fs = std::filesystem;

// Reads a whole file as bytes; a missing file gives an empty string, since the failed stream
// yields no characters.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MimeTypesTest, EveryRegisteredExtensionHasItsRow) {
    const auto table = extensionTypes();
    // The table must list the extensions in the same order as kRegistrationExtensions, one row
    // each, and exactly the five extensions named below may have no types.
    ASSERT_EQ(table.size(), kRegistrationExtensions.size());
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].extension, kRegistrationExtensions[i]);
    for (const auto& row : table) {
        const bool none = row.types.empty();
        const bool unknown =
            std::set<std::string_view>{".mp1", ".alac", ".rmi", ".cda", ".umx"}.count(row.extension);
        EXPECT_EQ(none, unknown) << row.extension;
    }
    // The collected types must include each of the first five listed, leave out the two listed
    // after, and hold no duplicate.
    const std::vector<std::string> types = registrationMimeTypes();
    for (const char* type :
         {"audio/mpeg", "audio/x-vorbis+ogg", "audio/x-opus+ogg", "video/mp2t", "audio/x-scpls"})
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
    for (const char* type : {"text/vnd.trolltech.linguist", "application/x-object"})
        EXPECT_EQ(std::find(types.begin(), types.end(), type), types.end()) << type;
    EXPECT_EQ(std::set<std::string>(types.begin(), types.end()).size(), types.size()) << "each type once";
}

// Each type we claim for an extension is one the system's MIME database gives it.
TEST(MimeTypesTest, TypesAreTheMimeDatabases) {
    std::ifstream globs("/usr/share/mime/globs2");
    if (!globs) GTEST_SKIP() << "no shared-mime-info";
    // Each globs2 line is weight:type:glob, possibly followed by more fields. The third getline
    // stops at the next colon so the glob is kept without them, and lines with fewer than three
    // fields, such as comments, are skipped.
    std::map<std::string, std::set<std::string>> byGlob;
    for (std::string line; std::getline(globs, line);) {
        std::istringstream fields(line);
        std::string weight, type, glob;
        if (std::getline(fields, weight, ':') && std::getline(fields, type, ':') &&
            std::getline(fields, glob, ':'))
            byGlob[glob].insert(type);
    }
    // Every type claimed for an extension must appear among the database's types for star plus
    // that extension, for example *.mp3.
    for (const auto& row : extensionTypes())
        for (const std::string_view type : row.types)
            EXPECT_TRUE(byGlob["*" + std::string(row.extension)].count(std::string(type)))
                << row.extension << " " << type;
}

// The expected values follow the Desktop Entry rules. The path goes in double quotes, and a quote,
// dollar, backtick or backslash gets a backslash before it; the file's string escaping then
// doubles every backslash, so a quote in the path becomes two backslashes and the quote. A single
// quote needs nothing, while a percent sign or a line break cannot be written at all.
TEST(DesktopEntryTest, ExecQuotesThePathByTheRules) {
    struct Case {
        const char* path;
        const char* exec;  // nullptr: cannot be written
    };
    const Case cases[] = {
        {"/opt/lirevo/lirevo", R"("/opt/lirevo/lirevo")"},
        {"/home/a b/lirevo", R"("/home/a b/lirevo")"},
        {"/x/\"q\"/lirevo", R"("/x/\\"q\\"/lirevo")"},
        {"/x/$HOME/lirevo", R"("/x/\\$HOME/lirevo")"},
        {"/x/`id`/lirevo", R"("/x/\\`id\\`/lirevo")"},
        {"/x/it's/lirevo", R"("/x/it's/lirevo")"},
        {"/x/back\\slash/lirevo", R"("/x/back\\\\slash/lirevo")"},
        {"/x/100%/lirevo", nullptr},
        {"/x/line\nbreak/lirevo", nullptr},
    };
    // A missing value prints as (none), so a failed case still shows what was expected.
    for (const Case& c : cases) {
        const auto exec = execArgument(c.path);
        if (c.exec)
            EXPECT_EQ(exec.value_or("(none)"), c.exec) << c.path;
        else
            EXPECT_FALSE(exec.has_value()) << c.path;
    }
}

TEST(MimeappsTest, OurIdFirstAndEveryOtherLineByteForByte) {
    const std::vector<std::string> types = {"audio/mpeg", "audio/flac", "video/mp4"};
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    // The second case shows the rules. Our id moves to the front of an existing line, gaining a
    // trailing semicolon, and other sections and lines keep their CRLF endings, spacing and
    // comments. Types not yet listed are appended with plain newlines at the end of [Default
    // Applications], before the next section. Without that section, one is added after the others,
    // separated by a blank line.
    const Case cases[] = {
        {"no file", "",
         "[Default Applications]\naudio/mpeg=lirevo.desktop;\naudio/flac=lirevo.desktop;\n"
         "video/mp4=lirevo.desktop;\n"},
        {"others kept after us, other lines untouched",
         "# mine\r\n[Added Associations]\r\naudio/mpeg=vlc.desktop;\r\n\r\n[Default Applications]\r\n"
         "audio/mpeg=vlc.desktop;mpv.desktop\r\ntext/plain = gedit.desktop;\r\n  # note\r\n\r\n"
         "[Removed Associations]\r\nvideo/mp4=totem.desktop;",
         "# mine\r\n[Added Associations]\r\naudio/mpeg=vlc.desktop;\r\n\r\n[Default Applications]\r\n"
         "audio/mpeg=lirevo.desktop;vlc.desktop;mpv.desktop;\r\ntext/plain = gedit.desktop;\r\n  # "
         "note\r\n\r\n"
         "audio/flac=lirevo.desktop;\nvideo/mp4=lirevo.desktop;\n"
         "[Removed Associations]\r\nvideo/mp4=totem.desktop;"},
        {"moved to the front", "[Default Applications]\naudio/flac=a.desktop;lirevo.desktop;b.desktop;",
         "[Default "
         "Applications]\naudio/flac=lirevo.desktop;a.desktop;b.desktop;\naudio/mpeg=lirevo.desktop;\n"
         "video/mp4=lirevo.desktop;\n"},
        {"section added after the others", "[Added Associations]\nx/y=z.desktop;",
         "[Added Associations]\nx/y=z.desktop;\n\n[Default Applications]\naudio/mpeg=lirevo.desktop;\n"
         "audio/flac=lirevo.desktop;\nvideo/mp4=lirevo.desktop;\n"},
    };
    for (const Case& c : cases) {
        const std::string after = withOurDefaults(c.before, types);
        EXPECT_EQ(after, c.after) << c.what;
        // Running the edit on its own output must return it unchanged, so registering twice
        // produces the same text.
        EXPECT_EQ(withOurDefaults(after, types), after) << c.what << ": a second pass changes nothing";
    }
}

TEST(MimeappsTest, UnregisteringRemovesOnlyOurId) {
    const std::string before =
        "[Default Applications]\r\naudio/mpeg=lirevo.desktop;vlc.desktop;\r\naudio/flac=lirevo.desktop;\r\n"
        "text/plain=gedit.desktop;\r\nvideo/mp4 = totem.desktop;\r\n[Added Associations]\r\n"
        "audio/flac=lirevo.desktop;\r\n";
    // Only our id leaves [Default Applications]. audio/flac, which held nothing else there, loses
    // its whole line, while the same type under [Added Associations] stays.
    EXPECT_EQ(withoutOurDefaults(before),
              "[Default Applications]\r\naudio/mpeg=vlc.desktop;\r\n"
              "text/plain=gedit.desktop;\r\nvideo/mp4 = totem.desktop;\r\n[Added Associations]\r\n"
              "audio/flac=lirevo.desktop;\r\n");
    const std::string foreign = "[Default Applications]\nvideo/mp4 = totem.desktop\n";
    // Text without our id comes back byte for byte, even a value with no trailing semicolon.
    EXPECT_EQ(withoutOurDefaults(foreign), foreign);
}

// Each test gets its own directory from mkdtemp. Only config is created up front, so registration
// must make data/applications itself.
class FileTypesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "lirevo-types-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        m_folders = {(m_dir / "data").string(), (m_dir / "config").string()};
        fs::create_directories(m_dir / "config");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path mimeapps() const { return m_dir / "config" / "mimeapps.list"; }
    fs::path desktop() const { return m_dir / "data" / "applications" / "lirevo.desktop"; }
    // Returns the file's inode, or 0 when stat fails; a file replaced on disk gets a new inode,
    // while one left alone keeps its own.
    ino_t inodeOf(const fs::path& path) const {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    fs::path m_dir;
    FileTypeFolders m_folders;
};

TEST_F(FileTypesTest, RegistersOnceAndFollowsAMovedProgram) {
    const std::string others = "[Default Applications]\nimage/png=eog.desktop;\naudio/mpeg=vlc.desktop;\n";
    // The existing defaults for image/png and audio/mpeg must survive registration.
    std::ofstream(mimeapps(), std::ios::binary) << others;
    EXPECT_FALSE(fileTypesRegistered(m_folders, "/opt/lirevo/lirevo"));
    std::string err;
    ASSERT_TRUE(registerFileTypes(m_folders, "/opt/lirevo/lirevo", &err)) << err;
    EXPECT_TRUE(fileTypesRegistered(m_folders, "/opt/lirevo/lirevo"));
    const std::string list = readFile(mimeapps());
    // audio/mpeg keeps vlc.desktop after our id, and image/png is untouched.
    EXPECT_TRUE(
        list.starts_with("[Default Applications]\nimage/png=eog.desktop;\n"
                         "audio/mpeg=lirevo.desktop;vlc.desktop;\n"))
        << list;
    // The Exec line quotes the path and ends with %f, so each start of the program gets one file.
    EXPECT_NE(readFile(desktop()).find("\nExec=\"/opt/lirevo/lirevo\" %f\n"), std::string::npos);

    // Everything in place: nothing is written again.
    const ino_t listInode = inodeOf(mimeapps());
    const ino_t entryInode = inodeOf(desktop());
    ASSERT_TRUE(registerFileTypes(m_folders, "/opt/lirevo/lirevo"));
    EXPECT_EQ(inodeOf(mimeapps()), listInode);
    EXPECT_EQ(inodeOf(desktop()), entryInode);

    // Moved: the entry still names the old path, so it counts as not registered and is rewritten.
    EXPECT_FALSE(fileTypesRegistered(m_folders, "/home/u/Lirevo/lirevo"));
    ASSERT_TRUE(registerFileTypes(m_folders, "/home/u/Lirevo/lirevo"));
    EXPECT_NE(readFile(desktop()).find("\nExec=\"/home/u/Lirevo/lirevo\" %f\n"), std::string::npos);
    EXPECT_EQ(inodeOf(mimeapps()), listInode);

    ASSERT_TRUE(unregisterFileTypes(m_folders));
    // Unregistering restores the list byte for byte: our id goes, and so do the lines it alone
    // filled.
    EXPECT_EQ(readFile(mimeapps()), others);
    EXPECT_FALSE(fs::exists(desktop()));
}

TEST_F(FileTypesTest, APercentInThePathGoesThroughALink) {
    // A percent sign cannot appear in Exec, so registration links data/Lirevo/lirevo to the
    // program and names the link instead.
    ASSERT_TRUE(registerFileTypes(m_folders, "/x/100%/lirevo"));
    const fs::path link = m_dir / "data" / "Lirevo" / "lirevo";
    EXPECT_EQ(fs::read_symlink(link), "/x/100%/lirevo");
    EXPECT_NE(readFile(desktop()).find("\nExec=\"" + link.string() + "\" %f\n"), std::string::npos);
    // Registration is judged by where the link points, so another path with the same file name
    // does not count.
    EXPECT_TRUE(fileTypesRegistered(m_folders, "/x/100%/lirevo"));
    EXPECT_FALSE(fileTypesRegistered(m_folders, "/y/100%/lirevo")) << "the link points elsewhere";
    ASSERT_TRUE(unregisterFileTypes(m_folders));
    EXPECT_FALSE(fs::is_symlink(link));
}

// GLib itself, as file managers use it: our entry is the default for audio/mpeg, and opening a file
// starts the program at a hostile path with the file as its one argument.
TEST_F(FileTypesTest, GlibOpensFilesWithTheProgram) {
    // The test needs the gio command and is skipped without it.
    if (std::system("gio version >/dev/null 2>&1") != 0) GTEST_SKIP() << "gio is not installed";
    const fs::path media = m_dir / "song one.mp3";
    std::ofstream(media) << "ID3";
    // The system's MIME database without the system's applications.
    fs::create_directories(m_dir / "system");
    // Only the MIME database is linked into the private XDG_DATA_DIRS, so no system application
    // can compete for the default.
    fs::create_directory_symlink("/usr/share/mime", m_dir / "system" / "mime");
    // Each folder name holds a character the Exec quoting must escape, or the percent sign that
    // forces the link.
    for (const std::string folder : {"a b", "q\"uote", "dollar$HOME", "back`tick`", "it's", "100%"}) {
        SCOPED_TRACE(folder);
        const fs::path program = m_dir / "programs" / folder / "lirevo";
        const fs::path out = m_dir / "argv.txt";
        fs::remove(out);
        fs::create_directories(program.parent_path());
        // Written aside and renamed, so the test never reads it half written.
        std::ofstream(program) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << out.string() << ".part' && mv '"
                               << out.string() << ".part' '" << out.string() << "'\n";
        fs::permissions(program, fs::perms::owner_all);
        ASSERT_TRUE(registerFileTypes(m_folders, program.string()));

        // Every XDG variable points inside the test tree, and XDG_CONFIG_DIRS names a folder that
        // does not exist, so gio sees only what registration wrote.
        const std::string env = "env XDG_DATA_HOME='" + m_folders.dataHome + "' XDG_CONFIG_HOME='" +
                                m_folders.configHome + "' XDG_DATA_DIRS='" + (m_dir / "system").string() +
                                "' XDG_CONFIG_DIRS='" + (m_dir / "none").string() + "' ";
        const std::string answer = m_dir / "mime.txt";
        for (const std::string type : {"audio/mpeg", "audio/x-vorbis+ogg"}) {
            // gio mime must name our entry as the default for both types.
            ASSERT_EQ(std::system((env + "gio mime " + type + " > '" + answer + "' 2>&1").c_str()), 0);
            EXPECT_NE(readFile(answer).find("Default application for “" + type + "”: lirevo.desktop"),
                      std::string::npos)
                << readFile(answer);
        }
        // gio open starts the program without waiting for it, so the loop below polls for the
        // renamed output up to 500 times, 20 ms apart, ten seconds in all.
        ASSERT_EQ(std::system((env + "gio open '" + media.string() + "' 2>&1").c_str()), 0);
        for (int i = 0; i < 500 && !fs::exists(out); ++i) ::usleep(20'000);
        // The script prints each argument followed by a bar, so a single bar after the media path
        // means exactly one argument, unsplit despite the space in its name.
        EXPECT_EQ(readFile(out), media.string() + "|");
    }
}

}  // namespace
}  // namespace lirevo::maintenance

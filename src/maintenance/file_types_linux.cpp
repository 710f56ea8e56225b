/*
 * Carries out file-type registration on disk for the current user. It finds the XDG data and
 * config folders, writes the desktop entry from desktop_entry's text and rewrites mimeapps.list so
 * our id comes first. A program path that execArgument rejects is started through a symbolic link
 * under the data folder. fileTypesRegistered rebuilds the expected texts and compares them with
 * the files. registerFileTypes places the link before writing the entry that names it, and writes
 * the entry before the mimeapps.list lines that refer to it, each file only when its text differs.
 */
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/atomic_file.h"
#include "maintenance/desktop_entry.h"
#include "maintenance/file_types.h"

namespace lirevo::maintenance {
namespace {

namespace fs = std::filesystem;

std::string xdgFolder(const char* variable, const char* underHome) {
    // Only an absolute value of the variable is used. Otherwise the folder is under $HOME, and
    // with HOME unset the result starts at /, as in /.config.
    if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/" + underHome;
}

std::string desktopPath(const FileTypeFolders& f) {
    return f.dataHome + "/applications/" + std::string(kDesktopId);
}
// Where mimeapps.list really is: a link to it (a dotfiles checkout) stays a link and its target is
// edited.
std::string mimeappsPath(const FileTypeFolders& f) {
    const std::string path = f.configHome + "/mimeapps.list";
    std::error_code ec;
    if (!fs::is_symlink(path, ec)) return path;
    // canonical resolves the whole chain of links; if that fails, the link path itself is
    // returned.
    const fs::path target = fs::canonical(path, ec);
    return ec ? path : target.string();
}
// Launchers cannot start a program whose path holds a "%": the entry names this link to it instead.
std::string linkPath(const FileTypeFolders& f) {
    return f.dataHome + "/Lirevo/lirevo";
}

// The file's text, "" when it does not exist; false when it exists but cannot be read (it must not
// be replaced by a text made without it).
bool readIfPresent(const std::string& path, std::string& text) {
    text.clear();
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link is not not_found: it counts as
    // present, and reading it then fails.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found) return true;
    if (ec) return false;
    return readWholeFile(path, text, 4u << 20);
}

bool fail(std::string* err, std::string why) {
    if (err) *err = std::move(why);
    return false;
}

// Points the link at the program, replacing a link to anything else in one rename.
bool placeLink(const std::string& link, const std::string& programPath, std::string* err) {
    std::error_code ec;
    // A link already pointing at the program is left alone. Otherwise a fresh link is made beside
    // it as link.new, after any leftover .new is removed, and then renamed over the old one.
    if (fs::is_symlink(link, ec) && fs::read_symlink(link, ec) == programPath) return true;
    if (!makeDirectories(fs::path(link).parent_path().string(), 0700))
        return fail(err, "cannot make " + link);
    const std::string fresh = link + ".new";
    fs::remove(fresh, ec);
    fs::create_symlink(programPath, fresh, ec);
    if (!ec) fs::rename(fresh, link, ec);
    if (ec) {
        fs::remove(fresh, ec);
        return fail(err, "cannot link " + link + ": " + ec.message());
    }
    return true;
}

// The Exec argument for the program, through the link when the path cannot be written there.
std::optional<std::string> execFor(const FileTypeFolders& f, const std::string& programPath) {
    // Gives nothing only when the link path cannot be written in an Exec line either.
    if (auto exec = execArgument(programPath)) return exec;
    return execArgument(linkPath(f));
}

}  // namespace

FileTypeFolders fileTypeFoldersFromEnvironment() {
    return {xdgFolder("XDG_DATA_HOME", ".local/share"), xdgFolder("XDG_CONFIG_HOME", ".config")};
}

bool fileTypesRegistered(const FileTypeFolders& folders, const std::string& programPath) {
    const auto exec = execFor(folders, programPath);
    std::string desktop, mimeapps;
    if (!exec || !readIfPresent(desktopPath(folders), desktop) ||
        !readIfPresent(mimeappsPath(folders), mimeapps))
        return false;
    if (desktop != desktopEntryText(*exec, registrationMimeTypes())) return false;
    // The link only has to point at this program when the entry names the link.
    if (!execArgument(programPath)) {
        std::error_code ec;
        if (fs::read_symlink(linkPath(folders), ec) != programPath) return false;
    }
    // mimeapps.list counts as registered when withOurDefaults would leave it unchanged.
    return withOurDefaults(mimeapps, registrationMimeTypes()) == mimeapps;
}

bool registerFileTypes(const FileTypeFolders& folders, const std::string& programPath, std::string* err) {
    if (folders.dataHome.empty() || folders.configHome.empty() || programPath.empty())
        return fail(err, "no folder for the desktop entry");
    const std::vector<std::string> types = registrationMimeTypes();
    const auto exec = execFor(folders, programPath);
    if (!exec) return fail(err, "the program's path cannot be named in a desktop entry");
    if (!execArgument(programPath) && !placeLink(linkPath(folders), programPath, err)) return false;

    const std::string entry = desktopEntryText(*exec, types);
    std::string old;
    if (!readIfPresent(desktopPath(folders), old)) return fail(err, "cannot read " + desktopPath(folders));
    if (old != entry) {
        if (!makeDirectories(folders.dataHome + "/applications", 0755))
            return fail(err, "cannot make " + folders.dataHome + "/applications");
        if (!writeFileAtomically(desktopPath(folders), entry, 0644, err)) return false;
    }

    std::string mimeapps;
    if (!readIfPresent(mimeappsPath(folders), mimeapps))
        return fail(err, "cannot read " + mimeappsPath(folders));
    const std::string updated = withOurDefaults(mimeapps, types);
    // An unchanged mimeapps.list is not rewritten, and its folder is not created.
    if (updated == mimeapps) return true;
    if (!makeDirectories(folders.configHome, 0700)) return fail(err, "cannot make " + folders.configHome);
    return writeFileAtomically(mimeappsPath(folders), updated, 0644, err);
}

bool unregisterFileTypes(const FileTypeFolders& folders, std::string* err) {
    std::string mimeapps;
    if (!readIfPresent(mimeappsPath(folders), mimeapps))
        return fail(err, "cannot read " + mimeappsPath(folders));
    const std::string updated = withoutOurDefaults(mimeapps);
    if (updated != mimeapps && !writeFileAtomically(mimeappsPath(folders), updated, 0644, err)) return false;
    std::error_code ec;
    // Removing an entry that is not there reports no error, so unregistering twice succeeds.
    fs::remove(desktopPath(folders), ec);
    if (ec) return fail(err, "cannot remove " + desktopPath(folders) + ": " + ec.message());
    if (fs::is_symlink(linkPath(folders), ec)) fs::remove(linkPath(folders), ec);
    return true;
}

}  // namespace lirevo::maintenance

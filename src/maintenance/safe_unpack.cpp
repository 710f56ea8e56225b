/*
 * Unpacks a tar stream, plain or gzip/xz compressed, with libarchive into a fresh staging folder,
 * checking each entry before it is written. unpackSafely makes the folder and canonicalizes it.
 * unpackInto sets up a reader and a disk writer and feeds each header to Unpacker::entry, which
 * refuses names and links that leave the tree, types other than files, folders and links, and
 * counts or sizes over the limits, then makes the name absolute under root. After the last entry,
 * the links on disk are resolved again, and the archive must hold exactly one top-level folder.
 * Any failure removes the staging folder.
 */
#include "maintenance/safe_unpack.h"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

namespace lirevo::maintenance {
namespace {

namespace fs = std::filesystem;

// These deleters free the reader and the writer on every return path of unpackInto.
struct ReaderCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};

// The components of a relative name with "." and empty ones dropped; nothing when the name is
// absolute or holds "..".
std::optional<std::vector<std::string_view>> insideComponents(std::string_view name) {
    // For example, "./a//b/." gives "a", "b". "a/../b" is refused although it would stay inside,
    // and "." alone gives no parts and is refused too.
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::vector<std::string_view> parts;
    while (!name.empty()) {
        const std::size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

// Rebuilds the relative name from the checked parts, so "./a//b" becomes "a/b".
std::string joined(const std::vector<std::string_view>& parts) {
    std::string out;
    for (const std::string_view part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// A symbolic link's target, read from the folder that holds the link, stays inside the tree (as
// written; links through other links are checked on disk once everything is unpacked).
bool linkStaysInside(const std::vector<std::string_view>& linkParts, std::string_view target) {
    // depth is how many folders below root the walk stands, starting at the link's own folder. For
    // a link "a/b/l", the start is 2: "../../x" ends at 0 and passes, and "../../../x" reaches -1
    // and is refused. Order counts: for a link "l", "x/../.." goes 1, 0, -1.
    if (target.empty() || target.front() == '/') return false;
    std::ptrdiff_t depth = static_cast<std::ptrdiff_t>(linkParts.size()) - 1;
    while (!target.empty()) {
        const std::size_t slash = target.find('/');
        const std::string_view part = target.substr(0, slash);
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        if (slash == std::string_view::npos) break;
        target.remove_prefix(slash + 1);
    }
    return true;
}

// Every link on disk resolves inside root (root canonical).
bool linksResolveInside(const fs::path& root) {
    std::error_code ec;
    // The trailing slash keeps a sibling such as "/stage2" from passing as inside "/stage".
    const std::string prefix = root.string() + "/";
    for (fs::recursive_directory_iterator it(root, ec), end; it != end && !ec; it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        // The whole chain of links is followed. A target that does not exist still resolves its
        // existing part, so a dangling link is judged by where it points.
        const fs::path resolved = fs::weakly_canonical(it->path(), ec);
        if (ec || (resolved != root && !resolved.string().starts_with(prefix))) return false;
    }
    // An error while walking the tree also fails the check.
    return !ec;
}

// Holds the state of one unpack: bytes is the file data written so far, entries the headers seen,
// topLevel the distinct first name components, and topLevelIsFolder turns false once a top-level
// entry is not a folder.
struct Unpacker {
    const UnpackLimits& limits;
    fs::path root;
    archive* reader;
    archive* writer;
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;
    std::set<std::string, std::less<>> topLevel;
    bool topLevelIsFolder = true;
    UnpackResult result;

    // Keeps the name of the refused entry for the caller; a null name becomes "".
    UnpackStatus refuse(UnpackStatus status, const char* name) {
        result.entry = name ? name : "";
        return status;
    }

    UnpackStatus entry(archive_entry* e) {
        const char* name = archive_entry_pathname(e);
        // The count comes before any other check, so refused entries count too.
        if (++entries > limits.maxEntries) return refuse(UnpackStatus::TooManyEntries, name);
        const auto parts = name ? insideComponents(name) : std::nullopt;
        if (!parts) return refuse(UnpackStatus::RefusedEntry, name);

        const char* hardlink = archive_entry_hardlink(e);
        const auto type = archive_entry_filetype(e);
        if (hardlink) {
            const auto target = insideComponents(hardlink);
            if (!target) return refuse(UnpackStatus::RefusedEntry, name);
            // A hard link's target must itself be inside, and it is rewritten to the same absolute
            // form as the names.
            archive_entry_set_hardlink(e, (root / joined(*target)).c_str());
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(e);
            if (!target || !linkStaysInside(*parts, target)) return refuse(UnpackStatus::RefusedEntry, name);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return refuse(UnpackStatus::RefusedEntry, name);
        }
        // The declared size is checked first, and the real data is checked again per block below.
        // maxBytes - bytes cannot go below zero, because bytes only grows by amounts checked
        // against it.
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0 &&
            static_cast<std::uint64_t>(archive_entry_size(e)) > limits.maxBytes - bytes)
            return refuse(UnpackStatus::TooLarge, name);

        // "app/x" and "app/y" leave one top-level name, and a file "README" at the top clears
        // topLevelIsFolder.
        topLevel.emplace((*parts)[0]);
        if (parts->size() == 1 && type != AE_IFDIR) topLevelIsFolder = false;

        // No set-id, sticky or world-writable bits; the owner may always read and write (and enter
        // folders), so the staging folder can be removed.
        const auto perm = archive_entry_perm(e) & 0755;
        // For example, a file with 04777 becomes 0755, a file with 0444 becomes 0644, and a folder
        // with 0555 becomes 0755.
        archive_entry_set_perm(e, type == AE_IFDIR ? (perm | 0700) : (perm | 0600));
        // The name becomes absolute only after all the checks on its relative form.
        archive_entry_set_pathname(e, (root / joined(*parts)).c_str());

        if (archive_write_header(writer, e) != ARCHIVE_OK) return refuse(UnpackStatus::WriteFailed, name);
        // Only regular files that are not hard links carry data to copy.
        if (archive_entry_size(e) > 0 && !hardlink && type == AE_IFREG) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            while (true) {
                const int r = archive_read_data_block(reader, &block, &size, &offset);
                if (r == ARCHIVE_EOF) break;
                if (r != ARCHIVE_OK) return refuse(UnpackStatus::Unreadable, name);
                // This catches data beyond a missing or understated header size before it is
                // counted or written.
                if (size > limits.maxBytes - bytes) return refuse(UnpackStatus::TooLarge, name);
                bytes += size;
                if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
                    return refuse(UnpackStatus::WriteFailed, name);
            }
        }
        if (archive_write_finish_entry(writer) != ARCHIVE_OK) return refuse(UnpackStatus::WriteFailed, name);
        return UnpackStatus::Unpacked;
    }
};

UnpackStatus unpackInto(std::FILE* file, const fs::path& root, const UnpackLimits& limits,
                        UnpackResult& result) {
    std::unique_ptr<archive, ReaderCloser> reader(archive_read_new());
    std::unique_ptr<archive, WriterCloser> writer(archive_write_disk_new());
    // A failed allocation is reported as WriteFailed.
    if (!reader || !writer) return UnpackStatus::WriteFailed;
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    // The none filter lets an uncompressed tar through as well.
    archive_read_support_filter_none(reader.get());
    // The names are made absolute under the staging folder after our own checks, so libarchive's
    // refusal of absolute names cannot apply; it still refuses ".." and writing through a link.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_TIME);
    if (archive_read_open_FILE(reader.get(), file) != ARCHIVE_OK) return UnpackStatus::Unreadable;

    Unpacker unpacker{limits, root, reader.get(), writer.get()};
    while (true) {
        archive_entry* e = nullptr;
        const int r = archive_read_next_header(reader.get(), &e);
        if (r == ARCHIVE_EOF) break;
        // Any status other than ARCHIVE_OK, including a warning, counts as unreadable.
        if (r != ARCHIVE_OK) return UnpackStatus::Unreadable;
        if (const UnpackStatus s = unpacker.entry(e); s != UnpackStatus::Unpacked) {
            // Copies out the name of the entry that stopped the unpack.
            result.entry = unpacker.result.entry;
            return s;
        }
    }
    // Closing lets the disk writer finish work it put off, so a failure here counts as a write
    // failure.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return UnpackStatus::WriteFailed;
    // This second check, made once everything is written, catches links that reach outside through
    // other links.
    if (!linksResolveInside(root)) return UnpackStatus::RefusedEntry;
    // An empty archive also gives NotOneFolder, because topLevel is empty.
    if (unpacker.topLevel.size() != 1 || !unpacker.topLevelIsFolder) return UnpackStatus::NotOneFolder;
    result.programFolder = (root / *unpacker.topLevel.begin()).string();
    return UnpackStatus::Unpacked;
}

}  // namespace

UnpackResult unpackSafely(std::FILE* archive, const std::string& staging, const UnpackLimits& limits) {
    UnpackResult result;
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so an existing staging
    // folder is refused rather than reused.
    if (!archive || !fs::create_directory(staging, ec) || ec) {
        result.status = UnpackStatus::StagingNotMade;
        return result;
    }
    // The folder is restricted to its owner before anything is written into it.
    fs::permissions(staging, fs::perms::owner_all, ec);
    // Canonical, so that no link among its parents stops libarchive's check for links in the way.
    const fs::path root = fs::canonical(staging, ec);
    // When canonicalizing fails, nothing is unpacked, but the folder already exists and is removed
    // below.
    result.status = ec ? UnpackStatus::StagingNotMade : unpackInto(archive, root, limits, result);
    if (result.status != UnpackStatus::Unpacked) {
        // A failed unpack never names a folder, because the folder is removed next.
        result.programFolder.clear();
        fs::remove_all(staging, ec);
    }
    return result;
}

}  // namespace lirevo::maintenance

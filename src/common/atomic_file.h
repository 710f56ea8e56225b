#pragma once
// Whole-file writes that never leave a half-written file behind: the data goes to a temporary file
// in the same folder, is flushed to disk, and replaces the target by rename; the folder is flushed
// too so the rename survives a power cut.

#include <string>
#include <string_view>

namespace lirevo {

// mode is the permission of a newly created file (an existing file keeps its own permission).
// On failure returns false, leaves the old file untouched and, when err is given, says why.
bool writeFileAtomically(const std::string& path, std::string_view data, unsigned mode = 0644,
                         std::string* err = nullptr);

// Reads a whole regular file; false when it cannot be opened. Files above maxBytes are refused.
bool readWholeFile(const std::string& path, std::string& out, std::size_t maxBytes = 64u << 20);

// Renames from to to unless to exists already; false (err says why) when it exists or the rename
// failed. Nothing is ever overwritten, even by another process racing for the same name.
bool renameWithoutReplacing(const std::string& from, const std::string& to, std::string* err = nullptr);

// mkdir -p with the given mode for the folders it creates.
bool makeDirectories(const std::string& path, unsigned mode = 0755);

}  // namespace lirevo

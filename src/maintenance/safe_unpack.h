#pragma once
// Unpacking a verified update archive into a staging folder, refusing anything that could reach
// outside it. Any thread; the caller owns the open archive file and the staging folder's place.

#include <cstdint>
#include <cstdio>
#include <string>

namespace lirevo::maintenance {

struct UnpackLimits {
    std::uint64_t maxBytes = 2ull << 30;  // of file data, all entries together
    std::uint64_t maxEntries = 50'000;
};

enum class UnpackStatus {
    Unpacked,
    StagingNotMade,  // the staging folder exists already or cannot be made
    Unreadable,      // not an archive, or broken
    RefusedEntry,    // a name or link that reaches outside, or a device, fifo or socket
    TooLarge,
    TooManyEntries,
    NotOneFolder,  // the archive holds something beside its one top-level folder
    WriteFailed,
};

struct UnpackResult {
    UnpackStatus status = UnpackStatus::Unreadable;
    std::string programFolder;  // the archive's one top-level folder inside staging, when unpacked
    std::string entry;          // the entry that stopped it, as the archive names it
};

// Makes staging (it must not exist; its parent must) and unpacks the archive (tar, compressed or
// not) into it from the archive's current position. Only regular files, folders and links that stay
// inside are written; set-id and world-writable bits are dropped. On anything but Unpacked the
// staging folder and everything written into it are removed again.
UnpackResult unpackSafely(std::FILE* archive, const std::string& staging, const UnpackLimits& limits = {});

}  // namespace lirevo::maintenance

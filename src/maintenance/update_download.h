#pragma once
// Fetching an offered update and staging it: the signed sums, their signature and the archive are
// downloaded over https only (redirects too) into a private work folder, verified, and only then
// unpacked into the staging folder. Blocking; run on a worker.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "maintenance/release_info.h"
#include "maintenance/safe_unpack.h"

namespace lirevo::maintenance {

// Caps on what is downloaded, in bytes.
inline constexpr std::uint64_t kSumsCap = 64u << 10;
inline constexpr std::uint64_t kSignatureCap = 4u << 10;
inline constexpr std::uint64_t kArchiveCap = 512u << 20;

struct StageRequest {
    ReleaseInfo release;     // the offer the user accepted (its version is what the signature must name)
    std::string workFolder;  // private to this user and this download (mkdtemp), existing
    std::string staging;     // where the program folder is unpacked; must not exist
    std::string pinnedKey;   // the one-line public key
    const std::atomic<bool>* cancel = nullptr;
    // (bytes received, bytes announced or 0) of the archive, on the worker.
    std::function<void(std::uint64_t, std::uint64_t)> progress = {};
    UnpackLimits limits = {};
};

enum class StageOutcome { Staged, Cancelled, Failed };

struct StageResult {
    StageOutcome outcome = StageOutcome::Failed;
    std::string programFolder;  // inside staging, when staged
    std::string why;            // for the log, when not staged
};

// Whatever happens, the downloaded files are gone from the work folder afterwards, and nothing is
// left in staging unless the outcome is Staged.
StageResult downloadAndStage(const StageRequest& request);

}  // namespace lirevo::maintenance

/*
 * Downloads an update's signed checksum list, its signature and its archive into the work folder,
 * verifies them, and unpacks the archive into the staging folder. The fetches go in a fixed order:
 * sums, then signature, then archive. A failure on either small file therefore stops before the
 * archive is requested, and progress is reported for the archive alone. A Cleanup object removes
 * the three downloaded files on every return. The one open archive file is hashed by verifyUpdate,
 * which leaves it at its start, and is then read by unpackSafely. The result starts out as Failed,
 * so each early return only needs to set why.
 */
#include "maintenance/update_download.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/atomic_file.h"
#include "maintenance/update_verification.h"
#include "web/http_client.h"

namespace lirevo::maintenance {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxRedirects = 10;

bool isHttps(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return true;
}

// Removes the files it names when it goes.
struct Cleanup {
    std::vector<std::string> paths;
    // Runs on every return, success included. The error_code overload keeps a file that was never
    // downloaded from throwing.
    ~Cleanup() {
        std::error_code ec;
        for (const std::string& path : paths) fs::remove(path, ec);
    }
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

StageResult downloadAndStage(const StageRequest& request) {
    StageResult result;
    const ReleaseInfo& release = request.release;
    const std::string archivePath = request.workFolder + "/archive";
    const std::string sumsPath = request.workFolder + "/SHA256SUMS";
    const std::string signaturePath = request.workFolder + "/SHA256SUMS.minisig";
    // Declared before the archive handle, so on return the archive is closed first and the files
    // are removed after it.
    Cleanup cleanup{{archivePath, sumsPath, signaturePath}};

    if (release.archiveName.empty() || !isHttps(release.archiveUrl) || !isHttps(release.sumsUrl) ||
        !isHttps(release.signatureUrl)) {
        result.why = "a download address is not https";
        return result;
    }
    bool cancelled = false;
    // The progress callback aborts by returning false, either when cancel is set or when either
    // count passes the cap. With kSignatureCap at 4096 bytes, a server announcing 5000 bytes is
    // cut off at the first callback.
    const auto fetch = [&](const std::string& url, const std::string& path, std::uint64_t cap, bool report) {
        const web::DownloadProgress progress = [&](std::uint64_t received, std::uint32_t announced) {
            if (request.cancel && request.cancel->load()) {
                cancelled = true;
                return false;
            }
            if (received > cap || announced > cap) return false;
            if (report && request.progress) request.progress(received, announced);
            return true;
        };
        // The flag is also looked at while the server sends nothing, so a cancel never waits for
        // the stall limit.
        web::HttpLimits limits;
        limits.abandon = request.cancel;
        const bool done = web::HttpDownloadWithProgress(url, path, progress, kMaxRedirects, limits);
        // A download can also end through limits.abandon without the callback seeing the flag, so
        // the flag is read again here.
        if (!done && request.cancel && request.cancel->load()) cancelled = true;
        return done;
    };
    if (!fetch(release.sumsUrl, sumsPath, kSumsCap, false) ||
        !fetch(release.signatureUrl, signaturePath, kSignatureCap, false) ||
        !fetch(release.archiveUrl, archivePath, kArchiveCap, true)) {
        result.outcome = cancelled ? StageOutcome::Cancelled : StageOutcome::Failed;
        result.why = cancelled ? "cancelled" : "a download failed";
        return result;
    }

    std::string sums, signature;
    if (!readWholeFile(sumsPath, sums, kSumsCap) || !readWholeFile(signaturePath, signature, kSignatureCap)) {
        result.why = "the checksums could not be read";
        return result;
    }
    // Verified and unpacked from the same open file.
    std::unique_ptr<std::FILE, FileCloser> archive(std::fopen(archivePath.c_str(), "rb"));
    if (!archive) {
        result.why = "the archive could not be opened";
        return result;
    }
    // The verdict's enum value goes into why. For example, OtherKey is the fifth enumerator, so it
    // logs "(4)".
    if (const Verdict v = verifyUpdate(sums, signature, request.pinnedKey, release.latestVersion,
                                       archive.get(), release.archiveName);
        v != Verdict::Verified) {
        result.why = "verification failed (" + std::to_string(static_cast<int>(v)) + ")";
        return result;
    }
    const UnpackResult unpacked = unpackSafely(archive.get(), request.staging, request.limits);
    if (unpacked.status != UnpackStatus::Unpacked) {
        result.why = "unpacking refused " + unpacked.entry + " (" +
                     std::to_string(static_cast<int>(unpacked.status)) + ")";
        return result;
    }
    result.outcome = StageOutcome::Staged;
    result.programFolder = unpacked.programFolder;
    return result;
}

}  // namespace lirevo::maintenance

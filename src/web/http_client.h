#pragma once
// The program's HTTP client: blocking GETs over libcurl, one transfer per call with its own handle, no
// state kept between calls, never throws. Every call may run on any thread at the same time (the
// podcasts dialog calls HttpGet on the UI thread; everything else runs on workers).
//
// Every transfer speaks http or https only (redirects too; https only where the file will run),
// follows at most 10 redirects, gives up when the connection takes more than 10 s or nothing arrives
// for 15 s, always verifies TLS, and never sends credentials to another host. Text answers are held in
// memory up to a cap; an answer over its cap fails as a whole (it is never cut).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lirevo::web {

// What a failed or finished fetch tells the feed loader. All fields start at zero/empty.
struct FetchDiagnostics {
    std::uint32_t httpStatus = 0;    // status of the last response; 0 = no response arrived
    std::uint32_t networkError = 0;  // the transfer's CURLcode; 0 = none
    std::string errorText;           // NetworkErrorText, curl's own detail, or the scheme message
    std::size_t bytesReceived = 0;   // body length in bytes
    std::int32_t itemTagCount = 0;   // filled by the feed parser
    std::int32_t episodeCount = 0;   // filled by the feed parser
    std::string responsePreview;     // the first 400 characters of the decoded body
};

// Caps on text answers, in bytes of body.
inline constexpr std::size_t kPlaylistAnswerCap = 1u << 20;
inline constexpr std::size_t kDirectoryAnswerCap = 4u << 20;
inline constexpr std::size_t kOtherAnswerCap = 32u << 20;

// Time limits of one transfer. The defaults are the program's; tests shorten them.
struct HttpLimits {
    std::chrono::milliseconds connect{10'000};  // to open the connection (TLS included)
    std::chrono::milliseconds stall{15'000};    // with no byte received, headers included
    // When set, the transfer ends by this time whatever it is doing (a text answer keeps what came);
    // a transfer asked for at or after it fails at once without connecting. Lets several transfers
    // share one deadline.
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt;
    // When set and true, the transfer ends as soon as it is seen (it is checked as data arrives and
    // at least once a second meanwhile) and fails whole, as a cancel does; set, it also stops a
    // transfer before it starts. Owned by the caller; any thread may set it.
    const std::atomic<bool>* abandon = nullptr;
};

inline constexpr std::string_view kUnsupportedSchemeText =
    "Unsupported URL scheme (expected http:// or https://)";

// libcurl's process-wide set-up, made once by the first transfer (Debian's libcurl is built
// thread-safe, so any thread may be first; made at start it would bring OpenSSL's pages in for a run
// that may never go online). Callers may make it earlier. False when libcurl cannot start; every call
// then fails.
bool InitWebClient();

// True when the URL starts with "http://" or "https://", exactly in lower case; nothing else is ever
// handed to libcurl.
bool HasWebScheme(std::string_view url);

// The body of any answer, error pages included (the status is in the diagnostics); empty on failure.
// A transfer broken in the middle returns what came, so a cut answer still yields its complete parts.
std::string HttpGet(const std::string& url, FetchDiagnostics* diagnostics = nullptr,
                    const HttpLimits& limits = {});

// HttpGet answering the server's authentication challenge with these credentials (never sent before
// the challenge, never to another host after a redirect). Both empty: exactly HttpGet.
std::string HttpGetWithLogin(const std::string& url, const std::string& userName, const std::string& password,
                             FetchDiagnostics* diagnostics = nullptr, const HttpLimits& limits = {});

// Sends "Accept: */*" and then the extra header lines (each ending CR LF). The cap is the caller's:
// kDirectoryAnswerCap for station directories, kPlaylistAnswerCap for playlists.
std::string HttpGetWithHeaders(const std::string& url, const std::string& extraHeaderLines = {},
                               std::size_t cap = kDirectoryAnswerCap, const HttpLimits& limits = {});

// No extra headers at all.
std::string HttpGetPlain(const std::string& url, const HttpLimits& limits = {});

// The cancel flag is owned by the caller; any thread may set it to non-zero at any time.
using CancelFlag = std::atomic<std::uint8_t>;

// Saves the body to destination (its parent folder is made when missing, one level). True only for a
// 2xx answer that arrived whole (as long as its Content-Length says, when it gives one). The data goes
// to "<destination>.part" first and replaces destination only when complete; on failure or cancel the
// part file is removed and destination is left as it was.
bool HttpDownloadToFile(const std::string& url, const std::string& destination, const CancelFlag* cancel,
                        const HttpLimits& limits = {});

// (bytes received so far, length the answer announced or 0) -> false to cancel. Called on the
// transfer's thread after each chunk is written.
using DownloadProgress = std::function<bool(std::uint64_t received, std::uint32_t announced)>;

// What a download may ask beyond HttpDownloadToFile's defaults.
struct DownloadOptions {
    DownloadProgress progress;  // may be empty
    // Never replace a file that has the destination's name when the download ends (one that
    // appeared while the data arrived included): the file is saved under the first free name of
    // "name (2).ext" ... "name (99).ext" instead, and fails when none is free.
    bool keepExisting = false;
    std::string* savedPath = nullptr;  // when set, receives where the file was saved (on success)
};

// HttpDownloadToFile with options.
bool HttpDownloadToFile(const std::string& url, const std::string& destination, const CancelFlag* cancel,
                        const HttpLimits& limits, const DownloadOptions& options);

// GET https://host + path; host is "host", "host:port" or a base "https://host:port". True when at
// least one byte came; the bytes are as received (not decoded).
bool HttpsGetBytes(const std::string& host, const std::string& path, std::string& body,
                   const HttpLimits& limits = {});

// Checks the downloaded file before it replaces the destination; false rejects it.
using DownloadVerification = std::function<bool(const std::string& downloadedPath)>;

// Downloads https://host + path over https only (redirects too, at most redirectsLeft of them) into
// "<destination>.new", runs the verification on it, and renames it over destination. True when
// destination was replaced; on any failure destination is untouched and the ".new" file is gone.
bool HttpsDownloadReplace(const std::string& host, const std::string& path, const std::string& destination,
                          int redirectsLeft, const DownloadVerification& verification = {},
                          const HttpLimits& limits = {});

// The release API's answer (bytes as received, empty on failure). host as for HttpsGetBytes; secure
// selects https or http when host carries no scheme.
std::string HttpGetReleaseInfo(const std::string& host, const std::string& path, bool secure,
                               const HttpLimits& limits = {});

// Saves the answer of an https URL (https only, redirects too, at most redirectsLeft of them) to
// destination as HttpDownloadToFile does. True only when a 2xx answer arrived whole.
bool HttpDownloadWithProgress(const std::string& url, const std::string& destination,
                              const DownloadProgress& progress, int redirectsLeft,
                              const HttpLimits& limits = {});

// libcurl's message for a CURLcode, without trailing blanks, line breaks or full stops; "" for 0.
std::string NetworkErrorText(std::uint32_t code);

}  // namespace lirevo::web

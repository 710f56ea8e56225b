/*
 * Runs the program's HTTP(S) requests on libcurl. Each public entry fills a Request; text fetches
 * go through fetchText and file downloads through downloadTo into a PartFile. Both end in perform,
 * which sets up one easy handle and returns an Outcome. During the transfer curl calls onData,
 * onHeader and onProgress with a Transfer that ties the request to its outcome. These callbacks
 * stop the transfer by returning 0 or 1 after setting the flag that says why, and the callers then
 * read those flags to choose between the body, an error text or failure.
 */
#include "web/http_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "common/text.h"
#include "web/part_file.h"

namespace lirevo::web {
namespace {

using Clock = std::chrono::steady_clock;

// The default redirect limit; the entries that take a remaining redirect count lower it to that
// count.
constexpr long kMaxRedirects = 10;
// Given to curl as the receive buffer size only for file downloads.
constexpr long kFileChunk = 512 * 1024;  // bytes
constexpr std::size_t kPreviewChars = 400;
constexpr std::chrono::milliseconds kAbandonCheck{50};
constexpr const char* kUserAgent = "Lirevo/1.0";
// Read only when LIREVO_CA_FILE adds a bundle and curl reports no CA file of its own.
constexpr const char* kFallbackCaBundle = "/etc/ssl/certs/ca-certificates.crt";

enum class Schemes { HttpOrHttps, HttpsOnly };

// Where the body goes: memory (up to a cap) or a part file (only from a 2xx answer).
struct Request {
    std::string url;
    std::vector<std::string> headers;
    std::string userName;
    std::string password;
    Schemes schemes = Schemes::HttpOrHttps;
    long maxRedirects = kMaxRedirects;
    std::size_t cap = kOtherAnswerCap;  // memory bodies only
    bool tls12AtLeast = false;
    HttpLimits limits;
    const CancelFlag* cancel = nullptr;
    PartFile* file = nullptr;
    const DownloadProgress* progress = nullptr;
};

// curl reports only a write or callback abort, so these flags record which reason actually stopped
// the transfer.
struct Outcome {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;               // memory bodies
    std::uint64_t received = 0;     // body bytes taken
    curl_off_t contentLength = -1;  // as announced by the final answer; -1 when none
    std::string detail;             // curl's error buffer
    bool overCap = false;
    bool rejected = false;  // a file download whose answer was not a 2xx
    bool writeFailed = false;
    bool cancelled = false;
    bool stalled = false;

    // Complete means a 2xx answer with no curl error and, when a length was announced, exactly
    // that many bytes: Content-Length 1000 with 998 received fails, while an answer without a
    // length accepts any count.
    bool completeFile() const {
        return code == CURLE_OK && !rejected && status >= 200 && status < 300 &&
               (contentLength < 0 || static_cast<std::uint64_t>(contentLength) == received);
    }
};

// Lives on perform's stack for the whole transfer, and the callbacks reach it through their user
// pointer. lastData starts at construction, so the stall clock counts from before the connection.
struct Transfer {
    const Request& request;
    Outcome& outcome;
    CURL* curl = nullptr;
    Clock::time_point lastData = Clock::now();
    curl_off_t lastNow = 0;
};

bool isCancelled(const CancelFlag* flag) {
    return flag && flag->load(std::memory_order_relaxed) != 0;
}

// The caller's cancel flag or the abandon flag of the limits.
bool stopRequested(const Request& request) {
    const std::atomic<bool>* abandon = request.limits.abandon;
    return isCancelled(request.cancel) || (abandon && abandon->load(std::memory_order_relaxed));
}

// Returning less than size makes curl abort with a write error, so every early return first sets
// the flag that describe and the callers read.
std::size_t onData(char* data, std::size_t, std::size_t size, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    Outcome& out = t.outcome;
    if (stopRequested(t.request)) {
        out.cancelled = true;
        return 0;
    }
    if (t.request.file) {
        long status = 0;
        // Read on every chunk, because with redirects followed the code of the answer now arriving
        // is the one that counts.
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
        // An error page or a redirect nobody followed is not the file.
        if (status < 200 || status >= 300) {
            out.rejected = true;
            return 0;
        }
        if (!t.request.file->write(data, size)) {
            out.writeFailed = true;
            return 0;
        }
        out.received += size;
        if (t.request.progress && *t.request.progress) {
            curl_off_t length = -1;
            curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            // The total is passed only when it is known and fits in 32 bits; otherwise it is 0, so
            // a file over 4 GiB still reports progress but with no total.
            const auto announced =
                length > 0 && length <= 0xFFFFFFFF ? static_cast<std::uint32_t>(length) : 0u;
            if (!(*t.request.progress)(out.received, announced)) {
                out.cancelled = true;
                return 0;
            }
        }
        return size;
    }
    // Checked before appending, so a refused chunk is dropped whole: with a cap of 100 and 90
    // bytes held, a 20-byte chunk sets overCap and keeps the 90.
    if (out.body.size() + size > t.request.cap) {
        out.overCap = true;
        return 0;
    }
    out.body.append(data, size);
    out.received += size;
    return size;
}

// Header lines count as something received for the stall limit, so a chain of redirects (whose
// bodies are skipped) is not taken for silence.
std::size_t onHeader(char*, std::size_t, std::size_t size, void* user) {
    static_cast<Transfer*>(user)->lastData = Clock::now();
    return size;
}

// Only the downloaded count matters. The stall timer restarts whenever that count changes (or
// onHeader sees a header line), and the transfer stops once the count stays put longer than
// limits.stall. A nonzero return makes curl abort with CURLE_ABORTED_BY_CALLBACK.
int onProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (stopRequested(t.request)) {
        t.outcome.cancelled = true;
        return 1;
    }
    const Clock::time_point at = Clock::now();
    if (now != t.lastNow) {
        t.lastNow = now;
        t.lastData = at;
    } else if (at - t.lastData > t.request.limits.stall) {
        t.outcome.stalled = true;
        return 1;
    }
    return 0;
}

// The system's CA bundle followed by the one LIREVO_CA_FILE names, or "" when that is unset or
// unreadable. Read per call: transfers share nothing.
std::string extraTrustedBundle(CURL* curl) {
    const char* extra = std::getenv("LIREVO_CA_FILE");
    if (!extra || !*extra) return {};
    auto readAll = [](const char* path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string added = readAll(extra);
    // A missing, empty or unreadable extra file leaves curl's own trust settings untouched.
    if (added.empty()) return {};
    char* system = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CAINFO, &system);
    std::string bundle = readAll(system && *system ? system : kFallbackCaBundle);
    // The newline keeps the last certificate of the first bundle apart from the first one of the
    // added file.
    bundle += '\n';
    bundle += added;
    return bundle;
}

// The byte count is that of the raw body; the preview is cut from the sanitized text.
void finishText(std::string_view raw, FetchDiagnostics* diagnostics, std::string& decoded) {
    decoded = sanitizeUtf8(raw);
    if (!diagnostics) return;
    diagnostics->bytesReceived = raw.size();
    diagnostics->responsePreview = truncateUtf8(decoded, kPreviewChars);
}

// The program's own flags come first, because an over-cap or stall stop leaves curl with only a
// generic write or callback code. Trailing line ends, spaces and dots are trimmed.
std::string describe(const Outcome& out) {
    if (out.overCap) return "The answer is larger than allowed";
    if (out.stalled) return "The server stopped sending";
    if (!out.detail.empty()) {
        std::string text = out.detail;
        while (!text.empty() &&
               (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
            text.pop_back();
        return text;
    }
    return NetworkErrorText(out.code);
}

// curl_easy_perform, but woken every kAbandonCheck to look at the abandon flag: curl calls the
// progress function only about once a second while nothing arrives, so a silent server would hold an
// abandoned transfer that long.
CURLcode performWatched(CURL* c, const std::atomic<bool>& abandon, Outcome& out) {
    // The easy handle joins a private multi handle only for this call; remove_handle at the end
    // gives it back to perform, which still frees it.
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), c) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode code = CURLE_OK;
    for (int running = 1; running;) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        if (!running) break;
        if (abandon.load(std::memory_order_relaxed)) {
            out.cancelled = true;
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Sleeps at most kAbandonCheck waiting for socket activity, so an abandon is noticed
        // within about that time even when nothing arrives.
        if (curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(kAbandonCheck.count()), nullptr) !=
            CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
    }
    int left = 0;
    // The transfer's own result replaces the loop's code only when curl reports the handle done;
    // after an abandon the loop's aborted code stays.
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == c) code = message->data.result;
    curl_multi_remove_handle(multi.get(), c);
    return code;
}

// One transfer on its own easy handle. The URL has passed the scheme test.
Outcome perform(const Request& request) {
    Outcome out;
    // What a shared deadline leaves for this transfer, in whole milliseconds; 0 = none left.
    long timeLeftMs = 0;
    if (request.limits.deadline) {
        // Rounded up, so 0.4 ms left counts as 1 ms instead of an expired deadline; zero or less
        // fails with a timeout code before any connection is made.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*request.limits.deadline - Clock::now());
        if (left.count() <= 0) {
            out.code = CURLE_OPERATION_TIMEDOUT;
            return out;
        }
        timeLeftMs = static_cast<long>(left.count());
    }
    if (!InitWebClient()) {
        out.code = CURLE_FAILED_INIT;
        return out;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        out.code = CURLE_FAILED_INIT;
        return out;
    }
    Transfer transfer{request, out, curl.get()};
    // curl writes its message here during the transfer, so the buffer lives in this frame next to
    // the handle.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The same list bounds redirects, so an https-only request cannot be redirected to plain http.
    const char* protocols = request.schemes == Schemes::HttpsOnly ? "https" : "http,https";

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Keeps curl from using signals for its timeouts, which matters when transfers run on several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.maxRedirects);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connect.count()));
    // Bounds the connection too: curl keeps the shorter of the two while connecting.
    if (timeLeftMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeLeftMs);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.tls12AtLeast) curl_easy_setopt(c, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    const std::string bundle = extraTrustedBundle(c);
    // NOCOPY makes curl read bundle in place, so bundle must stay alive until the transfer below
    // ends; it does, since both live in this scope.
    curl_blob blob{const_cast<char*>(bundle.data()), bundle.size(), CURL_BLOB_NOCOPY};
    if (!bundle.empty()) curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    if (!request.userName.empty() || !request.password.empty()) {
        // Any method the server asks for, and only once it asks; never handed on to another host.
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
        curl_easy_setopt(c, CURLOPT_USERNAME, request.userName.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, request.password.c_str());
    }
    // Credentials are never resent after a redirect to another host.
    curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_slist* headers = nullptr;
    for (const std::string& line : request.headers) headers = curl_slist_append(headers, line.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // Larger reads for files: fewer callbacks and writes on big downloads.
    if (request.file) curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kFileChunk);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // curl leaves progress callbacks off by default; without this line onProgress would never see
    // a stall or a cancel.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    if (stopRequested(request)) {
        out.cancelled = true;
        out.code = CURLE_ABORTED_BY_CALLBACK;
        return out;
    }
    out.code =
        request.limits.abandon ? performWatched(c, *request.limits.abandon, out) : curl_easy_perform(c);
    // After followed redirects, the status and length are those of the last answer.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &out.contentLength);
    out.detail = errorBuffer;
    return out;
}

// "host", "host:port" or a base "scheme://host:port" with the path appended; the scheme of a base
// replaces the default one.
std::string urlFor(const std::string& host, const std::string& path, bool secure) {
    // A host that carries its own scheme keeps it, so the secure flag is ignored there.
    if (HasWebScheme(host)) return host + path;
    return (secure ? "https://" : "http://") + host + path;
}

// Splits on CRLF and drops empty lines: "A: 1\r\n\r\nB: 2" gives "A: 1" and "B: 2". A lone LF does
// not split.
std::vector<std::string> headerLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string fetchText(Request request, FetchDiagnostics* diagnostics) {
    if (!HasWebScheme(request.url)) {
        if (diagnostics) diagnostics->errorText = std::string(kUnsupportedSchemeText);
        return {};
    }
    const Outcome out = perform(request);
    if (diagnostics) {
        diagnostics->httpStatus = static_cast<std::uint32_t>(out.status);
        // 0 on success, otherwise curl's own code.
        diagnostics->networkError = out.code == CURLE_OK ? 0 : static_cast<std::uint32_t>(out.code);
        if (out.code != CURLE_OK) diagnostics->errorText = describe(out);
    }
    // Over its cap an answer is refused whole; a cut answer gives what came.
    std::string text;
    // An over-cap or cancelled answer gives "" and leaves the diagnostics without a byte count or
    // preview. Other curl errors, such as a timeout, still return the part that arrived.
    if (!out.overCap && !out.cancelled) finishText(out.body, diagnostics, text);
    return text;
}

bool downloadTo(Request request, const std::string& destination, const char* suffix,
                const DownloadVerification* verification = nullptr,
                PartFile::Publish publish = PartFile::Publish::Replace, std::string* savedPath = nullptr) {
    if (!HasWebScheme(request.url)) return false;
    if (request.schemes == Schemes::HttpsOnly && request.url.rfind("https://", 0) != 0) return false;
    if (stopRequested(request)) return false;
    // An expired deadline fails before the part file is created.
    if (request.limits.deadline && Clock::now() >= *request.limits.deadline) return false;
    PartFile file(destination, suffix);
    if (!file.create()) return false;
    request.file = &file;
    const Outcome out = perform(request);
    // Order matters: the part file is finished before verification reads it by path, and commit
    // runs only after every check has passed.
    if (!out.completeFile() || out.cancelled || out.writeFailed || !file.finish()) return false;
    if (verification && *verification && !(*verification)(file.path())) return false;
    if (!file.commit(publish)) return false;
    if (savedPath) *savedPath = file.publishedPath();
    return true;
}

}  // namespace

// curl_global_init must run once before any handle; call_once ensures that, and it remembers a
// failure, so later calls return false without retrying.
bool InitWebClient() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

bool HasWebScheme(std::string_view url) {
    return url.starts_with("https://") || url.starts_with("http://");
}

std::string HttpGet(const std::string& url, FetchDiagnostics* diagnostics, const HttpLimits& limits) {
    Request request;
    request.url = url;
    request.limits = limits;
    return fetchText(std::move(request), diagnostics);
}

std::string HttpGetWithLogin(const std::string& url, const std::string& userName, const std::string& password,
                             FetchDiagnostics* diagnostics, const HttpLimits& limits) {
    Request request;
    request.url = url;
    request.userName = userName;
    request.password = password;
    request.limits = limits;
    return fetchText(std::move(request), diagnostics);
}

std::string HttpGetWithHeaders(const std::string& url, const std::string& extraHeaderLines, std::size_t cap,
                               const HttpLimits& limits) {
    Request request;
    request.url = url;
    request.headers.push_back("Accept: */*");
    // The Accept line comes first, followed by the caller's lines in order, one per CRLF-separated
    // line.
    for (std::string& line : headerLines(extraHeaderLines)) request.headers.push_back(std::move(line));
    request.cap = cap;
    request.limits = limits;
    return fetchText(std::move(request), nullptr);
}

std::string HttpGetPlain(const std::string& url, const HttpLimits& limits) {
    Request request;
    request.url = url;
    request.limits = limits;
    return fetchText(std::move(request), nullptr);
}

bool HttpDownloadToFile(const std::string& url, const std::string& destination, const CancelFlag* cancel,
                        const HttpLimits& limits) {
    Request request;
    request.url = url;
    request.cancel = cancel;
    request.limits = limits;
    return downloadTo(std::move(request), destination, ".part");
}

bool HttpDownloadToFile(const std::string& url, const std::string& destination, const CancelFlag* cancel,
                        const HttpLimits& limits, const DownloadOptions& options) {
    Request request;
    request.url = url;
    request.cancel = cancel;
    request.limits = limits;
    // An empty progress function leaves progress null, so onData never calls it.
    if (options.progress) request.progress = &options.progress;
    const auto publish = options.keepExisting ? PartFile::Publish::KeepExisting : PartFile::Publish::Replace;
    return downloadTo(std::move(request), destination, ".part", nullptr, publish, options.savedPath);
}

bool HttpsGetBytes(const std::string& host, const std::string& path, std::string& body,
                   const HttpLimits& limits) {
    body.clear();
    Request request;
    request.url = urlFor(host, path, true);
    request.schemes = Schemes::HttpsOnly;
    request.limits = limits;
    if (!request.url.starts_with("https://")) return false;
    Outcome out = perform(request);
    // Other curl errors still return what arrived; true only means some bytes came.
    if (out.overCap || out.cancelled) return false;
    body = std::move(out.body);
    return !body.empty();
}

bool HttpsDownloadReplace(const std::string& host, const std::string& path, const std::string& destination,
                          int redirectsLeft, const DownloadVerification& verification,
                          const HttpLimits& limits) {
    // A negative count means the caller's redirects are used up.
    if (redirectsLeft < 0) return false;
    Request request;
    request.url = urlFor(host, path, true);
    request.schemes = Schemes::HttpsOnly;
    request.maxRedirects = std::min<long>(redirectsLeft, kMaxRedirects);
    request.limits = limits;
    return downloadTo(std::move(request), destination, ".new", &verification);
}

std::string HttpGetReleaseInfo(const std::string& host, const std::string& path, bool secure,
                               const HttpLimits& limits) {
    Request request;
    request.url = urlFor(host, path, secure);
    request.headers = {"Accept: application/vnd.github.v3+json"};
    request.tls12AtLeast = true;
    request.limits = limits;
    if (!HasWebScheme(request.url)) return {};
    Outcome out = perform(request);
    // Unlike fetchText, any curl error gives "".
    if (out.overCap || out.code != CURLE_OK) return {};
    return std::move(out.body);
}

bool HttpDownloadWithProgress(const std::string& url, const std::string& destination,
                              const DownloadProgress& progress, int redirectsLeft, const HttpLimits& limits) {
    if (redirectsLeft < 0) return false;
    Request request;
    request.url = url;
    request.schemes = Schemes::HttpsOnly;
    request.maxRedirects = std::min<long>(redirectsLeft, kMaxRedirects);
    request.progress = &progress;
    request.limits = limits;
    return downloadTo(std::move(request), destination, ".part");
}

std::string NetworkErrorText(std::uint32_t code) {
    // 0 is CURLE_OK and gives "" instead of curl's text for success.
    if (code == 0) return {};
    std::string text = curl_easy_strerror(static_cast<CURLcode>(code));
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

}  // namespace lirevo::web

// The web client against loopback servers: statuses and bodies, redirects, time-outs, caps, downloads
// that must never leave a partial file, and TLS that trusts only what it is told to.

#include "web/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "web/url_encode.h"
#include "web_test_server.h"

namespace lirevo::web {
namespace {

using namespace std::chrono_literals;
using test::SelfSignedServer;
using test::TempDir;
using test::WebRoute;
using test::WebTestServer;

// Initialized once as the binary loads, before any test runs; the scheme test asserts the flag,
// and every other test relies on the same call.
const bool kClientReady = InitWebClient();

// Short limits so every failure case ends in seconds: two to connect, and one second without data
// before a transfer counts as stalled.
const HttpLimits kQuick{.connect = 2s, .stall = 1s};

// The whole file as bytes; a missing file reads as empty, since the stream fails and the iterators
// meet at once.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed at the end of this statement, before any
// download runs.
void writeFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

bool exists(const std::string& path) {
    // symlink_status does not follow links, so a dangling link counts as present where exists on
    // the path alone would say no.
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

TEST(UrlEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"a b/é", "a+b%2F%C3%A9"},      {"rock & roll", "rock+%26+roll"}, {"~a-b_c.d", "~a-b_c.d"}, {"", ""},
        {"100%?=+", "100%25%3F%3D%2B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Spaces become '+', UTF-8 letters are encoded byte by byte in uppercase hex, '%' itself
        // becomes %25, and letters, digits and "~-_." pass unchanged.
        EXPECT_EQ(UrlEncode(c.text), c.encoded);
    }
}

TEST(HttpClient, RefusesEveryOtherSchemeBeforeAnyTraffic) {
    ASSERT_TRUE(kClientReady);
    WebTestServer server;
    // A path of "/" after the address, so each scheme is tried against a live server that would
    // answer.
    const std::string authority = "127.0.0.1:" + std::to_string(server.port()) + "/";
    for (const std::string& url :
         std::vector<std::string>{"ftp://" + authority, "HTTPS://" + authority, "Http://" + authority,
                                  authority, "file:///etc/passwd", std::string()}) {
        SCOPED_TRACE(url);
        FetchDiagnostics diagnostics;
        EXPECT_EQ(HttpGet(url, &diagnostics), "");
        EXPECT_EQ(diagnostics.errorText, kUnsupportedSchemeText);
        EXPECT_EQ(diagnostics.httpStatus, 0u);
        EXPECT_EQ(diagnostics.networkError, 0u);
        TempDir dir;
        EXPECT_FALSE(HttpDownloadToFile(url, dir.file("out"), nullptr));
        // A refused download creates not even its part file.
        EXPECT_FALSE(exists(dir.file("out.part")));
    }
    // Not one request reached the server across all six addresses.
    EXPECT_EQ(server.requests(), 0);
}

// HttpGet: every answer's body comes back, error pages included; failures give "" and say why.
TEST(HttpClient, GetReportsBodyStatusAndFailures) {
    WebTestServer server;
    server.route("/", {.body = "root page"});
    server.route("/page", {.body = "hello \xC3\xA9"});
    // The length is given because a literal cut at its NUL would hold only "before".
    server.route("/nul", {.body = std::string("before\0after", 12)});
    server.route("/bad-utf8", {.body = "a\xFF"
                                       "b"});
    // Headers announce 100 bytes and then nothing is sent, so only the stall limit can end the
    // transfer.
    server.route("/silent", {.declaredLength = 100, .silentAfterHeaders = true});
    // Nine bytes against an announced 100, then the close.
    server.route("/short", {.body = "only this", .declaredLength = 100});
    server.route("/no-location", {.status = "302 Found", .body = "moved somewhere"});
    // Each /hop/n redirects to /hop/n-1, so /hop/n needs n redirects to reach the page: /hop/10
    // sits exactly at the limit and /hop/11 one past it.
    for (int i = 1; i <= 11; ++i)
        server.redirect("/hop/" + std::to_string(i), "/hop/" + std::to_string(i - 1));
    server.route("/hop/0", {.body = "arrived"});
    server.redirect("/to-ftp", "ftp://127.0.0.1/");

    const struct {
        const char* name;
        std::string url;
        std::string body;
        std::uint32_t status;
        bool failed;
    } cases[] = {
        {"a plain answer", server.url("/page"), "hello \xC3\xA9", 200, false},
        {"scheme and authority only ask for /", server.base(), "root page", 200, false},
        {"a 404 gives its error page", server.url("/missing"), "no such page", 404, false},
        {"a NUL ends the text", server.url("/nul"), "before", 200, false},
        {"invalid UTF-8 is replaced", server.url("/bad-utf8"),
         "a\xEF\xBF\xBD"
         "b",
         200, false},
        {"ten redirects are followed", server.url("/hop/10"), "arrived", 200, false},
        {"an eleventh is not", server.url("/hop/11"), "", 302, true},
        {"a 3xx without Location is the answer", server.url("/no-location"), "moved somewhere", 302, false},
        {"a redirect to ftp is refused", server.url("/to-ftp"), "", 302, true},
        {"headers then silence end by the stall limit", server.url("/silent"), "", 200, true},
        {"a cut body gives what came", server.url("/short"), "only this", 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FetchDiagnostics diagnostics;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(HttpGet(c.url, &diagnostics, kQuick), c.body);
        // The five-second bound shows the silent case is ended by kQuick's one-second stall limit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        EXPECT_EQ(diagnostics.httpStatus, c.status);
        // An HTTP error status alone is not a failure: a 404 or a 302 without Location gives its
        // body with no network error and no error text.
        EXPECT_EQ(diagnostics.networkError != 0, c.failed);
        EXPECT_EQ(diagnostics.errorText.empty(), !c.failed);
        // Every body here is short, so the preview equals the whole body, and is empty when
        // nothing was returned.
        EXPECT_EQ(diagnostics.responsePreview, c.body);
    }
}

TEST(HttpClient, SendsItsAgentAndTheAcceptLines) {
    WebTestServer server;
    server.route("/", {.body = "{}"});
    // The caller's header lines are added after the client's own Accept line rather than replacing
    // it, as the second check shows.
    EXPECT_EQ(HttpGetWithHeaders(server.url("/"), "Accept: application/json\r\n"), "{}");
    const auto heads = server.heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_NE(heads[0].find("\r\nUser-Agent: Lirevo/1.0\r\n"), std::string::npos);
    EXPECT_NE(heads[0].find("\r\nAccept: */*\r\nAccept: application/json"), std::string::npos);
}

TEST(HttpClient, AnAnswerOverItsCapFailsWhole) {
    WebTestServer server;
    server.route("/endless", {.body = std::string(64 * 1024, 'x'), .endless = true});
    server.route("/at-cap", {.body = std::string(kPlaylistAnswerCap, 'y')});
    server.route("/over-cap", {.body = std::string(kPlaylistAnswerCap + 1, 'z')});
    // At exactly the cap the whole body comes back; one byte over, or an endless body, gives ""
    // with no prefix kept.
    EXPECT_EQ(HttpGetWithHeaders(server.url("/endless"), {}, kPlaylistAnswerCap, kQuick), "");
    EXPECT_EQ(HttpGetWithHeaders(server.url("/at-cap"), {}, kPlaylistAnswerCap, kQuick).size(),
              kPlaylistAnswerCap);
    EXPECT_EQ(HttpGetWithHeaders(server.url("/over-cap"), {}, kPlaylistAnswerCap, kQuick), "");
    FetchDiagnostics diagnostics;
    const auto started = std::chrono::steady_clock::now();
    // HttpGet with no cap given still stops an endless body, naming the size as the reason, well
    // within 20 seconds.
    EXPECT_EQ(HttpGet(server.url("/endless"), &diagnostics, kQuick), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_NE(diagnostics.networkError, 0u);
    EXPECT_EQ(diagnostics.errorText, "The answer is larger than allowed");
}

TEST(HttpClient, CredentialsGoOnlyWhereTheServerAsksForThem) {
    // A 401 with a Basic challenge, the answer that makes the client send the login.
    const WebRoute challenge{.status = "401 Unauthorized",
                             .headers = {"WWW-Authenticate: Basic realm=\"feeds\""},
                             .body = "log in"};
    WebTestServer other;
    other.route("/", {.body = "elsewhere"});
    other.route("/private", challenge);
    WebTestServer server;
    server.route("/open", {.body = "public"});
    server.route("/private", challenge);
    server.redirect("/away", other.url("/"));
    server.redirect("/away-private", other.url("/private"));
    // Counts the requests to one server that carried a Basic Authorization header.
    const auto authorized = [](const WebTestServer& s) {
        int count = 0;
        for (const auto& head : s.heads())
            count += head.find("\r\nAuthorization: Basic ") != std::string::npos;
        return count;
    };

    EXPECT_EQ(HttpGetWithLogin(server.url("/open"), "user", "secret"), "public");
    EXPECT_EQ(HttpGetWithLogin(server.url("/away"), "user", "secret"), "elsewhere");
    // Neither the open page nor the redirect carried a login to this server: it goes out only in
    // answer to a challenge.
    EXPECT_EQ(authorized(server), 0);
    FetchDiagnostics diagnostics;
    EXPECT_EQ(HttpGetWithLogin(server.url("/private"), "user", "secret", &diagnostics), "log in");
    EXPECT_EQ(diagnostics.httpStatus, 401u);
    // Exactly one authorized request, the retry after the 401; that retry met the same challenge,
    // and its 401 body is returned rather than retried again.
    EXPECT_EQ(authorized(server), 1);  // the answer to the challenge
    EXPECT_EQ(HttpGetWithLogin(server.url("/away-private"), "user", "secret"), "log in");
    // Following a redirect to another server's challenge never sends the login there, so that
    // server's 401 body is the answer.
    EXPECT_EQ(authorized(other), 0);
}

// A download counts only when a 2xx answer arrived whole; otherwise nothing new is left on disk and
// an earlier file at the destination is kept.
TEST(HttpClient, DownloadKeepsOnlyWholeSuccessfulAnswers) {
    WebTestServer server;
    const std::string payload(200'000, 'p');
    server.route("/file", {.body = payload});
    // Over two of the windows the part file hands to the disk as data arrives, and not a multiple.
    std::string large(9'500'017, '\0');
    // A pattern of i*31 mod 251 rather than one repeated byte, so a chunk written twice, dropped
    // or out of place changes the file.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 % 251);
    server.route("/large", {.body = large});
    // No Content-Length is sent, so the end of the body is the connection closing.
    server.route("/unsized", {.body = "no length given", .declaredLength = -2});
    server.route("/short", {.body = "only this", .declaredLength = 100});
    server.route("/silent", {.declaredLength = 100, .silentAfterHeaders = true});
    server.route("/no-location", {.status = "302 Found", .body = "not the file"});
    server.route("/error", {.status = "500 Internal Server Error", .body = "oops"});

    const struct {
        const char* name;
        std::string url;
        bool ok;
        std::string content;
    } cases[] = {
        {"a whole answer", server.url("/file"), true, payload},
        {"a large answer", server.url("/large"), true, large},
        {"no Content-Length, ended by the close", server.url("/unsized"), true, "no length given"},
        {"a 404", server.url("/missing"), false, ""},
        {"a 500", server.url("/error"), false, ""},
        {"shorter than its Content-Length", server.url("/short"), false, ""},
        {"headers then silence", server.url("/silent"), false, ""},
        {"a 3xx without Location", server.url("/no-location"), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The sub folder does not exist yet, so a successful download must make it.
        const std::string fresh = dir.file("sub/fresh.bin");
        const std::string kept = dir.file("kept.bin");
        // An earlier file at the destination: a failure must leave it as it was, and a success
        // must replace it.
        writeFile(kept, "earlier file");
        EXPECT_EQ(HttpDownloadToFile(c.url, fresh, nullptr, kQuick), c.ok);
        // Each case fetches the same URL twice: once into a new path, once over the earlier file.
        EXPECT_EQ(HttpDownloadToFile(c.url, kept, nullptr, kQuick), c.ok);
        EXPECT_EQ(exists(fresh), c.ok);
        if (c.ok) {
            EXPECT_EQ(readFile(fresh), c.content);
        }
        EXPECT_EQ(readFile(kept), c.ok ? c.content : "earlier file");
        // No outcome, failed or not, leaves a part file behind.
        EXPECT_FALSE(exists(fresh + ".part"));
        EXPECT_FALSE(exists(kept + ".part"));
    }
}

TEST(HttpClient, DownloadCancelledBeforeTheFirstByteLeavesNothing) {
    WebTestServer server;
    server.route("/file", {.body = "data"});
    TempDir dir;
    // Cancelled before the call starts: the download fails without creating the destination or its
    // part.
    CancelFlag cancel{1};
    EXPECT_FALSE(HttpDownloadToFile(server.url("/file"), dir.file("out"), &cancel));
    EXPECT_FALSE(exists(dir.file("out")));
    EXPECT_FALSE(exists(dir.file("out.part")));
}

TEST(HttpClient, DownloadCancelledMidwayRemovesItsPart) {
    WebTestServer server;
    server.route("/endless", {.body = std::string(64 * 1024, 'x'), .endless = true});
    TempDir dir;
    CancelFlag cancel{0};
    std::thread canceller([&] {
        // 200 ms into an endless body, so the cancel comes while data is arriving.
        std::this_thread::sleep_for(200ms);
        cancel = 1;
    });
    EXPECT_FALSE(HttpDownloadToFile(server.url("/endless"), dir.file("out"), &cancel, kQuick));
    canceller.join();
    EXPECT_FALSE(exists(dir.file("out")));
    EXPECT_FALSE(exists(dir.file("out.part")));
}

// A deadline ends a transfer whatever it waits for; the stall limit is left long so that only the
// deadline can end them. Once it has passed, a transfer that shares it never connects.
TEST(HttpClient, ATransferEndsByItsDeadline) {
    WebTestServer server;
    server.route("/silent", {.silent = true});
    server.route("/headers-only", {.declaredLength = 100, .silentAfterHeaders = true});
    server.route("/page", {.body = "page"});
    for (const char* path : {"/silent", "/headers-only"}) {
        SCOPED_TRACE(path);
        const auto started = std::chrono::steady_clock::now();
        // A 30-second stall limit and a 500 ms deadline: the 450 ms lower bound shows the deadline
        // was not cut short, and the 3 s upper bound that it was obeyed.
        const HttpLimits limits{.stall = 30s, .deadline = started + 500ms};
        EXPECT_EQ(HttpGetWithHeaders(server.url(path), {}, kDirectoryAnswerCap, limits), "");
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_GE(took, 450ms);
        EXPECT_LT(took, 3s);

        // With the same limits, now past their deadline, neither a get nor a download reaches the
        // server: its request count stays as it was.
        const int asked = server.requests();
        EXPECT_EQ(HttpGetWithHeaders(server.url("/page"), {}, kDirectoryAnswerCap, limits), "");
        TempDir dir;
        EXPECT_FALSE(HttpDownloadToFile(server.url("/page"), dir.file("out"), nullptr, limits));
        EXPECT_FALSE(exists(dir.file("out.part")));
        EXPECT_EQ(server.requests(), asked);
    }
    // A deadline still ahead lets the same page through.
    const HttpLimits ahead{.deadline = std::chrono::steady_clock::now() + 10s};
    EXPECT_EQ(HttpGetWithHeaders(server.url("/page"), {}, kDirectoryAnswerCap, ahead), "page");
}

// Abandoning ends a transfer in flight long before its deadline, whether the server is silent or
// sending, and a transfer asked for once abandoned never connects.
TEST(HttpClient, AbandonEndsATransferInFlight) {
    WebTestServer server;
    server.route("/silent", {.silent = true});
    server.route("/endless", {.body = std::string(64 * 1024, 'x'), .endless = true});
    for (const char* path : {"/silent", "/endless"}) {
        SCOPED_TRACE(path);
        std::atomic<bool> abandon{false};
        // The 20-second deadline is only a backstop; the flag set 400 ms in must end both
        // transfers.
        const HttpLimits limits{.deadline = std::chrono::steady_clock::now() + 20s, .abandon = &abandon};
        std::chrono::steady_clock::time_point abandonedAt;
        std::thread abandoner([&] {
            std::this_thread::sleep_for(400ms);
            abandonedAt = std::chrono::steady_clock::now();
            abandon = true;
        });
        EXPECT_EQ(HttpGetWithHeaders(server.url(path), {}, kOtherAnswerCap, limits), "");
        const auto ended = std::chrono::steady_clock::now();
        abandoner.join();
        // curl looks at its progress function only once a second while a server is silent: this
        // bound fails a transfer that waits for it.
        EXPECT_LT(ended - abandonedAt, 600ms);
    }
    // Abandoned before the call: the server gets no request.
    const int asked = server.requests();
    std::atomic<bool> abandoned{true};
    EXPECT_EQ(HttpGet(server.url("/silent"), nullptr, {.abandon = &abandoned}), "");
    EXPECT_EQ(server.requests(), asked);
}

TEST(HttpClient, DownloadNeverWritesThroughALinkAtThePartName) {
    WebTestServer server;
    server.route("/file", {.body = "data"});
    TempDir dir;
    writeFile(dir.file("victim"), "untouched");
    // The part name already is a link to another file; the download still succeeds, writing into
    // the destination and leaving the link's target untouched, so it never opens the part through
    // an existing link.
    std::filesystem::create_symlink(dir.file("victim"), dir.file("out.part"));
    EXPECT_TRUE(HttpDownloadToFile(server.url("/file"), dir.file("out"), nullptr));
    EXPECT_EQ(readFile(dir.file("out")), "data");
    EXPECT_EQ(readFile(dir.file("victim")), "untouched");
}

// Keeping existing files: whatever has the name when the download ends stays as it was (a file, a
// dangling link, a folder), one that appears mid-transfer included; the download takes the next free
// numbered name, or fails leaving nothing when there is none.
TEST(HttpClient, DownloadKeepingExistingFilesTakesTheNextFreeName) {
    WebTestServer server;
    server.route("/ep", {.body = "episode"});
    struct Case {
        const char* name;
        const char* destination;
        std::vector<std::string> taken;  // made before the download; "@x": a link to a missing x
        const char* appearing;           // made while the data arrives
        const char* saved;               // "" = the download fails
    };
    std::vector<std::string> all;
    // Numbered names from 2 to 99 plus the plain name make 99 names; when all are taken the
    // download fails, so 99 is the last number tried.
    for (int n = 2; n <= 99; ++n) all.push_back("ep (" + std::to_string(n) + ").mp3");
    all.push_back("ep.mp3");
    const Case cases[] = {
        {"a free name", "ep.mp3", {}, nullptr, "ep.mp3"},
        {"a file there", "ep.mp3", {"ep.mp3"}, nullptr, "ep (2).mp3"},
        {"two names taken", "ep.mp3", {"ep.mp3", "ep (2).mp3"}, nullptr, "ep (3).mp3"},
        {"a dangling link", "ep.mp3", {"@ep.mp3"}, nullptr, "ep (2).mp3"},
        {"no extension, dotted folder", "d.x/out", {"d.x/out"}, nullptr, "d.x/out (2)"},
        {"a hidden name", ".ep", {".ep"}, nullptr, ".ep (2)"},
        {"appears mid-transfer", "ep.mp3", {}, "ep.mp3", "ep (2).mp3"},
        {"every name taken", "ep.mp3", all, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A dotted folder, so the case "d.x/out" shows the number goes after the file name "out",
        // not before a dot in the folder's name.
        std::filesystem::create_directory(dir.file("d.x"));
        for (const std::string& name : c.taken) {
            // Names starting with '@' become links to "missing", which is never created, so they
            // dangle.
            if (name.starts_with('@'))
                std::filesystem::create_symlink(dir.file("missing"), dir.file(name.substr(1)));
            else
                writeFile(dir.file(name), "earlier " + name);
        }
        DownloadOptions options;
        options.keepExisting = true;
        std::string saved;
        options.savedPath = &saved;
        // Called as data arrives; the first call makes the appearing file, so the name is free
        // when the transfer starts but taken before it ends.
        options.progress = [&](std::uint64_t, std::uint32_t) {
            if (c.appearing && !exists(dir.file(c.appearing))) writeFile(dir.file(c.appearing), "appeared");
            return true;
        };
        const std::string destination = dir.file(c.destination);
        // An empty saved name marks a case expected to fail.
        const bool expected = *c.saved != '\0';
        EXPECT_EQ(HttpDownloadToFile(server.url("/ep"), destination, nullptr, kQuick, options), expected);
        if (expected) {
            EXPECT_EQ(saved, dir.file(c.saved));
            EXPECT_EQ(readFile(saved), "episode");
        }
        // Each name taken beforehand is as it was: files keep their text and dangling links stay
        // links.
        for (const std::string& name : c.taken) {
            if (name.starts_with('@'))
                EXPECT_TRUE(std::filesystem::is_symlink(dir.file(name.substr(1))));
            else
                EXPECT_EQ(readFile(dir.file(name)), "earlier " + name);
        }
        if (c.appearing) {
            EXPECT_EQ(readFile(dir.file(c.appearing)), "appeared");
        }
        EXPECT_FALSE(exists(destination + ".part"));
        // The dangling link's target never appears, so the download did not write through the
        // link.
        EXPECT_FALSE(exists(dir.file("missing")));
    }
}

// The progress callback of a plain download sees the length the answer announced (0 without one)
// and can cancel it.
TEST(HttpClient, DownloadProgressSeesTheAnnouncedLength) {
    WebTestServer server;
    const std::string payload(300'000, 'p');
    server.route("/file", {.body = payload});
    server.route("/unsized", {.body = "no length given", .declaredLength = -2});
    const struct {
        const char* path;
        std::uint64_t received;
        std::uint32_t announced;
    } cases[] = {{"/file", payload.size(), 300'000}, {"/unsized", 15, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TempDir dir;
        std::uint64_t received = 0;
        // Starts at 1 so the unsized case shows the callback really set 0 rather than leaving the
        // start value.
        std::uint32_t announced = 1;
        DownloadOptions options;
        options.progress = [&](std::uint64_t r, std::uint32_t a) {
            received = r;
            announced = a;
            return true;
        };
        EXPECT_TRUE(HttpDownloadToFile(server.url(c.path), dir.file("out"), nullptr, kQuick, options));
        EXPECT_EQ(received, c.received);
        EXPECT_EQ(announced, c.announced);

        // A callback returning false cancels the transfer, and neither the file nor its part is
        // left.
        options.progress = [](std::uint64_t, std::uint32_t) { return false; };
        EXPECT_FALSE(HttpDownloadToFile(server.url(c.path), dir.file("again"), nullptr, kQuick, options));
        EXPECT_FALSE(exists(dir.file("again")));
        EXPECT_FALSE(exists(dir.file("again.part")));
    }
}

// One https server (a certificate made with openssl) for the whole suite; each test starts with it
// untrusted.
class HttpsClient : public ::testing::Test {
  protected:
    // The server starts only when LIREVO_SOURCE_DIR names the source tree; without it every test
    // in the suite fails in SetUp with that message. Both objects live for the whole suite and are
    // freed in TearDownTestSuite.
    static void SetUpTestSuite() {
        const char* source = std::getenv("LIREVO_SOURCE_DIR");
        if (!source) return;
        s_dir = new TempDir;
        s_server = new SelfSignedServer(*s_dir, std::string(source) + "/tests/web/tls_server.py");
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_dir;
        s_server = nullptr;
        s_dir = nullptr;
    }
    // Each test starts untrusted: any LIREVO_CA_FILE left in the environment is cleared before the
    // test body runs.
    void SetUp() override {
        ASSERT_TRUE(s_server && s_server->running()) << "LIREVO_SOURCE_DIR must name the source tree";
        m_server = s_server;
        ::unsetenv("LIREVO_CA_FILE");
    }
    // Cleared again so a certificate trusted here reaches no test that runs later.
    void TearDown() override { ::unsetenv("LIREVO_CA_FILE"); }
    // Points LIREVO_CA_FILE at the server's certificate; the client honours it for requests made
    // after it is set, as the first test shows.
    void trust() { ::setenv("LIREVO_CA_FILE", m_server->cert().c_str(), 1); }

    static inline TempDir* s_dir = nullptr;
    static inline SelfSignedServer* s_server = nullptr;
    // A folder per test for downloaded files, apart from the suite's folder given to the server.
    TempDir m_dir;
    SelfSignedServer* m_server = nullptr;
};

TEST_F(HttpsClient, AnUntrustedCertificateFailsUntilItsCaIsAdded) {
    FetchDiagnostics diagnostics;
    EXPECT_EQ(HttpGet(m_server->url("/file"), &diagnostics, kQuick), "");
    // An untrusted certificate fails before any answer, so there is a network error but no HTTP
    // status.
    EXPECT_NE(diagnostics.networkError, 0u);
    EXPECT_EQ(diagnostics.httpStatus, 0u);
    std::string bytes;
    EXPECT_FALSE(HttpsGetBytes(m_server->host(), "/file", bytes, kQuick));

    trust();
    EXPECT_EQ(HttpGet(m_server->url("/file"), nullptr, kQuick), "file body");
    EXPECT_TRUE(HttpsGetBytes(m_server->host(), "/file", bytes, kQuick));
    EXPECT_EQ(bytes, "file body");
    // The release-info fetch, given the base and the path apart, reaches the same page once the CA
    // is trusted.
    EXPECT_EQ(HttpGetReleaseInfo(m_server->url(""), "/file", true, kQuick), "file body");
}

// Downloads of files that will run: https all the way, at most the redirects given, a 2xx body only,
// and the destination replaced by a rename (never removed first).
TEST_F(HttpsClient, ReplaceFollowsOnlyHttpsRedirectsWithinTheirNumber) {
    trust();
    const struct {
        const char* name;
        std::string path;
        // Redirects allowed; -1 leaves none, so even a direct answer fails.
        int redirects;
        bool replaced;
    } cases[] = {
        {"three hops with three allowed", "/hop/3", 3, true},
        {"four hops with three allowed", "/hop/4", 3, false},
        {"a redirect to http", "/to-http", 3, false},
        {"a 3xx without Location", "/no-location", 3, false},
        {"a 404", "/missing", 3, false},
        {"no redirects left", "/file", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = m_dir.file("tool");
        writeFile(target, "working file");
        // Replacement succeeds only with a 2xx reached over https within the allowed hops; four
        // hops of three, a switch to http, a 3xx without Location or a 404 all leave the working
        // file.
        EXPECT_EQ(HttpsDownloadReplace(m_server->host(), c.path, target, c.redirects, {}, kQuick),
                  c.replaced);
        EXPECT_EQ(readFile(target), c.replaced ? "payload" : "working file");
        // Whatever the outcome, no ".new" file is left beside the target.
        EXPECT_FALSE(exists(target + ".new"));

        const std::string update = m_dir.file("update");
        // Removed so exists(update) reflects only this case's download.
        std::filesystem::remove(update);
        // The progress download keeps the same rules for the same paths and redirect counts.
        EXPECT_EQ(HttpDownloadWithProgress(m_server->url(c.path), update, {}, c.redirects, kQuick),
                  c.replaced);
        EXPECT_EQ(exists(update), c.replaced);
        EXPECT_FALSE(exists(update + ".part"));
    }
}

TEST_F(HttpsClient, ReplaceRunsTheVerificationOnTheNewFile) {
    trust();
    const std::string target = m_dir.file("tool");
    writeFile(target, "working file");
    std::string seen;
    // The check gets the path of the downloaded file before the target is touched; returning false
    // keeps the working file and removes the new one.
    auto reject = [&](const std::string& path) {
        seen = readFile(path);
        return false;
    };
    EXPECT_FALSE(HttpsDownloadReplace(m_server->host(), "/file", target, 3, reject, kQuick));
    EXPECT_EQ(seen, "file body");
    EXPECT_EQ(readFile(target), "working file");
    EXPECT_FALSE(exists(target + ".new"));
    EXPECT_TRUE(HttpsDownloadReplace(
        m_server->host(), "/file", target, 3, [](const std::string&) { return true; }, kQuick));
    EXPECT_EQ(readFile(target), "file body");
}

TEST_F(HttpsClient, ProgressSeesTheAnnouncedLengthAndCanCancel) {
    trust();
    const std::string update = m_dir.file("update");
    std::uint64_t lastReceived = 0;
    std::uint32_t lastAnnounced = 0;
    auto track = [&](std::uint64_t received, std::uint32_t announced) {
        lastReceived = received;
        lastAnnounced = announced;
        return true;
    };
    EXPECT_TRUE(HttpDownloadWithProgress(m_server->url("/file"), update, track, 5, kQuick));
    // "file body" is nine bytes and the server announces that length, so both the last count and
    // the announced length are 9.
    EXPECT_EQ(lastReceived, 9u);
    EXPECT_EQ(lastAnnounced, 9u);
    std::filesystem::remove(update);
    EXPECT_FALSE(HttpDownloadWithProgress(
        m_server->url("/file"), update, [](std::uint64_t, std::uint32_t) { return false; }, 5, kQuick));
    // A cancelled progress download leaves neither the file nor its part.
    EXPECT_FALSE(exists(update));
    EXPECT_FALSE(exists(update + ".part"));
    // Files that will run come over https only.
    WebTestServer plain;
    plain.route("/file", {.body = "data"});
    EXPECT_FALSE(HttpDownloadWithProgress(plain.url("/file"), update, {}, 5, kQuick));
    // An http URL is refused before any request: the plain server was never asked.
    EXPECT_EQ(plain.requests(), 0);
}

}  // namespace
}  // namespace lirevo::web

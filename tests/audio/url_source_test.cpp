// Network sources against servers the tests run themselves on 127.0.0.1.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "audio/audio_layer.h"
#include "audio/decode_source.h"
#include "audio/ffmpeg_source.h"
#include "audio_fixtures.h"
#include "icy_test_server.h"
#include "self_signed_server.h"

extern char** environ;

namespace lirevo::audio {
namespace {

using Clock = std::chrono::steady_clock;
using test::IcyRoute;
using test::IcyTestServer;
using test::SelfSignedServer;
using test::TempDir;

// Elapsed time as fractional seconds on the steady clock, used both as loop deadlines and to time
// single reads.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// MP3 bytes of a tone; a stream (looped or cut) has no ID3 or Xing header, a file has its Xing header
// (without one, FFmpeg estimates seek positions from the bitrate).
enum class Mp3Kind { Stream, File };
// The file name depends only on the whole-number frequency, so two calls with the same hz in one
// TempDir write the same path. An empty string means makeTone failed; callers check for that
// before serving the bytes. The Stream arguments drop the ID3v2 tag and the Xing frame, so a
// looped body never carries a header in mid-stream.
std::string mp3Tone(const TempDir& dir, double hz, double seconds, Mp3Kind kind = Mp3Kind::Stream) {
    const std::string path = dir.file("stream-" + std::to_string(static_cast<int>(hz)) + ".mp3");
    const std::string args = kind == Mp3Kind::Stream
                                 ? "-c:a libmp3lame -b:a 64k -id3v2_version 0 -write_xing 0"
                                 : "-c:a libmp3lame -b:a 64k";
    if (!test::makeTone(path, hz, seconds, 44100, args)) return {};
    return test::readFile(path);
}

// Only the timeout varies between callers; every test uses the same 1000 ms buffer and 50 percent
// prebuffer.
UrlSourceOptions quickOptions(int timeoutMs = 5000) {
    UrlSourceOptions o;
    o.timeoutMs = timeoutMs;
    o.bufferMs = 1000;
    o.prebufferPercent = 50;
    return o;
}

// rfind(prefix, 0) only matches at position 0, so this is a starts-with test. For example,
// "Content-Type: audio/mpeg; charset=x" still matches "Content-Type: audio/mpeg".
bool hasPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(UrlSource, IcyRadioIsLiveAndReportsTitleChanges) {
    TempDir dir;
    IcyTestServer server;
    IcyRoute route;
    route.body = mp3Tone(dir, 440, 3);
    ASSERT_FALSE(route.body.empty());
    route.loop = true;
    route.sendContentLength = false;
    // With metaInt 8192 and blocksPerTitle 6, each title covers 49152 bytes. That is about 6 s of
    // the 64 kbit/s tone, well inside the 20 s loop below.
    route.metaInt = 8192;
    route.titles = {"Artist One - Song One", "Artist Two - Song Two"};
    route.blocksPerTitle = 6;
    route.extraHeaders = {"icy-name: Loopback Radio", "icy-br: 64"};
    server.addRoute("/live", route);

    // Upper-case scheme: accepted like the lower-case one.
    SourceResult r =
        openUrlSource("HTTP://127.0.0.1:" + std::to_string(server.port()) + "/live", quickOptions());
    ASSERT_EQ(r.error, 0);
    ASSERT_TRUE(r.source);
    DecodeSource& source = *r.source;
    std::atomic<int> changes{0};
    source.setEventCallback([&](SourceEvent e) {
        if (e == SourceEvent::MetadataChanged) ++changes;
    });
    // A live stream reports length -1, and seeking on it must fail.
    EXPECT_EQ(source.info().lengthSeconds, -1.0);
    EXPECT_EQ(source.info().sampleRate, 44100);
    EXPECT_FALSE(source.seek(1.0));
    EXPECT_TRUE(hasPrefix(source.tags(TagKind::Http), "Content-Type: audio/mpeg"));
    EXPECT_TRUE(hasPrefix(source.tags(TagKind::Icy), "icy-name: Loopback Radio"));

    // read counts stereo frames, so 4096 frames fill 8192 floats, and n frames are n * 2 samples.
    std::vector<float> buffer(4096 * 2);
    std::vector<float> heard;
    const auto start = Clock::now();
    bool sawTwo = false;
    while (secondsSince(start) < 20 && !sawTwo) {
        const std::size_t n = source.read(buffer.data(), 4096);
        if (n == 0) {
            // On a live stream a zero-frame read must mean a stall, never the end.
            EXPECT_TRUE(source.stalled());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else if (heard.size() < 44100 * 2) {
            heard.insert(heard.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n * 2));
        }
        const auto meta = source.tags(TagKind::Meta);
        // The first Meta tag holds the raw ICY field, so the loop ends once the second title
        // arrives, or after 20 s.
        sawTwo = !meta.empty() && meta[0].find("StreamTitle='Artist Two - Song Two';") != std::string::npos;
    }
    EXPECT_TRUE(sawTwo);
    EXPECT_GE(changes.load(), 1);
    EXPECT_NEAR(test::dominantFrequency(heard, 2, 44100), 440, 9);
}

TEST(UrlSource, StalledServerNeverBlocksReadsNorTheDestructor) {
    TempDir dir;
    IcyTestServer server;
    IcyRoute route;
    route.body = mp3Tone(dir, 660, 20);
    route.sendContentLength = false;
    route.stallAfter = 48 * 1024;  // about six seconds of audio, then silence on an open connection
    server.addRoute("/stall", route);

    // The 20 s timeout is longer than the 15 s loop, so the source is not closed for silence while
    // the test watches the stall.
    SourceResult r = openUrlSource(server.url("/stall"), quickOptions(20000));
    ASSERT_EQ(r.error, 0);
    std::vector<float> buffer(1024 * 2);
    const auto start = Clock::now();
    double slowestRead = 0;
    bool stalledSeen = false;
    // Zero reads during the first second still set stalledSeen but do not end the loop. The first
    // zero read after 1 s ends it, which is normally the real stall once the roughly 6 s of data
    // is used up.
    while (secondsSince(start) < 15) {
        const auto before = Clock::now();
        const std::size_t n = r.source->read(buffer.data(), 1024);
        // This is the slowest single read of the run, which must stay under 50 ms even while the
        // server sends nothing.
        slowestRead = std::max(slowestRead, secondsSince(before));
        if (n == 0) {
            ASSERT_TRUE(r.source->stalled()) << "a stall must not look like the end";
            stalledSeen = true;
            if (secondsSince(start) > 1.0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    EXPECT_TRUE(stalledSeen);
    EXPECT_LT(slowestRead, 0.05);
    // Well over 3 s of the delivered audio must have been decoded before the stall.
    EXPECT_GT(r.source->position(), 3.0);

    const auto before = Clock::now();
    // The source is destroyed while the server's connection is still open and silent, and
    // destruction must finish within 0.5 s.
    r.source.reset();
    EXPECT_LT(secondsSince(before), 0.5);
}

TEST(UrlSource, FileWithLengthIsNotLiveAndCompletesItsDownloadOnce) {
    TempDir dir;
    IcyTestServer server;
    IcyRoute route;
    // The File kind keeps the Xing header, so the reported length is close to the true 2 s.
    route.body = mp3Tone(dir, 880, 2, Mp3Kind::File);
    server.addRoute("/song.mp3", route);

    SourceResult r = openUrlSource(server.url("/song.mp3"), quickOptions());
    ASSERT_EQ(r.error, 0);
    std::atomic<int> completions{0};
    r.source->setEventCallback([&](SourceEvent e) {
        if (e == SourceEvent::DownloadComplete) ++completions;
    });
    EXPECT_NEAR(r.source->info().lengthSeconds, 2.0, 0.1);

    std::vector<float> all;
    std::vector<float> buffer(4096 * 2);
    const auto start = Clock::now();
    for (;;) {
        ASSERT_LT(secondsSince(start), 10);
        const std::size_t n = r.source->read(buffer.data(), 4096);
        // A zero read that is not a stall is the end. A stalled zero read only waits, and
        // inserting n = 0 frames below adds nothing.
        if (n == 0 && !r.source->stalled()) break;
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n * 2));
    }
    // The sample count is divided by 2 channels and then by 44100 frames per second to give
    // seconds.
    EXPECT_NEAR(static_cast<double>(all.size()) / 2 / 44100, 2.0, 0.1);
    EXPECT_NEAR(test::dominantFrequency(all, 2, 44100), 880, 18);
    EXPECT_EQ(completions.load(), 1);
    EXPECT_FALSE(r.source->cutShort()) << "a whole file ends normally";

    // Seeking back restarts decoding; the download does not complete a second time.
    ASSERT_TRUE(r.source->seek(1.0));
    // The position after the seek must be exactly 1.0.
    EXPECT_DOUBLE_EQ(r.source->position(), 1.0);
    std::size_t more = 0;
    // The 10 s deadline still counts from the first read. This loop counts frames, so the
    // remaining second is about 44100.
    while (secondsSince(start) < 10) {
        const std::size_t n = r.source->read(buffer.data(), 4096);
        if (n == 0 && !r.source->stalled()) break;
        more += n;
    }
    EXPECT_NEAR(static_cast<double>(more) / 44100, 1.0, 0.1);
    // Decoding again after the seek must not raise DownloadComplete again.
    EXPECT_EQ(completions.load(), 1);
}

// A file whose server announces its whole length and closes the connection halfway: what came is
// played, then the end says it was cut short, and the download never counts as complete.
TEST(UrlSource, AFileWhoseConnectionDropsEndsCutShort) {
    TempDir dir;
    // The lambda returns an empty body if encoding fails; the size assertion in the loop catches
    // that.
    const auto encoded = [&dir](const char* name, const char* codecArgs) {
        const std::string path = dir.file(name);
        return test::makeTone(path, 440, 4, 44100, codecArgs) ? test::readFile(path) : std::string();
    };
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"mp3", mp3Tone(dir, 880, 4, Mp3Kind::File)},
        {"wav", encoded("tone.wav", "-c:a pcm_s16le")},
        {"flac", encoded("tone.flac", "-c:a flac")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every body must be over 10000 bytes, so half of it is still a real amount of audio.
        ASSERT_GT(c.body.size(), 10000u);
        // Each case gets its own server and route, so one cut connection cannot affect the next
        // case.
        IcyTestServer server;
        IcyRoute route;
        route.body = c.body;
        route.closeAfter = c.body.size() / 2;
        server.addRoute("/cut", route);

        SourceResult r = openUrlSource(server.url("/cut"), quickOptions());
        ASSERT_EQ(r.error, 0);
        std::atomic<int> completions{0};
        r.source->setEventCallback([&](SourceEvent e) {
            if (e == SourceEvent::DownloadComplete) ++completions;
        });
        // The length comes from the announced size, so it reads 4 s although only half the bytes
        // arrive.
        EXPECT_NEAR(r.source->info().lengthSeconds, 4.0, 0.1) << "the length is the announced one";
        std::vector<float> buffer(4096 * 2);
        std::size_t frames = 0;
        const auto start = Clock::now();
        for (;;) {
            ASSERT_LT(secondsSince(start), 10);
            const std::size_t n = r.source->read(buffer.data(), 4096);
            if (n == 0 && !r.source->stalled()) break;
            if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            frames += n;
        }
        std::printf("%s cut at half its bytes: %.2f s of 4 heard\n", c.name,
                    static_cast<double>(frames) / 44100);
        // Half the bytes give about 2 s. The 0.3 s tolerance allows for container headers and for
        // how each codec spreads its bytes over time.
        EXPECT_NEAR(static_cast<double>(frames) / 44100, 2.0, 0.3);
        EXPECT_TRUE(r.source->cutShort());
        // A dropped connection must never count as a completed download.
        EXPECT_EQ(completions.load(), 0);
    }
}

TEST(UrlSource, FailedOpensReportTheirReason) {
    IcyTestServer server;
    IcyRoute silent;
    silent.neverAnswer = true;
    server.addRoute("/silent", silent);
    IcyRoute text;
    text.contentType = "text/plain";
    text.body = std::string(20000, 'a');
    server.addRoute("/text", text);

    // A port nobody listens on: bind one, note it, let it go.
    int closedPort;
    {
        IcyTestServer gone;
        closedPort = gone.port();
    }
    struct ErrorCase {
        std::string url;
        int error;
        int timeoutMs;
    };
    // Schemes other than http and https fail with kErrIllParam, and so does a concat: URL that
    // wraps http. A closed port or an unresolvable .invalid host gives kErrFileOpen. A server that
    // never answers gives kErrTimeout, and a text/plain body gives kErrFileForm.
    const ErrorCase cases[] = {
        {"file:///etc/passwd", kErrIllParam, 5000},
        {"ftp://127.0.0.1/x.mp3", kErrIllParam, 5000},
        {"concat:http://127.0.0.1/a|file:/etc/passwd", kErrIllParam, 5000},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/x.mp3", kErrFileOpen, 5000},
        {"http://no-such-host.invalid/x.mp3", kErrFileOpen, 5000},
        {server.url("/silent"), kErrTimeout, 1000},
        {server.url("/text"), kErrFileForm, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto start = Clock::now();
        SourceResult r = openUrlSource(c.url, quickOptions(c.timeoutMs));
        EXPECT_EQ(r.error, c.error);
        EXPECT_FALSE(r.source);
        // Each failure must come within its timeout plus 1.5 s; for the silent route that is 2.5
        // s.
        EXPECT_LT(secondsSince(start), c.timeoutMs / 1000.0 + 1.5);
    }
}

TEST(UrlSource, OpensWithTheSafeOptions) {
    // These are the option lines for default options. Each wanted string must match a whole line.
    // The FFmpeg timeouts are in microseconds, so 30000000 is 30 s.
    const auto lines = urlOpenOptions({});
    for (const char* wanted : {"protocol_whitelist=http,https,tls,tcp,crypto", "icy=1", "tls_verify=1",
                               "ca_file=/etc/ssl/certs/ca-certificates.crt", "rw_timeout=30000000",
                               "timeout=30000000", "reconnect=0", "user_agent=Lirevo/1.0"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end()) << wanted;
    }
}

TEST(UrlSource, SelfSignedCertificateIsRefused) {
    TempDir dir;
    SelfSignedServer server(dir);
    ASSERT_TRUE(server.running());
    // With the default options, the self-signed certificate must give kErrCertificate rather than
    // a generic open failure.
    SourceResult refused = openUrlSource(server.url(), quickOptions());
    // TLS itself works there: it is the certificate that is not trusted, and the user is told so.
    EXPECT_EQ(refused.error, kErrCertificate);
    // Trusting that certificate gets past TLS; the short page it serves is no stream.
    UrlSourceOptions trusting = quickOptions();
    trusting.caFile = server.cert();
    SourceResult trusted = openUrlSource(server.url(), trusting);
    // With that certificate trusted, TLS succeeds, but the s_server -www status page is no audio,
    // which gives kErrUnknown.
    EXPECT_EQ(trusted.error, kErrUnknown);
}

TEST(UrlSource, HlsSegmentsStayOnTheNetwork) {
    TempDir dir;
    const std::string playlist = dir.file("list.m3u8");
    // FFmpeg writes a 3 s AAC tone as 1 s segments named seg0.ts, seg1.ts and so on, in a VOD
    // playlist that lists them all.
    ASSERT_TRUE(
        test::runFfmpeg("-f lavfi -i 'sine=frequency=500:duration=3' -ac 2 -c:a aac -f hls -hls_time 1 "
                        "-hls_list_size 0 -hls_playlist_type vod -hls_segment_filename '" +
                        dir.file("seg%d.ts") + "' '" + playlist + "'"));
    IcyTestServer server;
    std::string list = test::readFile(playlist);
    IcyRoute m3u8;
    m3u8.contentType = "application/vnd.apple.mpegurl";
    m3u8.body = list;
    server.addRoute("/list.m3u8", m3u8);
    // Every segment file FFmpeg wrote gets its own route; counting stops at the first missing
    // index.
    for (int i = 0; std::filesystem::exists(dir.file("seg" + std::to_string(i) + ".ts")); ++i) {
        IcyRoute seg;
        seg.contentType = "video/mp2t";
        seg.body = test::readFile(dir.file("seg" + std::to_string(i) + ".ts"));
        server.addRoute("/seg" + std::to_string(i) + ".ts", seg);
    }
    // The same playlist pointing its segments at local files.
    IcyRoute local = m3u8;
    std::string rewritten;
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find('\n', pos);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(pos, end - pos);
        if (line.rfind("seg", 0) == 0) line = "file://" + dir.file(line);
        rewritten += line + "\n";
        pos = end + 1;
    }
    local.body = rewritten;
    server.addRoute("/local.m3u8", local);

    SourceResult r = openUrlSource(server.url("/list.m3u8"), quickOptions());
    ASSERT_EQ(r.error, 0);
    // The length of the VOD playlist is the sum of its segments, about 3 s.
    EXPECT_NEAR(r.source->info().lengthSeconds, 3.0, 0.2);
    std::vector<float> all;
    std::vector<float> buffer(4096 * 2);
    const auto start = Clock::now();
    while (secondsSince(start) < 10) {
        const std::size_t n = r.source->read(buffer.data(), 4096);
        if (n == 0 && !r.source->stalled()) break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n * 2));
    }
    EXPECT_NEAR(test::dominantFrequency(all, 2, 44100), 500, 10);

    // Opening the local playlist must fail and must cost exactly one HTTP request, the playlist
    // itself, so no segment was read from disk or fetched over HTTP.
    const int before = server.requests();
    SourceResult refused = openUrlSource(server.url("/local.m3u8"), quickOptions());
    EXPECT_NE(refused.error, 0);
    EXPECT_FALSE(refused.source);
    EXPECT_EQ(server.requests(), before + 1);  // only the playlist itself was fetched
}

}  // namespace
}  // namespace lirevo::audio

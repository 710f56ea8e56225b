// The real fetch and the country list against loopback servers: one deadline over every request of a
// search, abandoning ends the work in flight, and the country list hands over what it read.

#include "radio/web_fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "radio/country_list.h"
#include "radio/stream_resolution.h"
#include "web/http_client.h"
#include "web_test_server.h"

namespace lirevo::radio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using web::test::WebTestServer;

// All three directories point at the one loopback server, so its routes are told apart by path and
// query alone.
DirectoryHosts hostsAt(const WebTestServer& server) {
    return {.radioBrowser = server.base(), .tuneIn = server.base(), .iHeart = server.base()};
}

TEST(WebFetch, SearchesAndResolvesOverHttp) {
    WebTestServer server;
    server.route("/api/v2/content/liveStations?countryCode=US&limit=20&q=z100",
                 {.body = R"({"hits":[{"name":"Z100","id":1469}]})"});
    server.route("/listen.pls", {.body = "[playlist]\r\nFile1=http://127.0.0.1:1/live\r\n"});
    std::atomic<bool> abandon{false};
    const Fetch fetch = makeWebFetch(Clock::now() + kSearchDeadline, abandon, web::kDirectoryAnswerCap);

    const auto results = searchStations({StationSource::IHeart, "z100"}, hostsAt(server), fetch);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].stationId, "1469");
    EXPECT_EQ(ResolvePlaylistUrl(server.url("/listen.pls"), fetch), "http://127.0.0.1:1/live");
    const auto heads = server.heads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_NE(heads[0].find("\r\nAccept: application/json"), std::string::npos);
    EXPECT_EQ(heads[1].find("application/json"), std::string::npos);
}

// A directory that never answers: both requests of an iHeartRadio search share one deadline, so the
// search ends by it, not by twice the time.
TEST(WebFetch, OneDeadlineOverEveryRequestOfASearch) {
    WebTestServer server;
    server.route("/api/v2/content/liveStations?countryCode=US&limit=20&q=x", {.silent = true});
    server.route("/api/v3/search/all?keywords=x&startIndex=0&maxRows=20", {.silent = true});
    std::atomic<bool> abandon{false};
    const auto started = Clock::now();
    // The deadline is an absolute time point shared by every request made through this Fetch, not
    // a per-request timeout; the bounds below allow well under two deadlines.
    const Fetch fetch = makeWebFetch(started + 800ms, abandon, web::kDirectoryAnswerCap);
    EXPECT_TRUE(searchStations({StationSource::IHeart, "x"}, hostsAt(server), fetch).empty());
    const auto took = Clock::now() - started;
    EXPECT_GE(took, 750ms);
    EXPECT_LT(took, 2500ms);
    EXPECT_EQ(server.requests(), 1);  // the second came after the deadline and never connected
}

TEST(WebFetch, AbandonEndsTheWorkInFlightAndEveryLaterFetch) {
    WebTestServer server;
    server.route("/silent.pls", {.silent = true});
    server.route("/ok.pls", {.body = "http://127.0.0.1:1/live\n"});
    std::atomic<bool> abandon{false};
    const Fetch fetch = makeWebFetch(Clock::now() + kSearchDeadline, abandon, web::kPlaylistAnswerCap);
    // Written by the closer thread and read only after join, which orders the write before the
    // read.
    Clock::time_point abandonedAt;
    std::thread closer([&] {
        std::this_thread::sleep_for(400ms);
        abandonedAt = Clock::now();
        abandon = true;
    });
    // The silent route never answers, so only the abandon flag can end this fetch; the bound below
    // checks it ends within 600 ms of the flag being set, and the later fetch of a working route
    // returns "" without reaching the server.
    EXPECT_EQ(ResolvePlaylistUrl(server.url("/silent.pls"), fetch), "");
    const auto ended = Clock::now();
    closer.join();
    EXPECT_LT(ended - abandonedAt, 600ms);
    EXPECT_EQ(fetch(server.url("/ok.pls"), {}), "");
    EXPECT_EQ(server.requests(), 1);
}

// startOnce runs one background load and ignores a second call, callback included; the callback
// sees loaded() already true. Names keep the server's order. The wait polls up to 500 times 10 ms,
// and shutdown precedes the checks so no load is still running.
TEST(CountryList, LoadsOnceAndHandsOver) {
    WebTestServer server;
    server.route("/json/countries?hidebroken=true&order=stationcount&reverse=true",
                 {.body = R"([{"name":"Germany","stationcount":9},{"name":"France","stationcount":8}])"});
    CountryList countries;
    std::atomic<int> done{0};
    std::atomic<bool> loadedWhenDone{false};
    countries.startOnce(hostsAt(server), [&] {
        loadedWhenDone = countries.loaded();
        ++done;
    });
    countries.startOnce(hostsAt(server), [&] { ++done; });  // already started: nothing
    for (int i = 0; i < 500 && done == 0; ++i) std::this_thread::sleep_for(10ms);
    countries.shutdown();
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(loadedWhenDone);
    ASSERT_TRUE(countries.loaded());
    EXPECT_EQ(countries.names(), (std::vector<std::string>{"Germany", "France"}));
    EXPECT_EQ(server.requests(), 1);
}

// A failed load still runs the callback and ends loaded with no names, so callers do not wait
// forever on a missing list.
TEST(CountryList, AFailedFetchStillEndsLoadedAndEmpty) {
    WebTestServer server;  // every path is a 404
    CountryList countries;
    std::atomic<bool> done{false};
    countries.startOnce(hostsAt(server), [&] { done = true; });
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(10ms);
    countries.shutdown();
    EXPECT_TRUE(done);
    EXPECT_TRUE(countries.loaded());
    EXPECT_TRUE(countries.names().empty());
}

TEST(CountryList, ShutdownDuringASilentServerReturnsPromptly) {
    WebTestServer server;
    server.route("/json/countries?hidebroken=true&order=stationcount&reverse=true", {.silent = true});
    std::atomic<bool> done{false};
    auto started = Clock::now();
    {
        // The block ends the list's lifetime, so its destructor falls inside the timed span as
        // well as shutdown; the callback must never run for a load cut short.
        CountryList countries;
        countries.startOnce(hostsAt(server), [&] { done = true; });
        while (server.requests() == 0 && Clock::now() - started < 5s) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(400ms);  // past curl's first look at its progress function
        started = Clock::now();
        countries.shutdown();
        EXPECT_FALSE(countries.loaded());
        EXPECT_TRUE(countries.names().empty());
    }
    EXPECT_LT(Clock::now() - started, 600ms);
    EXPECT_FALSE(done);
}

}  // namespace
}  // namespace lirevo::radio

// The player over the system's libmpv, without a window: it starts under a locale that writes
// numbers with a comma, and a file that cannot be opened is reported as a failure once, although the
// load itself is accepted.

#include "video/mpv_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lirevo {
namespace {

TEST(MpvPlayer, StartsUnderACommaLocaleAndReportsAFileThatCannotOpen) {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<VideoEvent> events;
    MpvPlayer::Config config;
    config.onEvent = [&](VideoEvent event) {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(std::move(event));
        changed.notify_all();
    };
    MpvPlayer player(std::move(config));
    if (!player.isAvailable()) GTEST_SKIP() << "no libmpv here: " << player.loadFailureDetail();

    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = before ? before : "C";
    if (std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) GTEST_SKIP() << "no French locale installed";
    const bool created = player.ensurePlayer(0);
    const std::string after = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(created);
    EXPECT_EQ(after, "fr_FR.UTF-8") << "the program's locale comes back";

    ASSERT_TRUE(player.load("/nonexistent/film.mkv", false))
        << "the load is accepted before the file is read";
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return !events.empty(); }));
    guard.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing else may follow
    guard.lock();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, VideoEvent::Kind::LoadFailed);
    EXPECT_EQ(events[0].load, player.currentLoad());
    guard.unlock();
    player.shutdown();
}

}  // namespace
}  // namespace lirevo

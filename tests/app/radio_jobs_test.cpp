#include "app/radio_jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lirevo {
namespace {

using namespace std::chrono_literals;

// A job that runs until it is abandoned, as a fetch that never gets an answer does.
void waitForAbandon(const std::atomic<bool>& abandon, std::atomic<bool>& sawAbandon) {
    while (!abandon.load()) std::this_thread::sleep_for(1ms);
    sawAbandon = true;
}

TEST(RadioJobs, ShutdownAbandonsAndJoinsEveryJob) {
    std::atomic<bool> sawFirst{false};
    std::atomic<bool> sawSecond{false};
    {
        RadioJobs jobs;
        auto first = std::make_shared<std::atomic<bool>>(false);
        auto second = std::make_shared<std::atomic<bool>>(false);
        jobs.start(first, [first, &sawFirst] { waitForAbandon(*first, sawFirst); });
        jobs.start(second, [second, &sawSecond] { waitForAbandon(*second, sawSecond); });
        EXPECT_EQ(jobs.held(), 2u);
        jobs.shutdown();
        // Joined: both saw their flag before shutdown returned.
        EXPECT_TRUE(sawFirst);
        EXPECT_TRUE(sawSecond);
        EXPECT_EQ(jobs.held(), 0u);
    }
    // The owner going away is a shutdown too (a job left running would abort the test here).
    std::atomic<bool> sawThird{false};
    {
        RadioJobs jobs;
        auto flag = std::make_shared<std::atomic<bool>>(false);
        jobs.start(flag, [flag, &sawThird] { waitForAbandon(*flag, sawThird); });
    }
    EXPECT_TRUE(sawThird);
}

TEST(RadioJobs, FinishedJobsAreJoinedByTheNextStart) {
    RadioJobs jobs;
    std::atomic<int> ran{0};
    for (int i = 0; i < 5; ++i) {
        jobs.start(std::make_shared<std::atomic<bool>>(false), [&ran] { ++ran; });
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (ran.load() <= i && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);  // the job marks itself finished just after its work
    }
    EXPECT_EQ(ran.load(), 5);
    // Each start joins the finished ones before it, so threads do not pile up (on a loaded machine
    // one may not have marked itself finished in time).
    EXPECT_LT(jobs.held(), 3u);
}

}  // namespace
}  // namespace lirevo

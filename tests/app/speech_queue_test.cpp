#include "app/speech_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace lirevo {
namespace {

struct Recorder {
    std::vector<std::string> calls;
    int wakes = 0;

    void attach(SpeechQueue& queue) {
        queue.setWake([this] { ++wakes; });
        queue.setOutput({[this](const std::string& text, bool interrupt) {
                             calls.push_back(std::string(interrupt ? "say!" : "say") + ":" + text);
                             return true;
                         },
                         [this] {
                             calls.push_back("stop");
                             return true;
                         }});
    }
};

TEST(SpeechQueue, PendingTextsAreJoinedIntoOneUtterance) {
    SpeechQueue queue;
    Recorder rec;
    rec.attach(queue);
    queue.activate();
    queue.speak("Volume 50%");
    queue.speak("Volume 52%");
    EXPECT_EQ(rec.wakes, 2);
    queue.drain();
    queue.drain();  // a second wake finds the queue already empty
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"stop", "say!:Volume 50%, Volume 52%"}));
}

TEST(SpeechQueue, TheOldestEntryDecidesInterruptAndEmptyTextsSayNothing) {
    SpeechQueue queue;
    Recorder rec;
    rec.attach(queue);
    queue.activate();
    queue.speak("", true);
    queue.drain();
    EXPECT_TRUE(rec.calls.empty()) << "no screen-reader call at all, not even stop";

    queue.speak("first", false);
    queue.speak("", true);
    queue.speak("second", true);
    queue.drain();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"say:first, second"}));
}

TEST(SpeechQueue, SilenceStopsSpeechAndDropsWhatWaits) {
    SpeechQueue queue;
    Recorder rec;
    rec.attach(queue);
    queue.silence();
    EXPECT_TRUE(rec.calls.empty()) << "nothing to stop before activation";
    queue.activate();
    queue.speak("Volume 50%");
    queue.drain();
    queue.speak("posted before the key, drained after it");
    queue.silence();
    queue.drain();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"stop", "say!:Volume 50%", "stop"}));
    queue.speak("next");
    queue.drain();
    EXPECT_EQ(rec.calls.back(), "say!:next") << "the queue speaks again after a silence";
}

TEST(SpeechQueue, SilentBeforeActivationAndAfterShutdown) {
    SpeechQueue queue;
    Recorder rec;
    rec.attach(queue);
    queue.speak("too early");
    queue.activate();
    queue.drain();
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(rec.wakes, 0);

    queue.speak("pending at exit");
    queue.shutdown();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"stop"})) << "speech in progress is stopped";
    queue.activate();  // no re-activation after shutdown
    queue.speak("too late");
    queue.drain();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"stop"}));
}

TEST(SpeechQueue, WorkerAnnouncementsReachTheOutputOnlyThroughTheDrain) {
    SpeechQueue queue;
    Recorder rec;
    rec.attach(queue);
    std::atomic<int> wakes{0};
    queue.setWake([&] { ++wakes; });
    queue.activate();
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&queue, t] {
            for (int i = 0; i < 100; ++i) queue.speak("w" + std::to_string(t));
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_TRUE(rec.calls.empty());
    queue.drain();
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(wakes.load(), 400);
    // 400 texts of two characters joined by ", ".
    EXPECT_EQ(rec.calls[1].size(), std::string("say!:").size() + 400 * 2 + 399 * 2);
}

TEST(SpeechQueue, InvalidUtf8BecomesReplacementCharacters) {
    SpeechQueue queue;
    Recorder rec;
    rec.attach(queue);
    queue.activate();
    queue.speak("caf\xE9");
    queue.drain();
    EXPECT_EQ(rec.calls.back(), "say!:caf\xEF\xBF\xBD");
}

}  // namespace
}  // namespace lirevo

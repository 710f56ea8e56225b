#include "speech/screen_reader_output.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lirevo {
namespace {

// A driver whose answers the test sets; every call is written to a journal shared by all fakes, as
// "<name>.<op>[:text]".
class FakeDriver : public ScreenReaderDriver {
  public:
    FakeDriver(std::string name, std::vector<std::string>* journal)
        : m_name(std::move(name)), m_journal(journal) {}

    bool available = false;
    bool accepts = true;
    // When set, isAvailable answers from this list in turn (then repeats the last answer).
    std::vector<bool> availableSequence;

    std::string name() const override { return m_name; }
    bool isAvailable() override {
        m_journal->push_back(m_name + ".isAvailable");
        if (!availableSequence.empty()) {
            const bool a = availableSequence.front();
            if (availableSequence.size() > 1) availableSequence.erase(availableSequence.begin());
            return a;
        }
        return available;
    }
    bool say(std::string_view text, bool interrupt) override {
        m_journal->push_back(m_name + ".say:" + std::string(text) + (interrupt ? "!" : ""));
        return accepts;
    }
    bool stop() override {
        m_journal->push_back(m_name + ".stop");
        return accepts;
    }
    bool braille(std::string_view text) override {
        m_journal->push_back(m_name + ".braille:" + std::string(text));
        return accepts;
    }
    void unload() override { m_journal->push_back(m_name + ".unload"); }

  private:
    std::string m_name;
    std::vector<std::string>* m_journal;
};

struct Rig {
    std::vector<std::string> journal;
    std::uint64_t now = 1000;  // below the re-detection interval: the clock does not fire by itself
    std::vector<FakeDriver*> fakes;
    std::unique_ptr<ScreenReaderOutput> output;

    explicit Rig(std::vector<std::string> names) {
        std::vector<std::unique_ptr<ScreenReaderDriver>> drivers;
        for (auto& n : names) {
            auto d = std::make_unique<FakeDriver>(n, &journal);
            fakes.push_back(d.get());
            drivers.push_back(std::move(d));
        }
        output = std::make_unique<ScreenReaderOutput>(std::move(drivers), [this] { return now; });
    }
    FakeDriver& operator[](std::size_t i) { return *fakes[i]; }
    std::vector<std::string> take() { return std::exchange(journal, {}); }
};

using Journal = std::vector<std::string>;

TEST(ScreenReaderOutput, DetectionOrderDecidesWhichDriverSpeaks) {
    struct Case {
        const char* label;
        std::vector<bool> available;  // per driver A, B, C
        bool result;
        Journal expected;
    };
    const Case cases[] = {
        {"earlier driver wins", {true, true, false}, true, {"A.isAvailable", "A.say:hi!"}},
        {"first available one", {false, true, true}, true, {"A.isAvailable", "B.isAvailable", "B.say:hi!"}},
        {"nothing running",
         {false, false, false},
         false,
         {"A.isAvailable", "B.isAvailable", "C.isAvailable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig({"A", "B", "C"});
        for (std::size_t i = 0; i < 3; ++i) rig[i].available = c.available[i];
        EXPECT_EQ(rig.output->say("hi", true), c.result);
        EXPECT_EQ(rig.take(), c.expected);
    }
}

TEST(ScreenReaderOutput, ClosedCurrentDriverIsUnloadedAndTheNextGetsTheText) {
    Rig rig({"A", "B"});
    rig[0].available = true;
    rig[1].available = true;
    ASSERT_TRUE(rig.output->say("one", true));
    rig.take();

    rig[0].available = false;  // the user closed A
    rig[0].accepts = false;
    EXPECT_TRUE(rig.output->say("two", false));
    EXPECT_EQ(rig.take(), (Journal{"A.say:two", "A.isAvailable", "A.unload", "B.isAvailable", "B.say:two"}));
    EXPECT_EQ(rig.output->currentIndex(), 1);
}

TEST(ScreenReaderOutput, LastDriverClosingLosesTheTextAndReportsIt) {
    Rig rig({"A"});
    rig[0].available = true;
    ASSERT_TRUE(rig.output->stopSpeech());
    rig.take();
    rig[0].available = false;
    rig[0].accepts = false;
    EXPECT_FALSE(rig.output->say("gone", true));
    EXPECT_EQ(rig.take(), (Journal{"A.say:gone!", "A.isAvailable", "A.unload"}));
    EXPECT_EQ(rig.output->currentIndex(), -1);
}

TEST(ScreenReaderOutput, DetectionRunsOnEveryCallWhileNoneIsCurrent) {
    Rig rig({"A", "B"});
    EXPECT_FALSE(rig.output->say("one", true));
    EXPECT_FALSE(rig.output->braille("two"));
    EXPECT_EQ(rig.take(), (Journal{"A.isAvailable", "B.isAvailable", "A.isAvailable", "B.isAvailable"}));

    rig[1].available = true;  // B starts
    EXPECT_TRUE(rig.output->say("three", true));
    EXPECT_EQ(rig.take(), (Journal{"A.isAvailable", "B.isAvailable", "B.say:three!"}));
}

TEST(ScreenReaderOutput, RefusedCallKeepsTheDriverInPlace) {
    Rig rig({"A", "B"});
    rig[0].available = true;
    rig[1].available = true;
    rig[0].accepts = false;  // running, but refuses this one call
    EXPECT_FALSE(rig.output->say("lost", true));
    EXPECT_EQ(rig.take(), (Journal{"A.isAvailable", "A.say:lost!", "A.isAvailable"}));
    EXPECT_EQ(rig.output->currentIndex(), 0);

    rig[0].accepts = true;
    EXPECT_TRUE(rig.output->say("next", true));
    EXPECT_EQ(rig.take(), (Journal{"A.say:next!"}));
}

TEST(ScreenReaderOutput, RedetectionClockRestartsTheChoiceEveryTenSeconds) {
    Rig rig({"A", "B"});
    rig[1].available = true;  // only B runs
    rig.now = 1000;
    ASSERT_TRUE(rig.output->say("first", true));
    EXPECT_EQ(rig.output->currentIndex(), 1);  // lastReset 0: the first success does not fire before 10 s

    rig.now = 10000;  // 10 s after lastReset 0: the clock fires after this call
    ASSERT_TRUE(rig.output->say("second", true));
    EXPECT_EQ(rig.output->currentIndex(), -1);
    rig.take();

    rig[0].available = true;  // A started meanwhile and is earlier in the table
    rig.now = 10500;
    ASSERT_TRUE(rig.output->say("third", true));
    EXPECT_EQ(rig.take(), (Journal{"A.isAvailable", "A.say:third!"}));  // B was not unloaded

    rig.now = 19999;  // less than 10 s after the reset at 10000: A stays
    ASSERT_TRUE(rig.output->say("fourth", true));
    EXPECT_EQ(rig.output->currentIndex(), 0);
    rig.now = 20000;
    ASSERT_TRUE(rig.output->say("fifth", true));
    EXPECT_EQ(rig.output->currentIndex(), -1);
}

TEST(ScreenReaderOutput, RedetectionFiresAfterTheFirstCallWithASteadyLikeClock) {
    Rig rig({"A"});
    rig[0].available = true;
    rig.now = 5'000'000;  // a clock counting from boot: far beyond lastReset 0
    ASSERT_TRUE(rig.output->say("x", true));
    EXPECT_EQ(rig.output->currentIndex(), -1);
}

TEST(ScreenReaderOutput, FailingCallDoesNotTickTheClock) {
    Rig rig({"A"});
    rig.now = 50'000;
    EXPECT_FALSE(rig.output->say("x", true));
    rig[0].available = true;
    rig.now = 55'000;
    ASSERT_TRUE(rig.output->say("y", true));
    EXPECT_EQ(rig.output->currentIndex(), -1);  // lastReset was still 0
}

TEST(ScreenReaderOutput, FlappingDriverIsNotRetriedWithinOneCall) {
    Rig rig({"A", "B"});
    rig[0].accepts = false;
    // A: available at detection, gone when asked after the failed call, then "available" again.
    rig[0].availableSequence = {true, false, true};
    rig[1].available = false;
    EXPECT_FALSE(rig.output->say("x", true));
    EXPECT_EQ(rig.take(),
              (Journal{"A.isAvailable", "A.say:x!", "A.isAvailable", "A.unload", "B.isAvailable"}));
}

}  // namespace
}  // namespace lirevo

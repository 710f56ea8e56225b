/*
 * Checks the announcer that decides when a changing stream title is spoken: a new title is spoken
 * at once after a quiet gap, a title arriving too soon waits, and only the latest waiting title is
 * kept. The fixture owns a fake clock that the announcer reads through its lambda. offer() may
 * return a title to speak now, waitFor() says how long until a waiting title falls due, and due()
 * returns that title. Time only passes in run(), so every test interleaves offer() and run().
 */
#include "player/stream_title_announcer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lirevo {
namespace {

using namespace std::chrono_literals;

class StreamTitleAnnouncerTest : public ::testing::Test {
  protected:
    // Advances the fake clock by step, firing the window's timer whenever it falls due meanwhile.
    void run(std::chrono::milliseconds step) {
        const auto end = m_now + step;
        while (const auto wait = m_announcer.waitFor()) {
            // A due time past the step's end is left for a later run(), so due() is only called at
            // the exact moment a title falls due.
            if (m_now + *wait > end) break;
            m_now += *wait;
            if (std::string said = m_announcer.due(); !said.empty()) m_said.push_back(said);
        }
        m_now = end;
    }
    void offer(const std::string& title) {
        if (std::string said = m_announcer.offer(title); !said.empty()) m_said.push_back(said);
    }

    std::chrono::steady_clock::time_point m_now{};
    StreamTitleAnnouncer m_announcer{[this] { return m_now; }};
    std::vector<std::string> m_said;
};

TEST_F(StreamTitleAnnouncerTest, AStationChangingItsTitleConstantlyIsHeardOnceEveryThreeSeconds) {
    // 219 titles in 12 s, as one station sent them.
    for (int i = 0; i < 219; ++i) {
        // Offers 55 ms apart make 219 titles span about 12 s, so most arrive while an earlier one
        // still waits.
        offer("Song " + std::to_string(i));
        run(55ms);
    }
    // The final 5 s lets the last waiting title, Song 218, fall due and be spoken.
    run(5s);
    ASSERT_GE(m_said.size(), 2u);
    EXPECT_LE(m_said.size(), 6u);  // 12 s: at 0, 3, 6, 9, 12 s
    EXPECT_EQ(m_said.front(), "Song 0");
    EXPECT_EQ(m_said.back(), "Song 218") << "the latest title wins";
}

TEST_F(StreamTitleAnnouncerTest, Cases) {
    const struct {
        const char* name;
        std::vector<std::pair<std::chrono::milliseconds, const char*>> steps;  // wait, then offer
        std::vector<std::string> said;
    } cases[] = {
        {"far apart: each at once", {{0ms, "A"}, {4s, "B"}, {4s, "C"}}, {"A", "B", "C"}},
        {"too soon: waits, then spoken", {{0ms, "A"}, {1s, "B"}}, {"A", "B"}},
        {"the latest waiting wins", {{0ms, "A"}, {1s, "B"}, {1s, "C"}}, {"A", "C"}},
        {"back to what was said: nothing more", {{0ms, "A"}, {1s, "B"}, {1s, "A"}}, {"A"}},
        {"a repeat is not spoken", {{0ms, "A"}, {5s, "A"}}, {"A"}},
        {"empty titles are ignored", {{0ms, "A"}, {5s, ""}}, {"A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock is not reset, so each case starts more than 10 s after the previous one last
        // spoke, and its first title is spoken at once.
        m_announcer.reset();
        m_said.clear();
        for (const auto& [wait, title] : c.steps) {
            run(wait);
            offer(title);
        }
        run(10s);
        EXPECT_EQ(m_said, c.said);
    }
}

TEST_F(StreamTitleAnnouncerTest, ANewItemForgetsWhatWaits) {
    offer("Station 1, song");
    offer("Station 1, next song");
    ASSERT_TRUE(m_announcer.waitFor());
    m_announcer.reset();
    EXPECT_FALSE(m_announcer.waitFor());
    EXPECT_EQ(m_announcer.due(), "");
    offer("Station 2, song");  // at once: the gap belonged to the other station
    EXPECT_EQ(m_said, (std::vector<std::string>{"Station 1, song", "Station 2, song"}));
}

}  // namespace
}  // namespace lirevo

// The aspect cycle, the one report per file, and numbers written for the player.

#include "video/video_rules.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace lirevo::video {
namespace {

// From index 0, which is Auto with the value "-1", five steps name the four ratios in order and
// wrap back to Auto; an index past the table, 17 here, also steps to 0.
TEST(VideoRules, FiveAspectStepsComeBackToAuto) {
    std::vector<std::string> said;
    int index = 0;
    for (int i = 0; i < 5; ++i) {
        // Each step starts from the index the previous one returned.
        index = nextAspectIndex(index);
        said.emplace_back(aspectAt(index).name);
    }
    EXPECT_EQ(said, (std::vector<std::string>{"4:3", "16:9", "16:10", "2.35:1", "Auto"}));
    EXPECT_EQ(aspectAt(0).value, "-1");
    EXPECT_EQ(nextAspectIndex(17), 0);
}

// What the player reports for one file, step by step, and what the tracker makes of it.
TEST(VideoRules, EachFileReportsOnceWhateverThePlayerSends) {
    using R = FileEventTracker::EndReason;
    using K = VideoEvent::Kind;
    // One step per thing the player can tell the tracker: a file starting, its load finishing, an
    // end event with one of three reasons, or eof-reached turning true or false.
    enum class Step { Start, Loaded, EndEof, EndError, EndStop, EofTrue, EofFalse };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<K> reports;
    } cases[] = {
        {"kept open at its end: eof-reached alone",
         {Step::Start, Step::Loaded, Step::EofTrue},
         {K::Loaded, K::Ended}},
        {"both the end event and eof-reached",
         {Step::Start, Step::Loaded, Step::EofTrue, Step::EndEof},
         {K::Loaded, K::Ended}},
        {"the end event first",
         {Step::Start, Step::Loaded, Step::EndEof, Step::EofTrue},
         {K::Loaded, K::Ended}},
        {"seeking back after the end and reaching it again",
         {Step::Start, Step::Loaded, Step::EofTrue, Step::EofFalse, Step::EofTrue},
         {K::Loaded, K::Ended}},
        {"a file that cannot be opened", {Step::Start, Step::EndError}, {K::LoadFailed}},
        {"stopped before it opened", {Step::Start, Step::EndStop}, {}},
        {"stopped while playing", {Step::Start, Step::Loaded, Step::EndStop, Step::EofTrue}, {K::Loaded}},
        {"a read error while playing ends it",
         {Step::Start, Step::Loaded, Step::EndError},
         {K::Loaded, K::Ended}},
        {"the next file reports again",
         {Step::Start, Step::Loaded, Step::EofTrue, Step::EndStop, Step::Start, Step::Loaded, Step::EofTrue},
         {K::Loaded, K::Ended, K::Loaded, K::Ended}},
        {"events with no file", {Step::Loaded, Step::EofTrue, Step::EndEof}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh tracker per case, so one case's start count and reported state cannot carry into
        // the next.
        FileEventTracker tracker;
        std::vector<K> reports;
        std::vector<int> loads;
        for (const Step step : c.steps) {
            std::optional<VideoEvent> event;
            switch (step) {
                case Step::Start:
                    // Starting yields no event; the count it advances is what later reports carry
                    // as their load.
                    tracker.fileStarted();
                    break;
                case Step::Loaded:
                    event = tracker.fileLoaded();
                    break;
                case Step::EndEof:
                    event = tracker.fileEnded(R::Eof, "");
                    break;
                case Step::EndError:
                    // Only the error end carries a detail, so a LoadFailed report can be checked
                    // for passing it through unchanged.
                    event = tracker.fileEnded(R::Error, "unrecognized file format");
                    break;
                case Step::EndStop:
                    event = tracker.fileEnded(R::Stop, "");
                    break;
                case Step::EofTrue:
                    event = tracker.eofReached(true);
                    break;
                case Step::EofFalse:
                    event = tracker.eofReached(false);
                    break;
            }
            if (event) {
                reports.push_back(event->kind);
                loads.push_back(event->load);
                // The detail is checked only on LoadFailed: an error end after a load reports
                // Ended instead, as the read-error case shows.
                if (event->kind == K::LoadFailed) {
                    EXPECT_EQ(event->detail, "unrecognized file format");
                }
            }
        }
        // Compared in order, so the case of the next file reporting again needs Loaded and Ended
        // twice, not just the right kinds.
        EXPECT_EQ(reports, c.reports);
        // Every report names the file it belongs to: the number of starts so far.
        for (const int load : loads) EXPECT_GE(load, 1);
        if (!loads.empty()) {
            // With two files the last report carries 2, the count after the second start.
            EXPECT_EQ(loads.back(), tracker.started());
        }
    }
}

TEST(VideoRules, NumbersUseAPointInAnyLocale) {
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // The locale name is copied into a string because the pointer setlocale returns may be
    // overwritten by the next call.
    const std::string saved = before ? before : "C";
    // A locale that writes "5,0" when one is installed; the point must stay either way.
    std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    // Three decimals with a point whether or not the French locale could be set, so 5.0 writes
    // "5.000" and -12.25 writes "-12.250".
    EXPECT_EQ(formatNumber(5.0), "5.000");
    EXPECT_EQ(formatNumber(-12.25), "-12.250");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace lirevo::video

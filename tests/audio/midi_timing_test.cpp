/*
 * Tests the MIDI timing parser: ticks are mapped to seconds and back through the tempo map, an
 * SMPTE division is handled, a RIFF RMID wrapper is removed, and damaged files are rejected. Each
 * synthetic file comes from smf(), which wraps the given track bytes in a one-track file.
 */
#include "audio/midi_timing.h"

#include <gtest/gtest.h>

#include "audio_fixtures.h"

namespace lirevo::audio {
namespace {

// Header chunk of length 6, then format 0, one track and the division as two big-endian bytes. A
// single MTrk chunk follows, sized from the track bytes.
std::string smf(int division, const std::string& track) {
    std::string d = "MThd";
    test::putBe(d, 6, 4);
    test::putBe(d, 0, 2);
    test::putBe(d, 1, 2);
    test::putBe(d, static_cast<std::uint32_t>(division), 2);
    d += "MTrk";
    test::putBe(d, static_cast<std::uint32_t>(track.size()), 4);
    return d + track;
}

TEST(MidiTiming, FollowsTheTempoMap) {
    // 480 ticks at 120 bpm (0.5 s), a tempo change to 60 bpm, 480 more ticks (1 s), running status.
    const std::string track = std::string("\x00\x90\x3C\x40", 4) + std::string("\x83\x60\x3C\x00", 4) +
                              std::string("\x00\xFF\x51\x03\x0F\x42\x40", 7) +
                              std::string("\x83\x60\xFF\x2F\x00", 5);
    MidiTiming t;
    ASSERT_TRUE(parseMidiTiming(smf(480, track), t));
    EXPECT_EQ(t.lastTick, 960);
    EXPECT_DOUBLE_EQ(t.secondsAt(480), 0.5);
    EXPECT_DOUBLE_EQ(t.lengthSeconds(), 1.5);
    // Before the tempo change, 480 ticks take 0.5 s, so 0.25 s gives 240.
    EXPECT_EQ(t.tickAt(0.25), 240);
    // 1.0 s is 0.5 s past the change at 480 ticks per second: 480 + 240 = 720.
    EXPECT_EQ(t.tickAt(1.0), 720);
    EXPECT_EQ(t.tickAt(2.0), 1200);  // 480 ticks in 0.5 s, then 480 per second
    EXPECT_EQ(t.tickAt(9.0), 4560);  // past the end: the last tempo goes on
}

TEST(MidiTiming, SmpteDivision) {
    // 25 fps x 40 ticks per frame = 1000 ticks per second.
    MidiTiming t;
    ASSERT_TRUE(parseMidiTiming(smf(0xE728, std::string("\x87\x68\xFF\x2F\x00", 5)), t));
    EXPECT_DOUBLE_EQ(t.lengthSeconds(), 1.0);
}

TEST(MidiTiming, RmidWrapperAndDamagedFiles) {
    const std::string inner = test::makeMidi(60, 1.0);
    std::string riff = "RIFF";
    // The RIFF size counts "RMID" (4 bytes), the data chunk header (8 bytes) and the inner file.
    test::putLe(riff, 4 + 8 + inner.size(), 4);
    riff += "RMIDdata";
    test::putLe(riff, inner.size(), 4);
    riff += inner;
    EXPECT_EQ(unwrapRmid(riff), inner);
    // Input without the wrapper comes back unchanged.
    EXPECT_EQ(unwrapRmid(inner), inner);

    MidiTiming t;
    EXPECT_TRUE(parseMidiTiming(inner, t));
    EXPECT_DOUBLE_EQ(t.lengthSeconds(), 1.0);
    const struct {
        const char* name;
        std::string data;
    } bad[] = {
        {"cut in a track", inner.substr(0, inner.size() - 6)},
        {"no header", "RIFF"},
        {"zero division", smf(0, std::string("\x00\xFF\x2F\x00", 4))},
        {"data byte without status", smf(96, std::string("\x00\x3C\x40", 3))},
        {"length past the end", smf(96, std::string("\x00\xFF\x01\x7F", 4))},
    };
    // The same MidiTiming is reused, so each case must fail on its own bytes, whatever an earlier
    // parse left in it.
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parseMidiTiming(c.data, t));
    }
}

}  // namespace
}  // namespace lirevo::audio

#pragma once
// The timing of a Standard MIDI File: its tempo map and last tick, so that a MIDI source knows its
// length and converts seek times to ticks without rendering. Pure logic over the file's bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace lirevo::audio {

struct MidiTiming {
    struct Tempo {
        std::int64_t tick = 0;
        std::uint32_t microsPerQuarter = 500000;
    };
    int ticksPerQuarter = 0;         // metrical division; 0 with SMPTE timing
    double smpteTicksPerSecond = 0;  // SMPTE division; 0 with metrical timing
    std::vector<Tempo> tempos;       // sorted by tick; the first entry is at tick 0
    std::int64_t lastTick = 0;       // the latest end of any track

    double secondsAt(std::int64_t tick) const;
    std::int64_t tickAt(double seconds) const;
    double lengthSeconds() const { return secondsAt(lastTick); }
};

// The SMF inside a RIFF "RMID" file, or the data itself when it is not wrapped.
std::string unwrapRmid(const std::string& data);

// false when the data is not a Standard MIDI File (or a track is cut short).
bool parseMidiTiming(const std::string& smf, MidiTiming& timing);

}  // namespace lirevo::audio

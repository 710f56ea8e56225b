// A MIDI file as opened from disk: the input is the file, plain SMF or wrapped in RIFF RMID. The
// timing read from it (tempo map, length) is what seeking and the length display use.

#include <cmath>

#include "audio/midi_timing.h"
#include "fuzz_check.h"

using namespace lirevo::audio;
using lirevo::fuzz::fuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string smf = unwrapRmid(std::string(lirevo::fuzz::bytesOf(data, size)));
    MidiTiming timing;
    if (!parseMidiTiming(smf, timing)) return 0;
    fuzzCheck(!timing.tempos.empty() && timing.tempos.front().tick == 0, "the tempo map starts at tick 0");
    for (std::size_t i = 1; i < timing.tempos.size(); ++i) {
        fuzzCheck(timing.tempos[i - 1].tick <= timing.tempos[i].tick, "the tempo map is sorted");
    }
    const double length = timing.lengthSeconds();
    fuzzCheck(std::isfinite(length) && length >= 0, "the length is a finite count of seconds");
    // Seeking: a few points of the file and past its end, as the seek keys reach them.
    for (const double at : {0.0, length / 3, length / 2, length, length + 5}) {
        const std::int64_t tick = timing.tickAt(at);
        fuzzCheck(tick >= 0, "a seek lands on a tick at or after 0");
        fuzzCheck(std::isfinite(timing.secondsAt(tick)), "a tick has a finite time");
    }
    return 0;
}

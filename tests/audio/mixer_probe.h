#pragma once
// Watches the layer's mixing callback from outside: the test or benchmark binary that links
// mixer_probe.cpp wraps the callback SDL is given (it defines SDL_OpenAudioDevice and forwards to
// SDL's own), so every callback is timed and the thread running it is known. Works against any
// version of the layer, since the layer itself is not changed for it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lirevo::audio::test {

// True on the mixing thread while the layer's callback runs (a thread-local flag).
bool insideMixerCallback();

// Forgets the callbacks timed so far.
void probeReset();
// Wall time of each callback since the last reset, in microseconds (at most the last 2^20).
std::vector<double> probeDurationsUs();
// The callback period of the open device, in microseconds (0 before a device was opened).
double probePeriodUs();

}  // namespace lirevo::audio::test

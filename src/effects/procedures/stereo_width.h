#pragma once
// Stereo width: scales the side signal of each frame and keeps the mid.

#include <cstddef>

namespace lirevo {

// Mixing thread; no state, no allocation. Works in place on `frames` interleaved frames; anything but
// stereo (channels != 2) is left untouched. width = percent / 100 (0 .. 2): 0 folds to mono, 1 passes,
// 2 doubles the side.
void applyStereoWidth(float* interleaved, std::size_t frames, int channels, float width);

}  // namespace lirevo

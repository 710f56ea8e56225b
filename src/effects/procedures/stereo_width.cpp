/*
 * Rewrites each stereo frame in place as its mid plus or minus a width-scaled side.
 */
#include "effects/procedures/stereo_width.h"

namespace lirevo {

void applyStereoWidth(float* interleaved, std::size_t frames, int channels, float width) {
    if (channels != 2 || !interleaved) return;
    for (std::size_t i = 0; i < frames; ++i) {
        float* frame = interleaved + 2 * i;
        const float mid = (frame[0] + frame[1]) * 0.5f;
        // With L=1, R=0 and width 0: mid 0.5, side 0, so both become 0.5.
        const float side = (frame[0] - frame[1]) * 0.5f * width;
        frame[0] = mid + side;
        frame[1] = mid - side;
    }
}

}  // namespace lirevo

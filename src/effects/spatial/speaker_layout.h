#pragma once
// Where the 3D renderer's virtual loudspeakers sit and what each one plays: pure geometry and gains,
// no audio. Any thread.

#include <array>

namespace lirevo {

// A direction in the listener's frame: +x to the right, +y up, -z straight ahead.
struct Vec3 {
    float x, y, z;
};

// The unit direction from the listener, offset by (listenerX, listenerY, listenerZ), to a speaker on
// the unit circle at azimuthDegrees (0 straight ahead, positive to the right). A listener standing on
// the speaker (|v| below 0.0001) hears it from straight ahead, (0, 0, -1).
Vec3 speakerDirection(float azimuthDegrees, float listenerX, float listenerY, float listenerZ);

// One virtual speaker: its azimuth in degrees, its gain, and the share of the left and right input
// channels it plays (the up-mix).
struct VirtualSpeaker {
    float azimuth;
    float gain;
    float fromLeft;
    float fromRight;
};

// The speakers of one mode and the factor the summed ears are scaled by.
struct SpeakerLayout {
    static constexpr int kMaxSpeakers = 6;
    std::array<VirtualSpeaker, kMaxSpeakers> speakers{};
    int count = 0;
    float outputGain = 1.0f;
};

// Two speakers, the left input at -width - rotation and the right at width - rotation; ears x 0.707.
SpeakerLayout binauralLayout(float width, float rotation);

// The 5.1 up-mix: front left and right, centre, side left and right and, with rearCenter, a rear
// centre speaker; the ears are scaled by 0.33 with the rear speaker and 0.38 without it.
SpeakerLayout surroundLayout(float width, float rotation, bool rearCenter);

}  // namespace lirevo

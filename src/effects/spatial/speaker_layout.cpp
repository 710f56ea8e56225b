#include "effects/spatial/speaker_layout.h"

#include <cmath>

namespace lirevo {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kShortestDirection = 0.0001f;

}  // namespace

Vec3 speakerDirection(float azimuthDegrees, float listenerX, float listenerY, float listenerZ) {
    const float t = azimuthDegrees * kDegreesToRadians;
    const Vec3 v{std::sin(t) - listenerX, -listenerY, -std::cos(t) - listenerZ};
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length >= kShortestDirection)) return {0.0f, 0.0f, -1.0f};  // also catches NaN
    return {v.x / length, v.y / length, v.z / length};
}

SpeakerLayout binauralLayout(float width, float rotation) {
    SpeakerLayout layout;
    layout.speakers[0] = {-width - rotation, 1.0f, 1.0f, 0.0f};
    layout.speakers[1] = {width - rotation, 1.0f, 0.0f, 1.0f};
    layout.count = 2;
    layout.outputGain = 0.707f;
    return layout;
}

SpeakerLayout surroundLayout(float width, float rotation, bool rearCenter) {
    // The up-mix per frame, as shares of L and R:
    //   centre = 0.6 (L + R) / 2, side left = 0.5 L + (L - R) / 2, side right = 0.5 R - (L - R) / 2,
    //   rear centre = 0.9 (L + R) / 2.
    // Without the rear speaker the sides move forward (and the sum is scaled up a little) so the
    // back of the room is not left empty.
    const float side = rearCenter ? 180.0f - width * 0.5f : width * 0.33f + 90.0f;
    SpeakerLayout layout;
    layout.speakers[0] = {rotation - width, 0.9f, 1.0f, 0.0f};
    layout.speakers[1] = {rotation + width, 0.9f, 0.0f, 1.0f};
    layout.speakers[2] = {rotation, 0.7f, 0.3f, 0.3f};
    layout.speakers[3] = {rotation - side, 1.0f, 1.0f, -0.5f};
    layout.speakers[4] = {rotation + side, 1.0f, -0.5f, 1.0f};
    layout.count = 5;
    if (rearCenter) layout.speakers[layout.count++] = {rotation + 180.0f, 1.0f, 0.45f, 0.45f};
    layout.outputGain = rearCenter ? 0.33f : 0.38f;
    return layout;
}

}  // namespace lirevo

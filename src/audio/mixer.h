#pragma once
// What the mixing thread does with channels: pull audio through a channel's chain, run its DSP
// procedures and effects, apply its volume, resample to the device rate and add it to the stereo mix.
// Internal to the layer; none of these functions allocates, locks, waits or logs on the mixing thread
// (produce() may wait for a source's reader on other threads, which render ahead of time).
//
// Callers have claimed the channel (Channel::claimed) and are the only thread touching its render
// fields.

#include <cstddef>

#include "audio/channel.h"

namespace lirevo::audio {

// Up to `frames` frames of the channel's own audio (its rate, its channel count) with its DSP
// procedures and effects applied. Fewer frames when the source is stalled or has ended (then
// channel.ended is set). Frames are interleaved; buffer holds frames x channels floats.
std::size_t produce(Channel& channel, float* buffer, std::size_t frames);

// Takes over what the UI side changed through atomics (volume snap) and the effect resets a flush
// left pending: start of a block.
void applyPending(Channel& channel);

// Copies the render fields that status reads want into their atomics: end of a block.
void publishRenderState(Channel& channel);

// Adds `frames` stereo frames of the playing channel to mix; `rendered` receives how many it had. True
// when the channel played its last frame in this call.
bool renderChannel(Channel& channel, float* mix, std::size_t frames, int deviceRate, std::size_t& rendered);

// Resets the state that belongs to the audio between two points of the timeline: the resampler, the
// end flags and (at the next applyPending) the effects' memories. Used after a seek with flush.
void resetPlayback(Channel& channel, bool flush);

// The full mixing pass of one device callback: clears `mix` (frames x 2 floats), renders every
// playing output channel of the published view and posts End for those that finished. A channel that
// another thread has claimed at that moment is left silent for this block (counted as short).
void mixOutputs(float* mix, std::size_t frames);

}  // namespace lirevo::audio

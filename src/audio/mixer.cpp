/*
 * Renders the mix one device block at a time. mixOutputs zeroes a stereo buffer, then handles each
 * playing output whose claim it can take: it applies any pending resets, and renderChannel pulls
 * the channel's frames through its source, effects and volume ramp into a resampler. The resampled
 * frames are folded into stereo using the weights set by prepareChannelBuffers. Render state is
 * copied for other threads through publishRenderState while the claim is still held. A channel
 * that has ended and drained is switched to Stopped and an End event is posted. Finally the summed
 * mix is clamped to [-1, 1].
 */
#include "audio/mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/channel_registry.h"
#include "audio/sync_dispatch.h"

namespace lirevo::audio {

namespace {

// Stereo weights by channel count, in the order decoders lay channels out (FL FR FC LFE BL BR SL SR,
// with the usual smaller layouts). The LFE channel is left out; each side is normalised so that a
// full-scale signal in every channel does not clip more than the source did.
struct DownMix {
    int count;
    float left[kMaxChannels];
    float right[kMaxChannels];
};
constexpr float kSide = 0.7071f;
// prepareChannelBuffers matches rows by count alone. A channel count with no row leaves both
// weight arrays at zero, so that channel is silent.
constexpr DownMix kDownMixes[] = {
    {1, {1.0f}, {1.0f}},
    {2, {1.0f, 0.0f}, {0.0f, 1.0f}},
    {3, {1.0f, 0.0f, kSide}, {0.0f, 1.0f, kSide}},                                        // FL FR FC
    {4, {1.0f, 0.0f, kSide, 0.0f}, {0.0f, 1.0f, 0.0f, kSide}},                            // FL FR BL BR
    {5, {1.0f, 0.0f, kSide, kSide, 0.0f}, {0.0f, 1.0f, kSide, 0.0f, kSide}},              // FL FR FC BL BR
    {6, {1.0f, 0.0f, kSide, 0.0f, kSide, 0.0f}, {0.0f, 1.0f, kSide, 0.0f, 0.0f, kSide}},  // 5.1
    {7, {1.0f, 0.0f, kSide, 0.0f, 0.5f, kSide, 0.0f}, {0.0f, 1.0f, kSide, 0.0f, 0.5f, 0.0f, kSide}},
    {8,
     {1.0f, 0.0f, kSide, 0.0f, kSide, 0.0f, kSide, 0.0f},
     {0.0f, 1.0f, kSide, 0.0f, 0.0f, kSide, 0.0f, kSide}},  // 7.1
};

// Slots run in order, and each slot uses the first of proc, effect or tap that it has set. A tap
// therefore sees the buffer after every earlier slot has processed it.
void applyEffects(Channel& channel, float* buffer, std::size_t frames) {
    if (frames == 0) {
        return;
    }
    for (auto& slot : channel.dsp) {
        if (slot.proc != nullptr) {
            slot.proc(slot.handle, channel.handle, buffer, frames, channel.channels(), slot.user);
        } else if (slot.effect) {
            slot.effect->process(buffer, frames, channel.channels(), channel.rate());
        } else if (slot.tap != nullptr) {
            slot.tap(buffer, frames, channel.channels(), channel.freq.load(std::memory_order_relaxed),
                     slot.user);
        }
    }
}

// Linear ramp from the last block's gain to the current one, so volume changes do not click.
void applyVolume(Channel& channel, float* buffer, std::size_t frames) {
    const float from = channel.appliedVolume;
    const float to = channel.volume.load(std::memory_order_relaxed);
    // When the gain is unity at both ends, the samples are left untouched.
    if (frames == 0 || (from == 1.0f && to == 1.0f)) {
        channel.appliedVolume = to;
        return;
    }
    const int ch = channel.channels();
    // The gain is stepped before it is used, so the last frame gets exactly the target. Example:
    // ramping from 0 to 1 over 4 frames gives 0.25, 0.5, 0.75 and 1.
    const float step = (to - from) / static_cast<float>(frames);
    float gain = from;
    for (std::size_t i = 0; i < frames; ++i) {
        gain += step;
        for (int c = 0; c < ch; ++c) {
            buffer[i * ch + c] *= gain;
        }
    }
    channel.appliedVolume = to;
}

// A consumer that renders ahead of time (not the mixing thread) waits this long at most for a reader
// that has fallen behind, so it gets every frame rather than real-time silence.
constexpr auto kReaderWait = std::chrono::seconds(5);

std::size_t pullDecode(Channel& channel, float* buffer, std::size_t frames) {
    const int ch = channel.channels();
    std::size_t got = 0;
    if (channel.reader) {
        SourceReader& reader = *channel.reader;
        got = reader.read(buffer, frames);
        const bool mixing = onMixingThread();
        // The mixing thread takes only what is ready. Any other caller waits up to kReaderWait on
        // each try for the reader to catch up.
        while (got < frames && !mixing && !reader.atEnd()) {
            reader.waitReadable(kReaderWait);
            const std::size_t more = reader.read(buffer + got * ch, frames - got);
            if (more == 0) {
                break;  // the source stalls, or a seek is not yet committed
            }
            got += more;
        }
        // The channel ends only when the reader itself is at end; any other short read just leaves
        // the block short.
        if (got < frames && reader.atEnd()) {
            channel.ended = true;
        }
        channel.positionFrames += static_cast<double>(got);
        return got;
    }
    // Without a reader, the source is read on this thread. A zero read counts as the end unless
    // the source reports that it is stalled.
    while (got < frames) {
        const std::size_t n = channel.source->read(buffer + got * ch, frames - got);
        if (n == 0) {
            if (!channel.source->stalled()) {
                channel.ended = true;
            }
            break;
        }
        // min caps the count if a source reports more frames than it was asked for.
        got += std::min(n, frames - got);
    }
    channel.positionFrames += static_cast<double>(got);
    return got;
}

std::size_t pullProc(Channel& channel, float* buffer, std::size_t frames) {
    const std::size_t result = channel.proc(channel.handle, buffer, frames, channel.user);
    // The proc's return value carries the frame count with the kStreamEnd flag OR-ed in. The flag
    // is masked off and the count is capped at frames.
    const std::size_t count = std::min(result & ~kStreamEnd, frames);
    if ((result & kStreamEnd) != 0) {
        channel.ended = true;
    }
    channel.positionFrames += static_cast<double>(count);
    return count;
}

}  // namespace

void prepareChannelBuffers(Channel& channel) {
    const int ch = std::clamp(channel.channels(), 1, kMaxChannels);
    // The buffers are sized here once for the clamped channel count; rendering never grows them.
    channel.scratch.assign(kBlockInFrames * ch, 0.0f);
    channel.resampled.assign(kBlockOutFrames * ch, 0.0f);
    channel.resampler.setup(ch, kBlockInFrames + 8);
    channel.toLeft.fill(0.0f);
    channel.toRight.fill(0.0f);
    for (const auto& mix : kDownMixes) {
        if (mix.count != ch) {
            continue;
        }
        float sumL = 0.0f;
        float sumR = 0.0f;
        for (int c = 0; c < ch; ++c) {
            sumL += mix.left[c];
            sumR += mix.right[c];
        }
        for (int c = 0; c < ch; ++c) {
            // Mono and stereo keep their weights unchanged, while larger layouts divide each
            // weight by its side's sum. Example: the 5.1 left weights 1 + 0.7071 + 0.7071 sum to
            // 2.4142, so FL gets about 0.414.
            channel.toLeft[c] = ch <= 2 ? mix.left[c] : mix.left[c] / sumL;
            channel.toRight[c] = ch <= 2 ? mix.right[c] : mix.right[c] / sumR;
        }
    }
}

// An ended channel or a zero request returns 0 without touching the source. Effects then see only
// the frames that were actually produced.
std::size_t produce(Channel& channel, float* buffer, std::size_t frames) {
    if (channel.ended || frames == 0) {
        return 0;
    }
    std::size_t got = 0;
    switch (channel.kind) {
        case ChannelKind::Decode:
            got = pullDecode(channel, buffer, frames);
            break;
        case ChannelKind::Pull:
            got = pullProc(channel, buffer, frames);
            break;
    }
    applyEffects(channel, buffer, got);
    return got;
}

void applyPending(Channel& channel) {
    if (channel.effectsResetPending) {
        channel.effectsResetPending = false;
        for (auto& slot : channel.dsp) {
            if (slot.effect) {
                slot.effect->reset();
            }
        }
    }
    // exchange clears the request in the same step that reads it, so each snap is applied once and
    // the volume jumps without a ramp.
    if (channel.snapVolume.exchange(false, std::memory_order_acq_rel)) {
        channel.appliedVolume = channel.volume.load(std::memory_order_relaxed);
    }
}

void publishRenderState(Channel& channel) {
    channel.positionShown.store(channel.positionFrames, std::memory_order_relaxed);
    channel.endedShown.store(channel.ended, std::memory_order_release);
}

bool renderChannel(Channel& channel, float* mix, std::size_t frames, int deviceRate, std::size_t& rendered) {
    rendered = 0;
    const int ch = channel.channels();
    // step is source frames per device frame. Example: a 48000 Hz channel on a 44100 Hz device
    // gives about 1.088.
    const double step =
        static_cast<double>(channel.freq.load(std::memory_order_relaxed)) / static_cast<double>(deviceRate);
    Resampler& resampler = channel.resampler;
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t block = std::min({frames - done, kBlockOutFrames, resampler.maxOutput(step)});
        const std::size_t need = resampler.framesNeeded(block, step);
        // Input is fed until the resampler holds enough for this block. Each pull is capped by the
        // scratch size and by the resampler's free space.
        while (resampler.buffered() < need && !channel.ended) {
            const std::size_t want = std::min(need - resampler.buffered(), resampler.space());
            const std::size_t got = produce(channel, channel.scratch.data(), std::min(want, kBlockInFrames));
            // Volume is applied at the source rate, before resampling.
            applyVolume(channel, channel.scratch.data(), got);
            resampler.push(channel.scratch.data(), got);
            if (got == 0 && !channel.ended) {
                break;  // stalled or claimed: play what is there
            }
        }
        // tailPushed stays false while the resampler lacks room for both frames, so the push is
        // retried on the next pass.
        if (channel.ended && !channel.tailPushed) {
            // Two silent frames let the interpolator reach the last real frame.
            channel.tailPushed = resampler.pushSilence(2) == 2;
        }
        const std::size_t made = resampler.pull(channel.resampled.data(), block, step);
        const float* in = channel.resampled.data();
        float* out = mix + done * 2;
        for (std::size_t i = 0; i < made; ++i) {
            float left = 0.0f;
            float right = 0.0f;
            for (int c = 0; c < ch; ++c) {
                left += in[i * ch + c] * channel.toLeft[c];
                right += in[i * ch + c] * channel.toRight[c];
            }
            out[i * 2] += left;
            out[i * 2 + 1] += right;
        }
        done += made;
        rendered = done;
        // A short block ends this render. It counts as finished only when the channel has ended
        // and its tail is in; otherwise the caller counts a short block.
        if (made < block) {
            return channel.ended && channel.tailPushed;
        }
    }
    // The whole request was rendered, so even an ended channel reports unfinished until a later
    // block comes up short.
    return false;
}

// Clears the end flags so that produce reads again. With flush, the resampler's buffered input is
// dropped and the volume snaps to its current value instead of ramping.
void resetPlayback(Channel& channel, bool flush) {
    channel.ended = false;
    channel.tailPushed = false;
    channel.endPosted = false;
    if (flush) {
        channel.resampler.clear();
        channel.appliedVolume = channel.volume.load(std::memory_order_relaxed);
        // Clearing an effect's memory can mean wiping a long delay line: left to whoever renders the
        // next block, so that a claim from the UI side stays short.
        channel.effectsResetPending = true;
    }
}

void mixOutputs(float* mix, std::size_t frames) {
    std::fill_n(mix, frames * 2, 0.0f);
    auto& state = layer();
    // With no view there is nothing to mix, and the block stays silent.
    const MixView* view = state.view.load(std::memory_order_seq_cst);
    if (view == nullptr) {
        return;
    }
    const int deviceRate = state.deviceRate.load(std::memory_order_relaxed);
    for (Channel* channel : view->outputs) {
        if (channel->state.load(std::memory_order_acquire) != PlayState::Playing) {
            continue;
        }
        // A channel claimed elsewhere is skipped for this block and counted, never waited for.
        if (!channel->tryClaim()) {
            state.shortBlocks.fetch_add(1, std::memory_order_relaxed);
            state.claimSkips.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        applyPending(*channel);
        std::size_t rendered = 0;
        const bool finished = renderChannel(*channel, mix, frames, deviceRate, rendered);
        publishRenderState(*channel);
        // The claim is released before the state change and the event post, so it covers only the
        // rendering.
        channel->release();
        if (finished) {
            PlayState playing = PlayState::Playing;
            // The compare-exchange changes the state only if it is still Playing, so a state set
            // elsewhere since the check is kept.
            channel->state.compare_exchange_strong(playing, PlayState::Stopped, std::memory_order_acq_rel);
            postSyncEvent(channel->handle, SyncType::End);
        } else if (rendered < frames) {
            state.shortBlocks.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Clamping happens after all channels are summed, so no channel is limited on its own before
    // the final sum.
    for (std::size_t i = 0; i < frames * 2; ++i) {
        mix[i] = std::clamp(mix[i], -1.0f, 1.0f);
    }
}

}  // namespace lirevo::audio

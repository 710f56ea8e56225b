// The mixing layer on synthetic sources: handles, decoding and pull channels, DSP order, the SoundTouch
// processor's pull stream, syncs and playback through SDL's disk driver (what the device would have
// played).

#include "audio/audio_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "layer_fakes.h"
#include "tempo/soundtouch_processor.h"

namespace lirevo::audio {
namespace {

using namespace std::chrono_literals;
using test::ManualQueue;

// Channels made with both flags are read with channelGetData instead of being played;
// PlayableChannelsNeedADevice shows they need no open device and cannot be played.
constexpr std::uint32_t kDecodeFloat = kFlagDecode | kFlagFloat;

// The SoundTouch processor over a decoding channel, as the program plays tempo; it frees the source
// with its output stream. decode: the output is read with channelGetData instead of played.
struct SoundTouchRig {
    // Declared before processor on purpose: members are built in declaration order, and processor
    // is constructed from settings.
    SoundTouchSettings settings;
    SoundTouchProcessor processor{settings};
    // Stays 0 if createStream fails, which is why each test asserts the handle is non-zero before
    // using it.
    Handle stream = 0;
    SoundTouchRig(Handle source, bool decode) {
        // The output mode is chosen before the stream exists; rigs built with decode true are
        // pulled with channelGetData, and those built with false are played on the device.
        processor.setDecodeOutput(decode);
        // The tests expect the source to stay valid, even after the end, until
        // processor.release(), which frees both the source and this stream.
        stream = processor.createStream(source, 0.0f);
    }
};

// Every test routes syncs through its own queue and leaves the device closed.
class AudioLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every sync callback is posted to m_queue, so it runs only when the test pumps the queue;
        // that is why tests pump before checking counters that syncs update.
        setSyncDispatcher([this](std::function<void()> call) { m_queue.post(std::move(call)); });
    }
    void TearDown() override {
        // free() on a closed layer returns false (see DeviceInitFreeAndErrors), so it is only
        // called when a test left the device open.
        if (isInitialized()) {
            free();
        }
        // The dispatcher captures this, so it is cleared while the fixture and its queue still
        // exist.
        setSyncDispatcher(nullptr);
        // The error_code overload keeps a missing folder, as in tests that never open the disk
        // driver, from throwing.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // Opens the disk driver writing into a fresh file; period 20 ms keeps the tests short.
    void openDisk() {
        std::filesystem::create_directories(m_dir);
        // A new numbered file per call (out1.raw, out2.raw, ...) gives each case of a looping test
        // its own recording.
        m_file = (m_dir / ("out" + std::to_string(++m_files) + ".raw")).string();
        // Overwrite is on, so a driver left set by an earlier test, such as "dummy" or
        // "no-such-driver", is replaced before init reads it.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_file.c_str(), 1);
        setConfig({100, 20});
        // A fatal assertion in a helper returns only from openDisk, not from the test, so callers
        // keep running after a failed init.
        ASSERT_TRUE(init(-1)) << "error " << errorGetCode();
    }

    // Closes the device and returns what it played: interleaved stereo at 44100 Hz.
    std::vector<float> closeAndRecord() {
        EXPECT_TRUE(free());
        // The file is read only after free() has closed the device.
        std::ifstream in(m_file, std::ios::binary);
        std::vector<float> samples;
        float v = 0.0f;
        // Samples are raw 32-bit floats in host byte order; a trailing partial float fails the
        // read and is dropped. A 4000-byte file gives 1000 samples, or 500 stereo frames.
        while (in.read(reinterpret_cast<char*>(&v), sizeof v)) {
            samples.push_back(v);
        }
        return samples;
    }

    // Plays the channel to its end (End sync through the queue) or the time-out.
    bool playToEnd(Handle channel, std::chrono::milliseconds timeout = 3000ms) {
        int ends = 0;
        // The sync is set before playing so that an end that comes quickly is not missed.
        channelSetSync(channel, SyncType::End, [&ends](Handle, Handle) { ++ends; });
        EXPECT_TRUE(channelPlay(channel)) << errorGetCode();
        // The End sync arrives only through the queue, so pumping it is what lets ends change; the
        // result is false if the time-out comes first.
        return m_queue.pumpUntil([&] { return ends > 0; }, timeout);
    }

    ManualQueue m_queue;
    // The process id in the name keeps test processes running at the same time out of each other's
    // folders.
    std::filesystem::path m_dir =
        std::filesystem::temp_directory_path() / ("lirevo-layer-" + std::to_string(::getpid()));
    std::string m_file;
    int m_files = 0;
};

// The part of a recording where the tone plays (edges trimmed), one side.
std::vector<float> audible(const std::vector<float>& stereo, int side) {
    const auto mono = test::channelOf(stereo, 2, side);
    std::size_t first = 0;
    std::size_t last = mono.size();
    // Only the quiet stretch before the first sample of magnitude 0.05 or more is skipped; quiet
    // samples near zero crossings inside the tone are kept.
    while (first < mono.size() && std::fabs(mono[first]) < 0.05f) {
        ++first;
    }
    while (last > first && std::fabs(mono[last - 1]) < 0.05f) {
        --last;
    }
    // Another 1000 samples are cut from each end to drop the edges of the tone. For a tone from
    // sample 500 to 18000, samples 1500 to 17000 are kept, 15500 in all. Callers add 2000 back
    // when they check the duration.
    const std::size_t margin = 1000;
    // Spans of 2000 samples or fewer give an empty result, which callers catch with their size
    // checks.
    if (last - first <= 2 * margin) {
        return {};
    }
    return {mono.begin() + static_cast<long>(first + margin),
            mono.begin() + static_cast<long>(last - margin)};
}

// The largest absolute sample, or 0 for an empty vector.
float peak(const std::vector<float>& samples) {
    float p = 0.0f;
    for (float v : samples) {
        p = std::max(p, std::fabs(v));
    }
    return p;
}

// ---- Handles ------------------------------------------------------------------------------------

struct NullEffect : BuiltInEffect {
    // An effect that does nothing and accepts any parameters, used only to get an effect handle.
    void process(float*, std::size_t, int, int) override {}
    void reset() override {}
    bool setParameters(const void*) override { return true; }
    bool getParameters(void*) const override { return true; }
};

// A DSP that does nothing, used only to get a DSP handle.
void noDsp(Handle, Handle, float*, std::size_t, int, void*) {}

TEST_F(AudioLayer, FreedAndUnknownHandlesAnswerHandleError) {
    const Handle channel = streamCreateFromSource(test::sine(440, 8000, 1, 1.0), kDecodeFloat);
    ASSERT_NE(channel, 0u);
    const Handle sync = channelSetSync(channel, SyncType::End, [](Handle, Handle) {});
    const Handle dsp = channelSetDSP(channel, noDsp, nullptr, 0);
    const Handle fx = channelSetFX(channel, std::make_unique<NullEffect>(), 0);
    ASSERT_NE(sync, 0u);
    ASSERT_NE(dsp, 0u);
    ASSERT_NE(fx, 0u);
    // The sync, DSP and effect handles are kept as values so the calls below can try them on a
    // channel that no longer exists.
    ASSERT_TRUE(streamFree(channel));

    // The freed channel and an arbitrary handle the layer is expected to reject are both checked.
    for (const Handle handle : {channel, Handle{0xDEADBEEF}}) {
        SCOPED_TRACE(handle);
        float buffer[64];
        float value = 0.0f;
        ChannelInfo info;
        // Each lambda returns true when its call reports failure in that call's own way: false, 0,
        // -1, a negative number of seconds, Stopped or an empty tag list.
        const std::pair<const char*, std::function<bool()>> calls[] = {
            {"play", [&] { return !channelPlay(handle); }},
            {"pause", [&] { return !channelPause(handle); }},
            {"stop", [&] { return !channelStop(handle); }},
            {"isActive", [&] { return channelIsActive(handle) == Activity::Stopped; }},
            {"length", [&] { return channelGetLength(handle) == -1; }},
            {"position", [&] { return channelGetPosition(handle) == -1; }},
            {"setPosition", [&] { return !channelSetPosition(handle, 0); }},
            {"bytes2seconds", [&] { return channelBytes2Seconds(handle, 4) < 0.0; }},
            {"seconds2bytes", [&] { return channelSeconds2Bytes(handle, 1.0) == -1; }},
            {"info", [&] { return !channelGetInfo(handle, info); }},
            {"getData", [&] { return channelGetData(handle, buffer, sizeof buffer) == -1; }},
            {"setAttribute", [&] { return !channelSetAttribute(handle, Attribute::Volume, 0.5f); }},
            {"getAttribute", [&] { return !channelGetAttribute(handle, Attribute::Volume, value); }},
            {"tags", [&] { return channelGetTags(handle, TagKind::Ogg).empty(); }},
            {"setSync", [&] { return channelSetSync(handle, SyncType::End, [](Handle, Handle) {}) == 0; }},
            {"removeSync", [&] { return !channelRemoveSync(handle, sync); }},
            {"setDSP", [&] { return channelSetDSP(handle, noDsp, nullptr, 0) == 0; }},
            {"removeDSP", [&] { return !channelRemoveDSP(handle, dsp); }},
            {"setFX", [&] { return channelSetFX(handle, std::make_unique<NullEffect>(), 0) == 0; }},
            {"removeFX", [&] { return !channelRemoveFX(handle, fx); }},
            {"free", [&] { return !streamFree(handle); }},
        };
        for (const auto& [name, failed] : calls) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(failed());
            // Failing is not enough: every call must also set the error code to kErrHandle.
            EXPECT_EQ(errorGetCode(), kErrHandle);
        }
    }
    // The effect handles died with their channel.
    int params = 0;
    EXPECT_FALSE(fxSetParameters(fx, &params));
    EXPECT_EQ(errorGetCode(), kErrHandle);
    EXPECT_FALSE(fxGetParameters(fx, &params));
    EXPECT_EQ(errorGetCode(), kErrHandle);

    // Handles are not reused.
    const Handle next = streamCreateFromSource(test::sine(440, 8000, 1, 1.0), kDecodeFloat);
    // The next handle is expected above the last one handed out (fx), so a stale handle can never
    // name a new object.
    EXPECT_GT(next, fx);
    EXPECT_TRUE(streamFree(next));
}

TEST_F(AudioLayer, PlayableChannelsNeedADevice) {
    // Without an open device, a playable (non-decoding) channel is refused with kErrInit.
    EXPECT_EQ(streamCreateFromSource(test::sine(440, 8000, 1, 1.0), kFlagFloat), 0u);
    EXPECT_EQ(errorGetCode(), kErrInit);
    const Handle decode = streamCreateFromSource(test::sine(440, 8000, 1, 1.0), kDecodeFloat);
    ASSERT_NE(decode, 0u);
    // A decoding channel exists without a device but refuses to play, with kErrDecode.
    EXPECT_FALSE(channelPlay(decode));
    EXPECT_EQ(errorGetCode(), kErrDecode);
    streamFree(decode);
}

// ---- Decoding channels ----------------------------------------------------------------------------

struct PullCounter {
    std::size_t remaining;
};

// Fills stereo frames, two floats each (this matches the 2-channel streamCreate), and counts down
// the frames left.
std::size_t pullFrames(Handle, float* buffer, std::size_t frames, void* user) {
    auto* counter = static_cast<PullCounter*>(user);
    const std::size_t n = std::min(frames, counter->remaining);
    std::fill_n(buffer, n * 2, 0.25f);
    counter->remaining -= n;
    // kStreamEnd is ORed into the count on the call that gives the last frame. With 100 frames
    // left and 256 asked, it returns 100|kStreamEnd and remaining becomes 0.
    return counter->remaining == 0 ? (n | kStreamEnd) : n;
}

// Scales every sample by one half, so a DSP that ran shows up as a halved peak.
void halve(Handle, Handle, float* buffer, std::size_t frames, int channels, void*) {
    for (std::size_t i = 0; i < frames * channels; ++i) {
        buffer[i] *= 0.5f;
    }
}

TEST_F(AudioLayer, GetDataDeliversEveryFrameThenEndsOnce) {
    // Shared by the pull case; the loop runs that case once, so the 1000 frames are counted down
    // only once.
    PullCounter counter{1000};
    struct Case {
        const char* name;
        std::function<Handle()> create;
        std::size_t frames;
        int channels;
    } cases[] = {
        {"decoding source",
         [] { return streamCreateFromSource(test::sine(440, 8000, 1, 0.1), kDecodeFloat); }, 800, 1},
        {"pull stream", [&] { return streamCreate(8000, 2, kDecodeFloat, pullFrames, &counter); }, 1000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Handle channel = c.create();
        ASSERT_NE(channel, 0u);
        std::vector<Handle> ends;
        channelSetSync(channel, SyncType::End, [&ends](Handle, Handle ch) { ends.push_back(ch); });
        channelSetDSP(channel, halve, nullptr, 0);

        std::vector<float> all;
        // 256 frames a read, so both cases need several reads and the DSP runs on several blocks.
        std::vector<float> buffer(256 * c.channels);
        std::int64_t got = 0;
        while ((got = channelGetData(channel, buffer.data(), buffer.size() * sizeof(float))) > 0) {
            // got is in bytes, and 4 bytes make one float.
            all.insert(all.end(), buffer.begin(), buffer.begin() + got / 4);
        }
        // The reading loop stops on -1 with kErrEnded; 0 would mean waiting, as the network test
        // shows.
        EXPECT_EQ(got, -1);
        EXPECT_EQ(errorGetCode(), kErrEnded);
        EXPECT_EQ(all.size(), c.frames * c.channels);
        // The bounds show a mono source peak of about 0.5 halved to 0.25, and the pull stream's
        // 0.25 halved to 0.125.
        EXPECT_LE(peak(all), c.channels == 1 ? 0.26f : 0.126f);  // the DSP ran on every block
        EXPECT_GT(peak(all), c.channels == 1 ? 0.24f : 0.124f);
        // A second read after the end still gives -1.
        EXPECT_EQ(channelGetData(channel, buffer.data(), buffer.size() * sizeof(float)), -1);
        EXPECT_EQ(channelIsActive(channel), Activity::Stopped);

        // One End sync only, even after two reads that returned -1.
        m_queue.pump();
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0], channel);
        EXPECT_TRUE(streamFree(channel));
    }
}

// A consumer that renders ahead of time waits for the reader, which wakes it with a few chunks at
// once; whatever the rate (a low rate's ring holds only a few chunks), it never sleeps out the
// reader's five-second wait.
TEST_F(AudioLayer, RenderingAheadNeverWaitsOutTheReader) {
    // 30 seconds are read as fast as possible at each rate, and the whole read must finish in
    // under 4 s.
    for (const int rate : {8000, 16000, 44100}) {
        SCOPED_TRACE(rate);
        const Handle channel = streamCreateFromSource(test::sine(440, rate, 2, 30.0), kDecodeFloat);
        ASSERT_NE(channel, 0u);
        std::vector<float> buffer(4096 * 2);
        std::int64_t frames = 0;
        std::int64_t got = 0;
        const auto start = std::chrono::steady_clock::now();
        // 8 bytes make one stereo float frame.
        while ((got = channelGetData(channel, buffer.data(), buffer.size() * sizeof(float))) > 0)
            frames += got / 8;
        const auto took = std::chrono::steady_clock::now() - start;
        // Every frame arrives: 240000 frames at 8000 Hz.
        EXPECT_EQ(frames, 30 * rate);
        EXPECT_LT(took, std::chrono::seconds(4));
        EXPECT_TRUE(streamFree(channel));
    }
}

// ---- DSP order ------------------------------------------------------------------------------------

struct Trace {
    // Records up to 16 ids in call order; the cap keeps later blocks from writing past the array.
    int order[16];
    int count = 0;
};
// Gives one shared Trace an id per DSP through the user pointer; the slots must outlive the DSPs
// that point at them.
struct TraceSlot {
    Trace* trace;
    int id;
};
void traceDsp(Handle, Handle, float*, std::size_t, int, void* user) {
    auto* slot = static_cast<TraceSlot*>(user);
    if (slot->trace->count < 16) {
        slot->trace->order[slot->trace->count++] = slot->id;
    }
}

struct GainEffect : BuiltInEffect {
    GainEffect(Trace* t, int i) : trace(t), id(i) {}
    // Applies the gain, then records its id, so the trace shows where the effect ran among the
    // DSPs.
    void process(float* buffer, std::size_t frames, int channels, int) override {
        for (std::size_t i = 0; i < frames * channels; ++i) {
            buffer[i] *= gain;
        }
        if (trace->count < 16) {
            trace->order[trace->count++] = id;
        }
    }
    void reset() override {}
    bool setParameters(const void* params) override {
        // Reads the parameters as one float; a negative value is refused and the old gain kept.
        const float g = *static_cast<const float*>(params);
        if (g < 0.0f) {
            return false;
        }
        gain = g;
        return true;
    }
    bool getParameters(void* params) const override {
        *static_cast<float*>(params) = gain;
        return true;
    }
    Trace* trace;
    int id;
    float gain = 1.0f;
};

TEST_F(AudioLayer, DspAndEffectsRunByPriorityThenInsertionOrder) {
    const Handle channel = streamCreateFromSource(test::sine(440, 8000, 1, 1.0, 0.5f), kDecodeFloat);
    Trace trace;
    TraceSlot a{&trace, 1}, b{&trace, 2}, c{&trace, 3}, d{&trace, 4};
    channelSetDSP(channel, traceDsp, &a, 0);
    channelSetDSP(channel, traceDsp, &b, 5);
    const Handle third = channelSetDSP(channel, traceDsp, &c, 5);
    channelSetDSP(channel, traceDsp, &d, -3);
    // Priorities are: effect 10 (id 5), b and c 5, a 0, d -3.
    const Handle fx = channelSetFX(channel, std::make_unique<GainEffect>(&trace, 5), 10);

    float buffer[128];
    ASSERT_GT(channelGetData(channel, buffer, sizeof buffer), 0);
    // Higher priority runs first, equal priorities run in insertion order (b before c), and
    // effects are ordered with DSPs by the same priority. The five entries show one read of 128
    // floats ran the chain once.
    EXPECT_EQ(std::vector<int>(trace.order, trace.order + trace.count), (std::vector<int>{5, 2, 3, 1, 4}));

    // Effect parameters go through the layer and take effect on the next block.
    const float quarter = 0.25f;
    // The gain becomes 0.25.
    EXPECT_TRUE(fxSetParameters(fx, &quarter));
    const float negative = -1.0f;
    EXPECT_FALSE(fxSetParameters(fx, &negative));
    EXPECT_EQ(errorGetCode(), kErrIllParam);
    float read = 0.0f;
    EXPECT_TRUE(fxGetParameters(fx, &read));
    // The refused negative value left the gain at 0.25.
    EXPECT_EQ(read, 0.25f);

    ASSERT_TRUE(channelRemoveDSP(channel, third));
    // Removing the same DSP twice fails the second time with kErrHandle.
    EXPECT_FALSE(channelRemoveDSP(channel, third));
    EXPECT_EQ(errorGetCode(), kErrHandle);
    // An effect handle is refused by channelRemoveDSP.
    EXPECT_FALSE(channelRemoveDSP(channel, fx));  // an effect is not a DSP handle
    // The trace is reset so only the next read's order is checked.
    trace.count = 0;
    std::vector<float> block(800);
    ASSERT_GT(channelGetData(channel, block.data(), block.size() * 4), 0);
    // Without c the order is 5, 2, 1, 4, and an 800-float read still runs the chain once.
    EXPECT_EQ(std::vector<int>(trace.order, trace.order + trace.count), (std::vector<int>{5, 2, 1, 4}));
    // The sine peak of 0.5 through gain 0.25 gives 0.125.
    EXPECT_NEAR(peak(block), 0.125f, 0.01f);
    streamFree(channel);
}

// ---- Tempo streams --------------------------------------------------------------------------------

TEST_F(AudioLayer, TempoStreamKeepsPitchOrShiftsItAndAdvancesInSourceTime) {
    // tempo +50% keeps 440 Hz and moves 1.5 source seconds per output second; pitch +12 raises the
    // tone an octave to 880 Hz at normal speed; rate 1.5x changes pitch and speed together, giving
    // 660 Hz.
    struct Case {
        const char* name;
        float tempo;
        float pitch;
        float rate;  // a factor of the source rate
        double hz;
        double sourceSecondsPerSecond;
    } cases[] = {
        {"tempo +50%", 50.0f, 0.0f, 1.0f, 440.0, 1.5},
        {"pitch +12", 0.0f, 12.0f, 1.0f, 880.0, 1.0},
        {"rate 1.5x", 0.0f, 0.0f, 1.5f, 660.0, 1.5},
    };
    const int rate = 44100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Handle source = streamCreateFromSource(test::sine(440, rate, 2, 3.0), kDecodeFloat);
        SoundTouchRig rig(source, true);
        const Handle tempo = rig.stream;
        ASSERT_NE(tempo, 0u) << errorGetCode();
        rig.processor.setTempo(c.tempo);
        rig.processor.setPitch(c.pitch);
        rig.processor.setRate(c.rate);
        // The processor's length is the source length in seconds, 3.0 here, whatever the settings.
        EXPECT_DOUBLE_EQ(rig.processor.length(), channelBytes2Seconds(source, channelGetLength(source)));

        // 44100 stereo frames, 88200 floats, are one second of output.
        std::vector<float> out(static_cast<std::size_t>(rate) * 2);  // one second of output
        std::size_t filled = 0;
        while (filled < out.size()) {
            // Reading goes on until one second is filled, and every read must deliver something.
            const auto got = channelGetData(tempo, out.data() + filled, (out.size() - filled) * 4);
            ASSERT_GT(got, 0);
            filled += static_cast<std::size_t>(got / 4);
        }
        const auto left = test::channelOf(out, 2, 0, rate / 5);
        // 1.5% tolerance: 440 ± 6.6 Hz.
        EXPECT_NEAR(test::zeroCrossingFrequency(left, rate), c.hz, c.hz * 0.015);
        // Position is in source seconds after one output second: 1.5 when tempo or rate is 1.5,
        // and 1.0 for pitch alone.
        EXPECT_NEAR(rig.processor.position(), c.sourceSecondsPerSecond, 0.02);

        // release() frees the stream and the source; a freed handle reads as Stopped and sets
        // kErrHandle.
        rig.processor.release();
        EXPECT_EQ(channelIsActive(tempo), Activity::Stopped);
        EXPECT_EQ(channelIsActive(source), Activity::Stopped);
        EXPECT_EQ(errorGetCode(), kErrHandle);  // freed with the tempo stream
    }
}

TEST_F(AudioLayer, TempoStreamEndsWhenTheSourceDoes) {
    const Handle source = streamCreateFromSource(test::sine(440, 44100, 2, 1.0), kDecodeFloat);
    SoundTouchRig rig(source, true);
    const Handle tempo = rig.stream;
    ASSERT_NE(tempo, 0u);
    rig.processor.setTempo(50.0f);
    std::vector<float> buffer(2048);
    std::int64_t frames = 0;
    std::int64_t got = 0;
    // 0 is allowed and counted as no frames; only -1 ends the loop.
    while ((got = channelGetData(tempo, buffer.data(), buffer.size() * 4)) >= 0) {
        frames += got / 8;
    }
    // One source second at +50% gives about 29400 output frames, with 441 frames of slack.
    EXPECT_NEAR(static_cast<double>(frames), 44100.0 / 1.5, 44100.0 * 0.01);
    EXPECT_NEAR(rig.processor.position(), 1.0, 0.01);
    // Still there after the end, until the processor lets both go.
    EXPECT_EQ(channelIsActive(source), Activity::Stopped);
    // kOk, not kErrHandle: the ended source is still alive.
    EXPECT_EQ(errorGetCode(), kOk);
    rig.processor.release();
    // Both were freed by release(), so freeing them again fails.
    EXPECT_FALSE(streamFree(tempo));
    EXPECT_FALSE(streamFree(source));
}

TEST_F(AudioLayer, NeutralTempoStreamHandsTheSourceOnUnchangedAndSwitchesBothWays) {
    // A ramp makes every frame tell where it came from.
    const int rate = 44100;
    // Each sample's value is its frame number divided by 1e6, so frame 4095 reads 0.004095.
    auto ramp = std::make_unique<test::GeneratorSource>(
        [](std::int64_t frame, int) { return static_cast<float>(frame) / 1.0e6f; }, rate, 2, 2.0);
    const Handle source = streamCreateFromSource(std::move(ramp), kDecodeFloat);
    SoundTouchRig rig(source, true);
    const Handle tempo = rig.stream;
    ASSERT_NE(tempo, 0u);
    std::vector<float> buffer(4096 * 2);
    // Pulls up to the given number of frames, no more than the buffer holds per read, and returns
    // how many arrived; it stops early on end or on a read of 0.
    auto pull = [&](std::size_t frames) {
        std::size_t done = 0;
        while (done < frames) {
            const auto got =
                channelGetData(tempo, buffer.data(), std::min(buffer.size(), (frames - done) * 2) * 4);
            if (got <= 0) break;
            done += static_cast<std::size_t>(got / 8);
        }
        return done;
    };
    // Neutral: bit for bit the source, and the position follows it exactly.
    ASSERT_EQ(pull(4096), 4096u);
    // At neutral settings the last frame is the source's own value, bit for bit.
    EXPECT_FLOAT_EQ(buffer[2 * 4095], 4095.0f / 1.0e6f);
    // Position is exactly the frames handed out over the rate: 4096/44100 s.
    EXPECT_DOUBLE_EQ(rig.processor.position(), 4096.0 / rate);

    // Stretching, then neutral again: the output goes on from where the source is, and ends.
    rig.processor.setTempo(50.0f);
    ASSERT_GT(pull(22050), 0u);
    rig.processor.setTempo(0.0f);
    const double before = rig.processor.position();
    ASSERT_EQ(pull(1024), 1024u);
    const double after = rig.processor.position();
    // The position is the end of the last frame handed out; the ramp value is read back as its frame
    // number (a float holds it to about 0.003 frames).
    EXPECT_NEAR((std::round(buffer[2 * 1023] * 1.0e6) + 1.0) / rate, after, 1.0 / rate);
    EXPECT_GT(after, before);
    std::int64_t got = 0;
    while ((got = channelGetData(tempo, buffer.data(), buffer.size() * 4)) > 0) {
    }
    EXPECT_EQ(got, -1);
    // The stream ends at the source's 2.0 s length.
    EXPECT_NEAR(rig.processor.position(), 2.0, 1.0 / rate);
}

TEST_F(AudioLayer, SeekWithFlushMovesInTheSourceTimeline) {
    // A slow ramp: the value says where in the source it came from (0.1 per second).
    const auto ramp = [](std::int64_t frame, int rate) { return 0.1f * static_cast<float>(frame) / rate; };
    for (const bool withTempo : {false, true}) {
        SCOPED_TRACE(withTempo ? "tempo stream" : "decoding channel");
        const Handle source =
            streamCreateFromSource(std::make_unique<test::GeneratorSource>(ramp, 8000, 1, 4.0), kDecodeFloat);
        std::optional<SoundTouchRig> rig;
        // optional lets the rig exist only in the tempo case.
        if (withTempo) rig.emplace(source, true);
        const Handle channel = withTempo ? rig->stream : source;
        ASSERT_NE(channel, 0u);
        std::vector<float> buffer(4000);
        // 4000 mono frames, half a second, are read before the seek, with values up to 0.05.
        ASSERT_GT(channelGetData(channel, buffer.data(), buffer.size() * 4), 0);

        const std::int64_t target = channelSeconds2Bytes(channel, 2.0);
        // 2 s × 8000 Hz × 4 bytes = 64000; the tempo stream gives the same count, so its bytes are
        // counted in the mono float source format.
        EXPECT_EQ(target, 2 * 8000 * 4);
        if (withTempo) {
            // The tempo stream is moved through the processor, not channelSetPosition.
            rig->processor.seek(2.0);
            EXPECT_DOUBLE_EQ(rig->processor.position(), 2.0);
        } else {
            // The third argument true is the flush in the test's name.
            ASSERT_TRUE(channelSetPosition(channel, target, true));
            EXPECT_EQ(channelGetPosition(channel), target);
        }

        std::vector<float> after(4000);
        ASSERT_GT(channelGetData(channel, after.data(), after.size() * 4), 0);
        // Nothing from before the seek (values near 0.05) comes out after it.
        EXPECT_GT(std::count_if(after.begin(), after.end(), [](float v) { return v != 0.0f; }), 3000);
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i] != 0.0f) {
                // 4000 frames from 2.0 s cover 2.0–2.5 s, values 0.20–0.25; the bounds 0.17–0.27
                // add slack and exclude anything from before the seek.
                ASSERT_GT(after[i], 0.17f) << "frame " << i;
                ASSERT_LT(after[i], 0.27f) << "frame " << i;
            }
        }
        if (!withTempo) {
            // 5 s lies past the 4 s source, so the seek fails with kErrPosition.
            EXPECT_FALSE(channelSetPosition(channel, channelSeconds2Bytes(channel, 5.0)));
            EXPECT_EQ(errorGetCode(), kErrPosition);
            streamFree(channel);
        }
    }
}

// ---- Attributes -----------------------------------------------------------------------------------

TEST_F(AudioLayer, AttributesAreCheckedAndClamped) {
    const Handle decode = streamCreateFromSource(test::sine(440, 22050, 2, 1.0), kDecodeFloat);
    const Handle other = streamCreateFromSource(test::sine(440, 22050, 2, 1.0), kDecodeFloat);
    SoundTouchRig rig(other, true);
    const Handle tempo = rig.stream;
    struct Case {
        const char* name;
        Handle channel;
        Attribute attribute;
        float set;
        int error;
        float expected;  // read back after a successful set
    } cases[] = {
        {"freq above 4x", decode, Attribute::Freq, 22050.0f * 10, kOk, 22050.0f * 4},
        {"freq below 0.25x", decode, Attribute::Freq, 100.0f, kOk, 22050.0f / 4},
        {"freq 0 is the source rate", decode, Attribute::Freq, 0.0f, kOk, 22050.0f},
        {"negative volume", decode, Attribute::Volume, -1.0f, kOk, 0.0f},
        {"volume NaN", decode, Attribute::Volume, std::nanf(""), kErrIllParam, 0.0f},
        {"bitrate is read only", decode, Attribute::Bitrate, 1.0f, kErrIllType, 0.0f},
        {"volume of the tempo stream", tempo, Attribute::Volume, 0.5f, kOk, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The call's return value must match whether success is expected.
        EXPECT_EQ(channelSetAttribute(c.channel, c.attribute, c.set), c.error == kOk);
        EXPECT_EQ(errorGetCode(), c.error);
        if (c.error == kOk) {
            // The sentinel shows a get that succeeded without writing the value.
            float value = -123.0f;
            ASSERT_TRUE(channelGetAttribute(c.channel, c.attribute, value));
            EXPECT_FLOAT_EQ(value, c.expected);
        }
    }
    float bitrate = 0.0f;
    EXPECT_TRUE(channelGetAttribute(decode, Attribute::Bitrate, bitrate));
    // The bitrate and tag values are the ones the generated source supplies.
    EXPECT_EQ(bitrate, 128.0f);
    EXPECT_EQ(channelGetTags(decode, TagKind::Ogg), std::vector<std::string>{"TITLE=Generated"});
    // The tempo stream has no tags of its own.
    EXPECT_TRUE(channelGetTags(tempo, TagKind::Ogg).empty());  // tags belong to the decoding channel
    ChannelInfo info;
    ASSERT_TRUE(channelGetInfo(tempo, info));
    // The tempo stream reports the source's rate, and is decoding because the rig was built with
    // decode true.
    EXPECT_EQ(info.freq, 22050);
    EXPECT_TRUE(info.isDecoding);
    streamFree(decode);
}

// ---- Network sources ------------------------------------------------------------------------------

TEST_F(AudioLayer, StalledSourceEventsAndOneDownloadComplete) {
    // A raw pointer is kept to drive the source after ownership moves to the layer; it is valid
    // while the channel lives.
    auto owned = std::make_unique<test::NetworkSource>();
    test::NetworkSource* source = owned.get();
    const Handle channel = streamCreateFromSource(std::move(owned), kDecodeFloat);
    ASSERT_NE(channel, 0u);
    // A network source of unknown length reports -1.
    EXPECT_EQ(channelGetLength(channel), -1);

    source->setStalled(true);
    float buffer[256];
    EXPECT_EQ(channelIsActive(channel), Activity::Stalled);
    // A stalled source gives 0 bytes, not the -1 of an ended one.
    EXPECT_EQ(channelGetData(channel, buffer, sizeof buffer), 0);  // waiting, not ended
    source->setStalled(false);
    EXPECT_EQ(channelIsActive(channel), Activity::Playing);
    EXPECT_GT(channelGetData(channel, buffer, sizeof buffer), 0);

    int metas = 0;
    channelSetSync(channel, SyncType::Meta, [&metas](Handle, Handle) { ++metas; });
    // Raised before any DownloadComplete sync exists, so it is not delivered later; only the
    // second raise counts.
    source->raise(SourceEvent::DownloadComplete);  // before anyone listens
    source->raise(SourceEvent::MetadataChanged);
    source->raise(SourceEvent::MetadataChanged);
    int downloads = 0;
    channelSetSync(channel, SyncType::DownloadComplete, [&downloads](Handle, Handle) { ++downloads; });
    source->raise(SourceEvent::DownloadComplete);
    // Both kinds are delivered on the pump: two meta changes and one download.
    m_queue.pump();
    EXPECT_EQ(metas, 2);
    EXPECT_EQ(downloads, 1);
    // Seeking on this network source fails.
    EXPECT_FALSE(channelSetPosition(channel, 0));
    streamFree(channel);
}

// ---- Device and playback --------------------------------------------------------------------------

TEST_F(AudioLayer, DeviceInitFreeAndErrors) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    DeviceInfo info;
    // Index 0 fails, so devices are numbered from 1; the loop counts them until the first failure.
    EXPECT_FALSE(getDeviceInfo(0, info));
    int defaults = 0;
    int count = 0;
    for (int i = 1; getDeviceInfo(i, info); ++i) {
        ++count;
        EXPECT_TRUE(info.enabled);
        defaults += info.isDefault ? 1 : 0;
    }
    // Exactly one default device when any exist, and none otherwise.
    EXPECT_EQ(defaults, count > 0 ? 1 : 0);

    // One past the last device fails with kErrDevice; free() before any init fails too.
    EXPECT_FALSE(init(count + 1));
    EXPECT_EQ(errorGetCode(), kErrDevice);
    EXPECT_FALSE(free());

    ASSERT_TRUE(init(-1)) << errorGetCode();
    // -1 asks for the default device and is what currentDevice reports while open; after free() it
    // reports 0.
    EXPECT_EQ(currentDevice(), -1);
    // A second init while open fails with kErrAlready.
    EXPECT_FALSE(init(-1));
    EXPECT_EQ(errorGetCode(), kErrAlready);
    const Handle playing = streamCreateFromSource(test::sine(440, 44100, 2, 5.0), kFlagFloat);
    ASSERT_TRUE(channelPlay(playing));
    EXPECT_TRUE(free());
    EXPECT_EQ(currentDevice(), 0);
    EXPECT_EQ(channelIsActive(playing), Activity::Stopped);
    // free() also freed the playing channel, so its handle is now unknown.
    EXPECT_EQ(errorGetCode(), kErrHandle);  // free() took every channel with it

    // Switching devices: open again.
    ASSERT_TRUE(init(-1)) << errorGetCode();
    EXPECT_TRUE(free());

    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(init(-1));
    // A driver that does not exist may fail with either code, and leaves the layer closed.
    EXPECT_TRUE(errorGetCode() == kErrInit || errorGetCode() == kErrDevice);
    EXPECT_FALSE(isInitialized());
}

TEST_F(AudioLayer, PlaysToneAtItsFrequencyAndPlaybackRate) {
    struct Case {
        const char* name;
        int sourceRate;
        int channels;
        float freqFactor;
        double hz;
    } cases[] = {
        {"mono at the device rate, spread to both sides", 44100, 1, 1.0f, 440.0},
        {"stereo at 22050 Hz played 1.5x", 22050, 2, 1.5f, 660.0},
        {"5.1 down-mixed", 48000, 6, 1.0f, 440.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openDisk();
        const Handle channel =
            streamCreateFromSource(test::sine(440, c.sourceRate, c.channels, 0.4), kFlagFloat);
        ASSERT_NE(channel, 0u);
        // Freq is an absolute rate in Hz: the factor times the source rate.
        ASSERT_TRUE(channelSetAttribute(channel, Attribute::Freq, c.freqFactor * c.sourceRate));
        ASSERT_TRUE(playToEnd(channel));
        // At the end, the position equals the length.
        EXPECT_EQ(channelGetPosition(channel), channelGetLength(channel));
        const auto recorded = closeAndRecord();
        for (int side = 0; side < 2; ++side) {
            const auto tone = audible(recorded, side);
            ASSERT_GT(tone.size(), 4000u);
            EXPECT_NEAR(test::zeroCrossingFrequency(tone, 44100), c.hz, c.hz * 0.01);
            // 0.4 s of source at that rate.
            EXPECT_NEAR(static_cast<double>(tone.size() + 2000) / 44100, 0.4 / c.freqFactor, 0.03);
        }
    }
}

TEST_F(AudioLayer, PlayedTempoStreamKeepsPitchAndEndsOnce) {
    openDisk();
    const Handle source = streamCreateFromSource(test::sine(440, 44100, 2, 0.6), kDecodeFloat);
    SoundTouchRig rig(source, false);
    const Handle tempo = rig.stream;
    ASSERT_NE(tempo, 0u);
    rig.processor.setTempo(50.0f);
    std::vector<Handle> ends;
    channelSetSync(tempo, SyncType::End, [&ends](Handle, Handle channel) { ends.push_back(channel); });
    ASSERT_TRUE(channelPlay(tempo));
    EXPECT_EQ(channelIsActive(tempo), Activity::Playing);
    // Waits for the first End, then sleeps and pumps again so that a second End would be caught.
    ASSERT_TRUE(m_queue.pumpUntil([&] { return !ends.empty(); }, 3000ms));
    std::this_thread::sleep_for(200ms);
    m_queue.pump();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], tempo);
    EXPECT_EQ(channelIsActive(tempo), Activity::Stopped);
    // Position is in source seconds: the whole 0.6 s source.
    EXPECT_NEAR(rig.processor.position(), 0.6, 0.01);

    const auto tone = audible(closeAndRecord(), 0);
    EXPECT_NEAR(test::zeroCrossingFrequency(tone, 44100), 440.0, 440.0 * 0.015);
    // 0.6 s of source at tempo +50% lasts 0.4 s, at the same 440 Hz.
    EXPECT_NEAR(static_cast<double>(tone.size() + 2000) / 44100, 0.4, 0.03);
}

// Atomic because the DSP runs on the playback side while the test thread reads the count.
std::atomic<int> g_counted{0};
void countDsp(Handle, Handle, float*, std::size_t, int, void*) {
    ++g_counted;
}

TEST_F(AudioLayer, VolumeStageAndDspRemovedWhilePlaying) {
    openDisk();
    const Handle channel = streamCreateFromSource(test::sine(440, 44100, 2, 0.5, 0.8f), kFlagFloat);
    ASSERT_TRUE(channelSetAttribute(channel, Attribute::Volume, 0.5f));
    channelSetDSP(channel, halve, nullptr, 0);
    g_counted = 0;
    const Handle counter = channelSetDSP(channel, countDsp, nullptr, 1);
    ASSERT_TRUE(channelPlay(channel));
    // Waits until the counting DSP has run more than twice.
    ASSERT_TRUE(m_queue.pumpUntil([] { return g_counted > 2; }, 2000ms));
    ASSERT_TRUE(channelRemoveDSP(channel, counter));
    const int frozen = g_counted;
    std::this_thread::sleep_for(100ms);
    // Once removeDSP has returned, the DSP is not called again.
    EXPECT_EQ(g_counted, frozen);
    EXPECT_EQ(channelIsActive(channel), Activity::Playing);

    ASSERT_TRUE(channelPause(channel));
    EXPECT_EQ(channelIsActive(channel), Activity::Paused);
    // Pausing a paused channel fails with kErrAlready.
    EXPECT_FALSE(channelPause(channel));
    EXPECT_EQ(errorGetCode(), kErrAlready);
    // playToEnd plays the paused channel again until it ends.
    ASSERT_TRUE(playToEnd(channel));

    const auto tone = audible(closeAndRecord(), 1);
    ASSERT_FALSE(tone.empty());
    // The 0.8 peak, times volume 0.5, times the halving DSP, gives 0.2.
    EXPECT_NEAR(peak(tone), 0.8f * 0.5f * 0.5f, 0.01f);
}

// The UI thread changing a playing chain while the device pulls it: seeks, tempo, volume, DSP and
// effects added and removed, a second channel freed. The sanitizers watch for races on memory.
TEST_F(AudioLayer, ChangingAPlayingChainIsSafe) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The second value, the period, is 5 here, so the device pulls often during the loop.
    setConfig({100, 5});
    ASSERT_TRUE(init(-1)) << errorGetCode();
    const Handle source = streamCreateFromSource(test::sine(440, 44100, 2, 30.0), kDecodeFloat);
    SoundTouchRig rig(source, false);
    const Handle tempo = rig.stream;
    ASSERT_TRUE(channelPlay(tempo));
    Trace trace;
    TraceSlot slot{&trace, 1};
    const auto until = std::chrono::steady_clock::now() + 300ms;
    int round = 0;
    while (std::chrono::steady_clock::now() < until) {
        ++round;
        // Priority cycles 0, 1, 2, so the new DSP lands at a different place in the chain each
        // round.
        const Handle dsp = channelSetDSP(tempo, traceDsp, &slot, round % 3);
        const Handle fx = channelSetFX(tempo, std::make_unique<GainEffect>(&trace, 2), 1);
        // A second playable channel is created, played and freed every round while the tempo
        // stream plays.
        const Handle other = streamCreateFromSource(test::sine(220, 22050, 1, 5.0), kFlagFloat);
        ASSERT_TRUE(channelPlay(other));
        rig.processor.setTempo(static_cast<float>(round % 5) * 20.0f);
        ASSERT_TRUE(channelSetAttribute(tempo, Attribute::Volume, 0.5f + 0.1f * (round % 4)));
        // Seeks within 0 to 4.9 s of the 30 s source.
        rig.processor.seek(0.1 * (round % 50));
        // A short sleep lets the device pull the changed chain before everything is removed again.
        std::this_thread::sleep_for(2ms);
        EXPECT_TRUE(channelRemoveDSP(tempo, dsp));
        EXPECT_TRUE(channelRemoveFX(tempo, fx));
        EXPECT_TRUE(streamFree(other));
    }
    EXPECT_EQ(channelIsActive(tempo), Activity::Playing);
    // The processor lets go of its streams before the device is closed.
    rig.processor.release();
    EXPECT_TRUE(free());
}

}  // namespace
}  // namespace lirevo::audio

/*
 * Checks SpatialRenderer, which renders interleaved stereo into two ears through virtual speakers
 * using the HRTF file at kDefaultHrtfPath; most tests skip when that file is missing. Output runs
 * one block late and is blended with the dry input by params.blend, and only stereo buffers with a
 * positive blend are touched. The rendered ears are compared with a direct reference built from
 * libmysofa's filters. Further tests cover louder ears toward off-centre sources, output that does
 * not depend on call size, rear speaker switches that land one block later, and pass-through while
 * the lock is held. They also cover a fault caught and reported once, and prepare failing on a bad
 * file or rate.
 */
#include "effects/spatial/spatial_renderer.h"

#include <gtest/gtest.h>
#include <mysofa.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace lirevo {

// The tests' way into the renderer: a step that throws, and the lock the UI thread would hold.
struct SpatialRendererTestAccess {
    // Reaches private members: a non-zero step makes that step throw inside process, and 0
    // switches this off.
    static void failAtStep(SpatialRenderer& r, int step) { r.m_faultAtStep = step; }
    static std::mutex& lock(SpatialRenderer& r) { return r.m_lock; }
};

namespace {

// kBlock is both the renderer's block and its latency in frames.
constexpr int kBlock = SpatialRenderer::kBlockFrames;
constexpr int kRate = 44100;

bool haveHrtf() {
    return std::filesystem::exists(kDefaultHrtfPath);
}

// GTEST_SKIP returns from the calling function; when used in SetUp it also skips the test body.
#define REQUIRE_HRTF()                                               \
    do {                                                             \
        if (!haveHrtf()) {                                           \
            GTEST_SKIP() << kDefaultHrtfPath << " is not installed"; \
        }                                                            \
    } while (0)

// Interleaved stereo noise; `correlated` makes both sides the same signal.
std::vector<float> stereoNoise(std::size_t frames, unsigned seed, bool correlated = false) {
    // Noise in [-0.5, 0.5), with the same seed giving the same buffer.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        v[2 * i] = dist(rng);
        v[2 * i + 1] = correlated ? v[2 * i] : dist(rng);
    }
    return v;
}

// Runs the whole buffer through the renderer in calls of `call` frames.
void render(SpatialRenderer& r, std::vector<float>& buffer, std::size_t call,
            const SpatialParams& params = {}) {
    // The last call gets the remaining frames, for example 50 after four full blocks when calling
    // in hundreds.
    const std::size_t frames = buffer.size() / 2;
    for (std::size_t at = 0; at < frames; at += call) {
        r.process(buffer.data() + at * 2, std::min(call, frames - at), 2, params);
    }
}

// Sum of squares of one side (0 left, 1 right) from frame `from` to the end.
double energy(const std::vector<float>& buffer, int side, std::size_t from = 0) {
    double sum = 0.0;
    for (std::size_t i = from; i < buffer.size() / 2; ++i)
        sum += double(buffer[2 * i + side]) * buffer[2 * i + side];
    return sum;
}

class SpatialRendererTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_HRTF();
        // An ASSERT failure in SetUp ends the test before its body runs.
        ASSERT_TRUE(renderer.prepare(kRate)) << renderer.lastError();
    }
    SpatialRenderer renderer;
};

TEST_F(SpatialRendererTest, FirstBlockAfterPrepareIsSilentThenSoundFollows) {
    // The second round prepares again at the same rate, as switching the effect off and on does:
    // nothing of the first round's audio may leak into it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            // Preparing again at the same rate must still clear the history and the latency block.
            ASSERT_TRUE(renderer.prepare(kRate));
        }
        auto buffer = stereoNoise(4 * kBlock + 50, 1);
        render(renderer, buffer, 100);
        // The total minus the energy from frame kBlock on is the energy of the first block, which
        // must be exactly zero.
        EXPECT_EQ(energy(buffer, 0) - energy(buffer, 0, kBlock), 0.0);
        EXPECT_EQ(energy(buffer, 1) - energy(buffer, 1, kBlock), 0.0);
        // After the first block the rendered sound must be clearly present.
        EXPECT_GT(energy(buffer, 0, kBlock), 1.0);
        EXPECT_GT(energy(buffer, 1, kBlock), 1.0);
    }
}

TEST_F(SpatialRendererTest, BlendAndChannelCountDecideWhatIsTouched) {
    const auto input = stereoNoise(2048, 2);
    auto wet = input;
    // A second renderer at the default blend gives the fully wet output to blend against.
    SpatialRenderer reference;
    ASSERT_TRUE(reference.prepare(kRate));
    render(reference, wet, 256);  // blend 100

    struct Case {
        const char* name;
        float blend;
        int channels;
        bool untouched;
        float wetShare;
    };
    const Case cases[] = {
        {"blend 0", 0.0f, 2, true, 0},
        {"blend below 0", -10.0f, 2, true, 0},
        {"blend not a number", std::nanf(""), 2, true, 0},
        {"mono", 100.0f, 1, true, 0},
        {"six channels", 100.0f, 6, true, 0},
        {"blend 50", 50.0f, 2, false, 0.5f},
        {"blend 150 is fully wet", 150.0f, 2, false, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpatialRenderer r;
        ASSERT_TRUE(r.prepare(kRate));
        auto buffer = input;
        SpatialParams params;
        params.blend = c.blend;
        // For six channels, 2048 stereo frames are 4096 floats, or 682 frames; the last 4 floats
        // are never passed and must stay unchanged too.
        const std::size_t frames = buffer.size() / static_cast<std::size_t>(c.channels);
        for (std::size_t at = 0; at < frames; at += 256) {
            r.process(buffer.data() + at * c.channels, std::min<std::size_t>(256, frames - at), c.channels,
                      params);
        }
        if (c.untouched) {
            EXPECT_EQ(0, std::memcmp(buffer.data(), input.data(), input.size() * sizeof(float)));
            continue;
        }
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            // The expected output is wetShare × wet + (1 - wetShare) × input. The dry term uses
            // the undelayed input, while the wet reference carries the block of latency.
            ASSERT_NEAR(buffer[i], c.wetShare * wet[i] + (1 - c.wetShare) * input[i], 1e-5f) << i;
        }
    }
}

// The renderer against a reference built straight from libmysofa's own nearest-measurement filters,
// located by the axis mapping (+x front, +y left, +z up): this checks the directions, the speaker
// gains and shares, the output factor and the latency together. (The widths keep every speaker off
// the midpoint between two measurements, where either neighbour would be right.)
TEST_F(SpatialRendererTest, MatchesDirectRenderingWithTheFilesResponses) {
    int taps = 0, err = 0;
    // libmysofa opens the file resampled to kRate and reports the filter length in taps.
    MYSOFA_EASY* easy = mysofa_open(kDefaultHrtfPath, kRate, &taps, &err);
    ASSERT_NE(easy, nullptr);
    struct Case {
        const char* name;
        bool surround, rearCenter;
        SpatialParams params;
    };
    const Case cases[] = {
        {"binaural", false, true, {100, 45, 0, 0, 0, 0}},
        {"binaural rotated, listener moved", false, true, {100, 30, 20, -0.5f, 0.3f, 0}},
        {"surround", true, true, {100, 44, 0, 0, 0, 0}},
        {"surround without rear centre", true, false, {100, 60, -15, 0, 0, 0.4f}},
    };
    const std::size_t frames = 6 * kBlock;
    const auto input = stereoNoise(frames, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpatialRenderer r;
        r.setSurround(c.surround);
        r.setRearCenter(c.rearCenter);
        ASSERT_TRUE(r.prepare(kRate));
        auto got = input;
        render(r, got, 300, c.params);

        // The reference takes its speakers from the same layout functions, using the case's width,
        // rotation and rear-centre choice.
        const SpeakerLayout layout = c.surround
                                         ? surroundLayout(c.params.width, c.params.rotation, c.rearCenter)
                                         : binauralLayout(c.params.width, c.params.rotation);
        std::vector<double> want(frames * 2, 0.0);
        std::vector<float> h[2] = {std::vector<float>(taps), std::vector<float>(taps)};
        for (int s = 0; s < layout.count; ++s) {
            const VirtualSpeaker& sp = layout.speakers[s];
            // The direction of each speaker from the listener's offset position.
            const Vec3 d =
                speakerDirection(sp.azimuth, c.params.listenerX, c.params.listenerY, c.params.listenerZ);
            float delayL = 0, delayR = 0;
            // Nearest-measurement filters for both ears. The returned delays are not used, so the
            // reference is pure convolution with the taps.
            mysofa_getfilter_float_nointerp(easy, -d.z, -d.x, d.y, h[0].data(), h[1].data(), &delayL,
                                            &delayR);
            for (std::size_t n = 0; n < frames; ++n) {
                for (int ear = 0; ear < 2; ++ear) {
                    double sum = 0.0;
                    // Each speaker is fed fromLeft × left + fromRight × right, convolved directly
                    // with that ear's filter.
                    for (int k = 0; k < taps && static_cast<std::size_t>(k) <= n; ++k) {
                        const std::size_t m = n - k;
                        sum += h[ear][k] * (sp.fromLeft * input[2 * m] + sp.fromRight * input[2 * m + 1]);
                    }
                    // Scaled by the layout's outputGain and the speaker's own gain, and summed
                    // over speakers.
                    want[2 * n + ear] += layout.outputGain * sp.gain * sum;
                }
            }
        }
        double worst = 0.0, peak = 0.0;
        for (std::size_t n = 0; n < frames; ++n) {
            for (int ear = 0; ear < 2; ++ear) {
                const double expected =
                    n < static_cast<std::size_t>(kBlock) ? 0.0 : want[2 * (n - kBlock) + ear];
                worst = std::max(worst, std::fabs(got[2 * n + ear] - expected));
                peak = std::max(peak, std::fabs(expected));
            }
        }
        // The reference must carry real signal, so that a silent renderer cannot pass the relative
        // bound below.
        EXPECT_GT(peak, 0.1);
        // The error is judged relative to the loudest expected sample.
        EXPECT_LT(worst, 1e-4 * peak);
    }
    mysofa_close(easy);
}

TEST_F(SpatialRendererTest, SourceOnTheRightIsLouderInTheRightEar) {
    struct Case {
        const char* name;
        SpatialParams params;
        double minRightOverLeft, maxRightOverLeft;
    };
    const Case cases[] = {
        {"ahead: both ears alike", {100, 45, 0, 0, 0, 0}, 0.9, 1.1},
        {"rotated so both speakers sit right", {100, 45, -90, 0, 0, 0}, 3.0, 1e9},
        {"rotated so both speakers sit left", {100, 45, 90, 0, 0, 0}, 0, 1.0 / 3.0},
        {"listener stepped left", {100, 15, 0, -3, 0, 0}, 3.0, 1e9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpatialRenderer r;
        ASSERT_TRUE(r.prepare(kRate));
        // Both sides carry the same noise, so any level difference between the ears comes from
        // where the speakers sit.
        auto buffer = stereoNoise(40 * kBlock, 4, /*correlated=*/true);
        render(r, buffer, 512, c.params);
        // Right energy over left energy after the first block, which is silent latency in both
        // ears.
        const double ratio = energy(buffer, 1, kBlock) / energy(buffer, 0, kBlock);
        EXPECT_GT(ratio, c.minRightOverLeft);
        EXPECT_LT(ratio, c.maxRightOverLeft);
    }
}

TEST_F(SpatialRendererTest, AnyCallSizeGivesTheSameOutputWithNothingLost) {
    // 20000 frames in one call exceed the queue of rendered audio; it must come out exactly as if
    // played in small calls: every frame rendered, none left dry or dropped.
    const auto input = stereoNoise(20000, 5);
    SpatialRenderer reference;
    ASSERT_TRUE(reference.prepare(kRate));
    auto want = input;
    render(reference, want, 1000);
    // Dry input anywhere in the tail would mean frames skipped the renderer.
    EXPECT_GT(energy(want, 0, 19000), 1.0);

    for (std::size_t call :
         {std::size_t{20000}, std::size_t{1}, std::size_t{127}, std::size_t{129}, std::size_t{4097}}) {
        SCOPED_TRACE(call);
        SpatialRenderer r;
        ASSERT_TRUE(r.prepare(kRate));
        auto got = input;
        render(r, got, call);
        std::size_t differing = 0;
        // Counts samples that differ by more than 1e-6, so a dropped or dry stretch shows as a
        // count rather than one failed check.
        for (std::size_t i = 0; i < got.size(); ++i) differing += std::fabs(got[i] - want[i]) > 1e-6f;
        EXPECT_EQ(differing, 0u);
    }
}

TEST_F(SpatialRendererTest, RearSpeakerSwitchTakesEffectWithTheNextBlock) {
    // The fixture is already prepared, so surround here is set after prepare, while steady sets it
    // before prepare.
    renderer.setSurround(true);
    SpatialRenderer steady;
    steady.setSurround(true);
    ASSERT_TRUE(steady.prepare(kRate));
    const auto input = stereoNoise(16 * kBlock, 6);
    auto want = input;
    render(steady, want, 256);

    auto got = input;
    const std::size_t half = 8 * kBlock;
    renderer.process(got.data(), half, 2, {});
    // The rear centre is turned off mid-stream, between two process calls.
    renderer.setRearCenter(false);
    renderer.process(got.data() + half * 2, input.size() / 2 - half, 2, {});
    // Input up to the switch was rendered with the rear speaker; with the block latency the output
    // changes one block after it.
    for (std::size_t i = 0; i < (half + kBlock) * 2; ++i) ASSERT_EQ(got[i], want[i]) << i;
    // After that the left energy must differ from the steady render, which shows that the switch
    // did take effect.
    EXPECT_GT(std::fabs(energy(got, 0, half + kBlock) - energy(want, 0, half + kBlock)), 0.01);
}

TEST_F(SpatialRendererTest, ProcessPassesThroughWhileTheUiThreadHoldsTheLock) {
    const auto input = stereoNoise(512, 7);
    auto buffer = input;
    {
        // The same thread holds the lock, so a process that waited for it would never return; it
        // must skip rendering instead.
        std::lock_guard hold(SpatialRendererTestAccess::lock(renderer));
        renderer.process(buffer.data(), 512, 2, {});
    }
    // The buffer must come back unchanged, with no partial render.
    EXPECT_EQ(buffer, input);
}

TEST_F(SpatialRendererTest, FaultIsCaughtReportedOnceAndPreparingAgainRecovers) {
    struct Case {
        bool surround;
        int step;
        const char* text;
    };
    const Case cases[] = {
        {false, 160,
         "3D Audio crashed at step 5 dot 160 with exception 0x00000000. 120 is fill, 130 is deinterleave, "
         "150 is surround, 160 is binaural, 170 is done."},
        {true, 150,
         "3D Audio crashed at step 5 dot 150 with exception 0x00000000. 120 is fill, 130 is deinterleave, "
         "150 is surround, 160 is binaural, 170 is done."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        SpatialRenderer r;
        r.setSurround(c.surround);
        ASSERT_TRUE(r.prepare(kRate));
        // Step 160 lies on the binaural path and step 150 on the surround path, so each case
        // throws on the path its mode uses.
        SpatialRendererTestAccess::failAtStep(r, c.step);
        const auto input = stereoNoise(1024, 8);
        auto buffer = input;
        // The exception must be caught inside process.
        r.process(buffer.data(), 1024, 2, {});  // must not throw
        EXPECT_FALSE(r.ready());
        std::string text;
        // The failure text is handed out once; the next takeFailure finds nothing.
        ASSERT_TRUE(r.takeFailure(text));
        EXPECT_EQ(text, c.text);
        EXPECT_FALSE(r.takeFailure(text));

        // Failed: audio passes through untouched until the renderer is prepared again.
        SpatialRendererTestAccess::failAtStep(r, 0);
        buffer = input;
        // After a failure the renderer is not ready and passes audio through untouched.
        r.process(buffer.data(), 1024, 2, {});
        EXPECT_EQ(buffer, input);
        ASSERT_TRUE(r.prepare(kRate));
        EXPECT_TRUE(r.ready());
        r.process(buffer.data(), 1024, 2, {});
        // Once prepared again it renders, so the buffer no longer equals the input.
        EXPECT_NE(buffer, input);
        EXPECT_FALSE(r.takeFailure(text));
    }
}

TEST(SpatialRendererErrors, UnusableFileOrRateLeavesItNotReadyAndPassingThrough) {
    REQUIRE_HRTF();
    // A text file with a SOFA name, which libmysofa should be unable to read as a SOFA file.
    const auto garbage = std::filesystem::temp_directory_path() / "lirevo-spatial-not-a-sofa.sofa";
    {
        std::ofstream out(garbage);
        out << "this is not an HDF5 file\n";
    }
    struct Case {
        const char* name;
        std::string path;
        int rate;
        const char* error;
    };
    // A missing file and an unreadable file get the reinstall message; a rate of 4000, 0 or
    // 10000000 gets the audio-format message.
    const Case cases[] = {
        {"missing file", "/nonexistent/lirevo/hrtf.sofa", kRate,
         "3D audio could not be initialized. Please reinstall Lirevo."},
        {"not a SOFA file", garbage.string(), kRate,
         "3D audio could not be initialized. Please reinstall Lirevo."},
        {"rate too low", kDefaultHrtfPath, 4000, "3D audio could not be initialized for this audio format."},
        {"rate zero", kDefaultHrtfPath, 0, "3D audio could not be initialized for this audio format."},
        {"rate absurd", kDefaultHrtfPath, 10000000,
         "3D audio could not be initialized for this audio format."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor takes the path of the HRTF file.
        SpatialRenderer r(c.path);
        EXPECT_FALSE(r.prepare(c.rate));
        EXPECT_EQ(r.lastError(), c.error);
        EXPECT_FALSE(r.ready());
        const auto input = stereoNoise(512, 9);
        auto buffer = input;
        r.process(buffer.data(), 512, 2, {});
        // A renderer whose prepare failed must pass audio through.
        EXPECT_EQ(buffer, input);
    }
    // Only EXPECTs come before this, so the temporary file is always removed.
    std::filesystem::remove(garbage);
}

TEST(SpatialRendererPrepare, AnotherRateRebuildsAndAFailedRebuildIsNotReady) {
    REQUIRE_HRTF();
    SpatialRenderer r;
    ASSERT_TRUE(r.prepare(44100));
    // Preparing again at the same rate must succeed.
    ASSERT_TRUE(r.prepare(44100));  // same rate: kept
    // A new rate builds the renderer again for 48000; lastError must then be empty.
    ASSERT_TRUE(r.prepare(48000)) << r.lastError();
    EXPECT_TRUE(r.ready());
    EXPECT_EQ(r.lastError(), "");
    auto buffer = stereoNoise(8 * kBlock, 10);
    render(r, buffer, 256);
    // The rebuilt renderer starts with a silent block of latency of its own.
    EXPECT_EQ(energy(buffer, 0) - energy(buffer, 0, kBlock), 0.0);  // a fresh block of latency
    EXPECT_GT(energy(buffer, 0, kBlock), 1.0);
    // No NaN or infinity from the new-rate filters.
    for (float v : buffer) ASSERT_TRUE(std::isfinite(v));

    // A rebuild that fails must not leave the old renderer running under the new rate.
    EXPECT_FALSE(r.prepare(4000));
    EXPECT_FALSE(r.ready());
    const auto input = stereoNoise(512, 11);
    buffer = input;
    r.process(buffer.data(), 512, 2, {});
    EXPECT_EQ(buffer, input);
}

}  // namespace
}  // namespace lirevo

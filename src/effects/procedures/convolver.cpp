#include "effects/procedures/convolver.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <new>

#include "effects/fft/real_fft.h"

namespace lirevo {

namespace {

constexpr int kBins = Convolver::kFftSize / 2 + 1;
// Spectrum rows are padded to a multiple of 16 floats so that every row starts on a 64-byte boundary
// relative to the first and the multiply-accumulate runs over whole vectors; the padding stays zero.
constexpr int kStride = (kBins + 15) / 16 * 16;

// acc += x * h over one spectrum, real and imaginary parts in separate arrays so that the loop is a
// plain run of multiplies and adds the compiler turns into vector code.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
// Built for AVX2 with FMA as well as the baseline; the loader picks what the processor has.
__attribute__((target_clones("arch=haswell", "default")))
#endif
void multiplyAccumulate(float* __restrict accRe, float* __restrict accIm, const float* __restrict xRe,
                        const float* __restrict xIm, const float* __restrict hRe,
                        const float* __restrict hIm) {
    for (int k = 0; k < kStride; ++k) {
        accRe[k] += xRe[k] * hRe[k] - xIm[k] * hIm[k];
        accIm[k] += xRe[k] * hIm[k] + xIm[k] * hRe[k];
    }
}

}  // namespace

std::unique_ptr<Convolver> Convolver::create(const ImpulseResponse& ir, std::string& error) {
    error.clear();
    const bool mono = ir.channels == 1 || ir.right.empty();
    const std::size_t frames = mono ? ir.left.size() : std::max(ir.left.size(), ir.right.size());
    if (frames == 0) {
        error = "The impulse response holds no samples.";
        return nullptr;
    }
    if (ir.sampleRate <= 0) {
        error = "The impulse response has no valid sample rate.";
        return nullptr;
    }
    const std::size_t storedChannels = static_cast<std::size_t>(std::max(ir.channels, mono ? 1 : 2));
    if (frames > kImpulseMaxBytes / sizeof(float) / storedChannels) {
        error = "The impulse response is too large (at most 100 MB of sample data).";
        return nullptr;
    }
    if (static_cast<double>(frames) > kImpulseMaxSeconds * ir.sampleRate) {
        error = "The impulse response is too long for real-time convolution (at most 20 seconds).";
        return nullptr;
    }

    try {
        std::unique_ptr<Convolver> c(new Convolver());
        c->m_fft = std::make_unique<RealFft>(kFftSize);
        c->m_partitions = static_cast<int>((frames + kBlock - 1) / kBlock);
        c->m_stride = kStride;
        const std::size_t spectra = static_cast<std::size_t>(c->m_partitions) * 2 * kStride;
        const int sides = mono ? 1 : 2;
        const float scale = 1.0f / kFftSize;  // the unscaled inverse transform, folded in once here
        for (int side = 0; side < sides; ++side) {
            const std::vector<float>& samples = side == 0 ? ir.left : ir.right;
            std::vector<float>& response = c->m_response[side];
            response.assign(spectra, 0.0f);
            float* time = c->m_fft->time();
            for (int p = 0; p < c->m_partitions; ++p) {
                const std::size_t start = static_cast<std::size_t>(p) * kBlock;
                for (std::size_t i = 0; i < static_cast<std::size_t>(kFftSize); ++i)
                    time[i] = i < static_cast<std::size_t>(kBlock) && start + i < samples.size()
                                  ? samples[start + i]
                                  : 0.0f;
                c->m_fft->forward();
                const std::complex<float>* spectrum = c->m_fft->spectrum();
                float* re = response.data() + static_cast<std::size_t>(p) * 2 * kStride;
                float* im = re + kStride;
                for (int k = 0; k < kBins; ++k) {
                    re[k] = spectrum[k].real() * scale;
                    im[k] = spectrum[k].imag() * scale;
                }
            }
        }
        c->m_responseOf[0] = c->m_response[0].data();
        c->m_responseOf[1] = mono ? c->m_response[0].data() : c->m_response[1].data();
        for (int side = 0; side < 2; ++side) {
            c->m_delayLine[side].assign(spectra, 0.0f);
            c->m_input[side].assign(kBlock, 0.0f);
            c->m_wet[side].assign(kBlock, 0.0f);
            c->m_overlap[side].assign(kBlock, 0.0f);
        }
        c->m_accumulator.assign(2 * kStride, 0.0f);
        c->m_outputRate = ir.sampleRate;
        return c;
    } catch (const std::bad_alloc&) {
        error = "There is not enough memory for the impulse response.";
        return nullptr;
    }
}

Convolver::~Convolver() = default;

void Convolver::prepare(int outputRate) {
    if (outputRate > 0) m_outputRate = outputRate;
    m_prepared = true;
    m_fill = 0;
    m_writeIndex = 0;
    // Buffers nothing has touched since create() or the last prepare() are still zero: skipping them
    // keeps a first call on the mixing thread from wiping megabytes of delay line for nothing.
    if (!m_dirty) return;
    m_dirty = false;
    for (int side = 0; side < 2; ++side) {
        std::fill(m_delayLine[side].begin(), m_delayLine[side].end(), 0.0f);
        std::fill(m_input[side].begin(), m_input[side].end(), 0.0f);
        std::fill(m_wet[side].begin(), m_wet[side].end(), 0.0f);
        std::fill(m_overlap[side].begin(), m_overlap[side].end(), 0.0f);
    }
}

void Convolver::process(float* interleaved, std::size_t frames, int channels, float mix, float gainDb) {
    if (channels != 2 || !interleaved || m_partitions == 0) return;
    if (!m_prepared) prepare(m_outputRate);
    m_dirty = true;
    mix = mix >= 0.0f ? std::min(mix, 1.0f) : 0.0f;  // NaN counts as dry
    if (!std::isfinite(gainDb)) gainDb = 0.0f;
    const float wetGain = std::pow(10.0f, gainDb / 20.0f) * mix;
    const float dryGain = 1.0f - mix;

    std::size_t done = 0;
    while (done < frames) {
        const std::size_t count = std::min(frames - done, static_cast<std::size_t>(kBlock - m_fill));
        float* chunk = interleaved + 2 * done;
        float* inLeft = m_input[0].data() + m_fill;
        float* inRight = m_input[1].data() + m_fill;
        const float* wetLeft = m_wet[0].data() + m_fill;
        const float* wetRight = m_wet[1].data() + m_fill;
        for (std::size_t i = 0; i < count; ++i) {
            const float left = chunk[2 * i];
            const float right = chunk[2 * i + 1];
            inLeft[i] = left;
            inRight[i] = right;
            chunk[2 * i] = wetLeft[i] * wetGain + left * dryGain;
            chunk[2 * i + 1] = wetRight[i] * wetGain + right * dryGain;
        }
        m_fill += static_cast<int>(count);
        done += count;
        if (m_fill == kBlock) {
            convolveBlock();
            m_fill = 0;
        }
    }
}

void Convolver::convolveBlock() {
    convolveSide(0);
    convolveSide(1);
    m_writeIndex = m_writeIndex + 1 == m_partitions ? 0 : m_writeIndex + 1;
}

void Convolver::convolveSide(int side) {
    float* time = m_fft->time();
    std::copy(m_input[side].begin(), m_input[side].end(), time);
    std::fill(time + kBlock, time + kFftSize, 0.0f);
    m_fft->forward();

    // The newest block's spectrum goes into the delay line.
    const std::size_t row = 2 * static_cast<std::size_t>(kStride);
    float* delayLine = m_delayLine[side].data();
    std::complex<float>* spectrum = m_fft->spectrum();
    float* newestRe = delayLine + static_cast<std::size_t>(m_writeIndex) * row;
    float* newestIm = newestRe + kStride;
    for (int k = 0; k < kBins; ++k) {
        newestRe[k] = spectrum[k].real();
        newestIm[k] = spectrum[k].imag();
    }

    // Partition j of the response meets the block j blocks old: slots m_writeIndex, m_writeIndex - 1,
    // ... wrapping round the ring.
    float* accRe = m_accumulator.data();
    float* accIm = accRe + kStride;
    std::fill(m_accumulator.begin(), m_accumulator.end(), 0.0f);
    const float* response = m_responseOf[side];
    int slot = m_writeIndex;
    for (int j = 0; j < m_partitions; ++j) {
        const float* xRe = delayLine + static_cast<std::size_t>(slot) * row;
        const float* hRe = response + static_cast<std::size_t>(j) * row;
        multiplyAccumulate(accRe, accIm, xRe, xRe + kStride, hRe, hRe + kStride);
        slot = slot == 0 ? m_partitions - 1 : slot - 1;
    }

    for (int k = 0; k < kBins; ++k) spectrum[k] = {accRe[k], accIm[k]};
    m_fft->inverse();
    float* wet = m_wet[side].data();
    float* overlap = m_overlap[side].data();
    for (int i = 0; i < kBlock; ++i) {
        wet[i] = time[i] + overlap[i];
        overlap[i] = time[kBlock + i];
    }
}

}  // namespace lirevo

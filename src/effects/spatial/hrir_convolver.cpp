/*
 * Convolves a stereo block with a set of virtual speakers using a partitioned FFT. setSpeaker
 * turns each speaker's two ear responses into per-partition spectra. setMix sums those spectra,
 * weighted, into one of two filter sets. process transforms each input block into a history ring.
 * It then has render multiply-accumulate that history against the active filters and
 * inverse-transform the result, crossfading from the other set after a remix. A speaker loaded by
 * setSpeaker is heard only after the next setMix, and process outputs silence until a mix is
 * loaded.
 */
#include "effects/spatial/hrir_convolver.h"

#include <algorithm>

namespace lirevo {

namespace {

// Each window holds the previous block and the current one; the real spectrum then has kFftSize /
// 2 + 1 = 129 bins.
constexpr int kFftSize = 2 * HrirConvolver::kBlock;

}  // namespace

// Partitions round up: irLength 300 gives (300 + 127) / 128 = 3. The filter buffers hold 8 rows (2
// sets x 4 paths), and speaker keys start at -1 so the first call for a slot always loads.
HrirConvolver::HrirConvolver(int irLength, int speakers)
    : m_irLength(std::max(1, irLength)),
      m_speakers(std::clamp(speakers, 1, SpeakerLayout::kMaxSpeakers)),
      m_partitions((m_irLength + kBlock - 1) / kBlock),
      m_bins(kFftSize / 2 + 1),
      m_fft(kFftSize),
      m_speakerKeys(static_cast<std::size_t>(m_speakers), -1),
      m_speakerRe(index(m_speakers * 2, 0), 0.0f),
      m_speakerIm(m_speakerRe.size(), 0.0f),
      m_filterRe(index(8, 0), 0.0f),
      m_filterIm(m_filterRe.size(), 0.0f),
      m_historyRe(index(2, 0), 0.0f),
      m_historyIm(m_historyRe.size(), 0.0f),
      m_previous(2 * kBlock, 0.0f),
      m_accRe(static_cast<std::size_t>(m_bins), 0.0f),
      m_accIm(static_cast<std::size_t>(m_bins), 0.0f),
      m_fadeOut(2 * kBlock, 0.0f) {}

void HrirConvolver::setSpeaker(int slot, int key, const float* leftEar, const float* rightEar) {
    // Skipping an unchanged key avoids recomputing every partition's FFT when a speaker maps to
    // the same measurement again.
    if (slot < 0 || slot >= m_speakers || m_speakerKeys[static_cast<std::size_t>(slot)] == key) return;
    m_speakerKeys[static_cast<std::size_t>(slot)] = key;
    // The inverse transform is unscaled: its 1/size is folded into the filters once, here.
    constexpr float kScale = 1.0f / static_cast<float>(kFftSize);
    float* time = m_fft.time();
    for (int ear = 0; ear < 2; ++ear) {
        const float* ir = ear == 0 ? leftEar : rightEar;
        for (int p = 0; p < m_partitions; ++p) {
            // Partition p holds taps p * kBlock .. + kBlock, zero-padded to the FFT size; the second
            // half of the padding is what makes the last kBlock outputs of each window alias-free.
            const int first = p * kBlock;
            // Only the last partition can be short: irLength 300, p = 2 gives first 256 and 44
            // taps.
            const int taps = std::min(kBlock, m_irLength - first);
            std::fill_n(time, kFftSize, 0.0f);
            std::copy_n(ir + first, taps, time);
            m_fft.forward();
            const Complex* spectrum = m_fft.spectrum();
            float* re = speakerRe(slot, ear, p);
            float* im = speakerIm(slot, ear, p);
            for (int k = 0; k < m_bins; ++k) {
                re[k] = spectrum[k].real() * kScale;
                im[k] = spectrum[k].imag() * kScale;
            }
        }
    }
}

void HrirConvolver::setMix(const SpeakerLayout& layout) {
    // Once a mix exists, the new filters go into the other set, so the old set stays intact for
    // the crossfade. Before that, the current set is simply overwritten.
    const int target = m_mixed ? 1 - m_current : m_current;
    const int count = std::min(layout.count, m_speakers);
    // Partitions of one path are contiguous, so this span covers every partition, and the loop
    // below adds whole speaker rows across all partitions at once.
    const std::size_t pathSize = index(1, 0);
    for (int input = 0; input < 2; ++input) {
        for (int ear = 0; ear < 2; ++ear) {
            float* re = filterRe(target, input * 2 + ear, 0);
            float* im = filterIm(target, input * 2 + ear, 0);
            std::fill_n(re, pathSize, 0.0f);
            std::fill_n(im, pathSize, 0.0f);
            for (int s = 0; s < count; ++s) {
                const VirtualSpeaker& speaker = layout.speakers[static_cast<std::size_t>(s)];
                const float share = input == 0 ? speaker.fromLeft : speaker.fromRight;
                const float weight = layout.outputGain * speaker.gain * share;
                if (weight == 0.0f) continue;
                const float* sre = speakerRe(s, ear, 0);
                const float* sim = speakerIm(s, ear, 0);
                for (std::size_t k = 0; k < pathSize; ++k) {
                    re[k] += weight * sre[k];
                    im[k] += weight * sim[k];
                }
            }
        }
    }
    // Only a change from an existing mix fades; the first mix starts at full level.
    m_fading = m_mixed;
    m_current = target;
    m_mixed = true;
}

// Filter sets and m_current are kept, but with m_mixed cleared process outputs silence until the
// next setMix.
void HrirConvolver::reset() {
    std::fill(m_historyRe.begin(), m_historyRe.end(), 0.0f);
    std::fill(m_historyIm.begin(), m_historyIm.end(), 0.0f);
    std::fill(m_previous.begin(), m_previous.end(), 0.0f);
    m_head = 0;
    m_mixed = false;
    m_fading = false;
}

void HrirConvolver::process(const float* left, const float* right, float* outLeft, float* outRight) {
    // Overlap-save: each input's window is the previous block followed by this one; its spectrum
    // becomes the newest entry of the history ring.
    m_head = (m_head + 1) % m_partitions;
    float* time = m_fft.time();
    for (int input = 0; input < 2; ++input) {
        const float* block = input == 0 ? left : right;
        float* previous = &m_previous[static_cast<std::size_t>(input) * kBlock];
        std::copy_n(previous, kBlock, time);
        std::copy_n(block, kBlock, time + kBlock);
        // The current block becomes the first half of the next window.
        std::copy_n(block, kBlock, previous);
        m_fft.forward();
        const Complex* spectrum = m_fft.spectrum();
        float* re = historyRe(input, m_head);
        float* im = historyIm(input, m_head);
        for (int k = 0; k < m_bins; ++k) {
            re[k] = spectrum[k].real();
            im[k] = spectrum[k].imag();
        }
    }
    // History is still recorded without a mix, so a later setMix starts from real input instead of
    // zeros.
    if (!m_mixed) {
        std::fill_n(outLeft, kBlock, 0.0f);
        std::fill_n(outRight, kBlock, 0.0f);
        return;
    }
    render(m_current, outLeft, outRight);
    if (m_fading) {
        float* oldLeft = m_fadeOut.data();
        float* oldRight = oldLeft + kBlock;
        render(1 - m_current, oldLeft, oldRight);
        // Linear crossfade over the block: the old filters' output fades out as the new one fades in.
        constexpr float kStep = 1.0f / static_cast<float>(kBlock);
        for (int i = 0; i < kBlock; ++i) {
            // t runs from 1/128 to 1, so the block's last sample is entirely the new filters'
            // output.
            const float t = static_cast<float>(i + 1) * kStep;
            outLeft[i] = oldLeft[i] + (outLeft[i] - oldLeft[i]) * t;
            outRight[i] = oldRight[i] + (outRight[i] - oldRight[i]) * t;
        }
        m_fading = false;
    }
}

void HrirConvolver::render(int set, float* outLeft, float* outRight) {
    float* accRe = m_accRe.data();
    float* accIm = m_accIm.data();
    const int bins = m_bins;
    for (int ear = 0; ear < 2; ++ear) {
        std::fill_n(accRe, bins, 0.0f);
        std::fill_n(accIm, bins, 0.0f);
        for (int p = 0; p < m_partitions; ++p) {
            // Partition p of the filter meets the input block from p blocks ago.
            const int slot = (m_head - p + m_partitions) % m_partitions;
            for (int input = 0; input < 2; ++input) {
                const float* xr = historyRe(input, slot);
                const float* xi = historyIm(input, slot);
                const float* fr = filterRe(set, input * 2 + ear, p);
                const float* fi = filterIm(set, input * 2 + ear, p);
                for (int k = 0; k < bins; ++k) {
                    // Complex multiply of input and filter spectra, summed over partitions and
                    // both inputs into this ear.
                    accRe[k] += xr[k] * fr[k] - xi[k] * fi[k];
                    accIm[k] += xr[k] * fi[k] + xi[k] * fr[k];
                }
            }
        }
        Complex* spectrum = m_fft.spectrum();
        for (int k = 0; k < bins; ++k) spectrum[k] = Complex(accRe[k], accIm[k]);
        // The inverse is unscaled; the 1/kFftSize factor already sits in the speaker spectra.
        m_fft.inverse();
        // The first kBlock samples hold circular wrap-around from the previous block; only the
        // second half is valid output.
        std::copy_n(m_fft.time() + kBlock, kBlock, ear == 0 ? outLeft : outRight);
    }
}

}  // namespace lirevo

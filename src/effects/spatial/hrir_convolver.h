#pragma once
// Renders stereo input through a set of virtual speakers to two ears, in blocks of 128 frames, with a
// uniformly partitioned FFT convolution (overlap-save, FFT of 256, one partition per 128 taps).
//
// Every speaker plays a fixed mix of the left and right inputs, so the whole set folds into four
// filters (left input to each ear, right input to each ear): the cost of a block does not grow with
// the number of speakers, only a filter change does. When the filters change, the next block is
// rendered with the old and the new ones and crossfaded, so moving a speaker does not click.
//
// Threads: construct on the UI thread (allocates, makes FFT plans); everything else is for the one
// thread that renders (the mixing thread) and allocates nothing.

#include <complex>
#include <vector>

#include "effects/fft/real_fft.h"
#include "effects/spatial/speaker_layout.h"

namespace lirevo {

class HrirConvolver {
  public:
    static constexpr int kBlock = 128;

    // irLength: samples per impulse response; speakers: how many speaker slots to hold.
    // Throws std::bad_alloc when memory runs out.
    HrirConvolver(int irLength, int speakers);

    int speakers() const { return m_speakers; }
    int partitions() const { return m_partitions; }

    // Loads the two responses of speaker `slot`, unless the same `key` (the measurement index) is
    // loaded there already. Takes effect with the next setMix.
    void setSpeaker(int slot, int key, const float* leftEar, const float* rightEar);
    // Folds the first layout.count speakers (each with its gain and share of the inputs, all scaled
    // by layout.outputGain) into the ear filters. Unless this is the first mix after construction or
    // reset(), the next block crossfades from the previous filters.
    void setMix(const SpeakerLayout& layout);
    // Forgets the input history and the loaded mix (the speakers stay loaded).
    void reset();

    // One block: kBlock frames of each input in, kBlock frames of each ear out.
    void process(const float* left, const float* right, float* outLeft, float* outRight);

  private:
    using Complex = std::complex<float>;

    float* speakerRe(int slot, int ear, int p) { return &m_speakerRe[index(slot * 2 + ear, p)]; }
    float* speakerIm(int slot, int ear, int p) { return &m_speakerIm[index(slot * 2 + ear, p)]; }
    // Filters: set 0 or 1, path = input * 2 + ear.
    float* filterRe(int set, int path, int p) { return &m_filterRe[index(set * 4 + path, p)]; }
    float* filterIm(int set, int path, int p) { return &m_filterIm[index(set * 4 + path, p)]; }
    float* historyRe(int input, int slot) { return &m_historyRe[index(input, slot)]; }
    float* historyIm(int input, int slot) { return &m_historyIm[index(input, slot)]; }
    std::size_t index(int row, int p) const {
        return (static_cast<std::size_t>(row) * static_cast<std::size_t>(m_partitions) +
                static_cast<std::size_t>(p)) *
               static_cast<std::size_t>(m_bins);
    }
    // Sums history x filters of `set` for both ears and writes the last kBlock samples of each.
    void render(int set, float* outLeft, float* outRight);

    int m_irLength;
    int m_speakers;
    int m_partitions;
    int m_bins;
    RealFft m_fft;
    std::vector<int> m_speakerKeys;
    std::vector<float> m_speakerRe, m_speakerIm;  // [slot][ear][partition][bin], scaled for the inverse
    std::vector<float> m_filterRe, m_filterIm;    // [set][path][partition][bin]
    std::vector<float> m_historyRe, m_historyIm;  // [input][partition slot][bin], a ring
    std::vector<float> m_previous;                // [input][kBlock]: the block before the current one
    std::vector<float> m_accRe, m_accIm;          // [bin]
    std::vector<float> m_fadeOut;                 // [ear][kBlock]: the old filters' block
    int m_head = 0;                               // history slot of the newest block
    int m_current = 0;                            // filter set in use
    bool m_mixed = false;                         // a mix is loaded
    bool m_fading = false;                        // the next block crossfades from the other set
};

}  // namespace lirevo

#include "effects/spatial/hrtf_table.h"

#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace lirevo {

namespace {

// Above this the resampled responses grow to tens of thousands of taps and resampling them takes the
// UI thread many seconds; no output device we play to runs faster.
constexpr int kHighestRate = 384000;
// An onset delay longer than this (in output samples) is taken as a broken file, not a head.
constexpr int kLongestDelay = 4096;

struct HrtfDeleter {
    void operator()(MYSOFA_HRTF* hrtf) const { mysofa_free(hrtf); }
};

}  // namespace

std::unique_ptr<HrtfTable> HrtfTable::load(const std::string& path, int sampleRate, LoadError& error) {
    error = LoadError::File;
    int err = 0;
    std::unique_ptr<MYSOFA_HRTF, HrtfDeleter> hrtf(mysofa_load(path.c_str(), &err));
    if (!hrtf || mysofa_check(hrtf.get()) != MYSOFA_OK) return nullptr;
    if (hrtf->R != 2 || hrtf->C != 3 || hrtf->M == 0 || hrtf->N == 0 ||
        hrtf->DataSamplingRate.elements != 1 || !(hrtf->DataSamplingRate.values[0] > 0.0f)) {
        return nullptr;
    }
    const unsigned measurements = hrtf->M;
    const float fileRate = hrtf->DataSamplingRate.values[0];

    // Onset delays are given in samples of the file's rate, once per ear or per measurement and ear;
    // they are read before resampling changes the rate.
    std::vector<int> delays(static_cast<std::size_t>(measurements) * 2, 0);
    const unsigned delayCount = hrtf->DataDelay.elements;
    if (hrtf->DataDelay.values && (delayCount == 2 || delayCount == measurements * 2)) {
        for (std::size_t i = 0; i < delays.size(); ++i) {
            const float samples = hrtf->DataDelay.values[delayCount == 2 ? i % 2 : i];
            const float scaled = std::round(samples * static_cast<float>(sampleRate) / fileRate);
            if (!(scaled >= 0.0f && scaled <= static_cast<float>(kLongestDelay))) return nullptr;
            delays[i] = static_cast<int>(scaled);
        }
    }

    error = LoadError::Rate;
    if (sampleRate > kHighestRate ||
        mysofa_resample(hrtf.get(), static_cast<float>(sampleRate)) != MYSOFA_OK) {
        return nullptr;
    }
    error = LoadError::File;
    mysofa_loudness(hrtf.get());
    mysofa_tocartesian(hrtf.get());

    std::unique_ptr<HrtfTable> table(new (std::nothrow) HrtfTable);
    if (!table) return nullptr;
    const int taps = static_cast<int>(hrtf->N);
    const int longestDelay = *std::max_element(delays.begin(), delays.end());
    table->m_length = taps + longestDelay;
    try {
        table->m_positions.assign(static_cast<std::size_t>(measurements) * 3, 0.0f);
        table->m_irs.assign(
            static_cast<std::size_t>(measurements) * 2 * static_cast<std::size_t>(table->m_length), 0.0f);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (unsigned m = 0; m < measurements; ++m) {
        const float* p = hrtf->SourcePosition.values + static_cast<std::size_t>(m) * 3;
        const float norm = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (norm > 0.0f) {
            for (int c = 0; c < 3; ++c) table->m_positions[m * 3 + c] = p[c] / norm;
        }
        for (int ear = 0; ear < 2; ++ear) {
            const float* source = hrtf->DataIR.values + (static_cast<std::size_t>(m) * 2 + ear) * taps;
            float* target = const_cast<float*>(table->ir(static_cast<int>(m), ear));
            std::copy_n(source, taps, target + delays[m * 2 + ear]);
        }
    }
    error = LoadError::None;
    return table;
}

int HrtfTable::nearest(const Vec3& direction) const {
    // Into the file's frame: front is -z, left is -x, up is +y.
    const float fx = -direction.z;
    const float fy = -direction.x;
    const float fz = direction.y;
    int best = 0;
    float bestDot = -2.0f;
    const int count = directions();
    for (int m = 0; m < count; ++m) {
        const float* p = m_positions.data() + static_cast<std::size_t>(m) * 3;
        const float dot = p[0] * fx + p[1] * fy + p[2] * fz;
        if (dot > bestDot) {
            bestDot = dot;
            best = m;
        }
    }
    return best;
}

}  // namespace lirevo

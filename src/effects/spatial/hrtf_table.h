#pragma once
// The head-related impulse responses of one SOFA file, resampled to one output rate, as a table of
// measured directions. Loading goes through libmysofa on the UI thread; nearest() and ir() only read,
// allocate nothing, and are what the mixing thread uses when a speaker moves (libmysofa's own filter
// lookups allocate, so they stay out of the mixing thread).

#include <memory>
#include <string>
#include <vector>

#include "effects/spatial/speaker_layout.h"

namespace lirevo {

class HrtfTable {
  public:
    enum class LoadError {
        None,
        File,  // missing, unreadable or not a usable SOFA file
        Rate,  // the file is fine, but it cannot be served at this rate
    };

    // UI thread. Null with error set when the file or the rate cannot be used.
    static std::unique_ptr<HrtfTable> load(const std::string& path, int sampleRate, LoadError& error);

    // Samples per impulse response (the measured response plus its onset delay) at the loaded rate.
    int length() const { return m_length; }
    int directions() const { return static_cast<int>(m_positions.size() / 3); }

    // The measured direction closest to `direction` (listener frame: +x right, +y up, -z ahead).
    int nearest(const Vec3& direction) const;

    // The impulse response of measurement `index` for `ear` (0 left, 1 right): length() samples.
    const float* ir(int index, int ear) const {
        return m_irs.data() + (static_cast<std::size_t>(index) * 2 + static_cast<std::size_t>(ear)) *
                                  static_cast<std::size_t>(m_length);
    }

  private:
    HrtfTable() = default;

    int m_length = 0;
    std::vector<float> m_positions;  // unit vectors in the file's frame: +x front, +y left, +z up
    std::vector<float> m_irs;        // directions x 2 ears x length
};

}  // namespace lirevo

#pragma once
// A real-input FFT of one fixed even size over FFTW (single precision), for the effects' block
// convolutions and spectral processing.
//
// Threads: FFTW's planner is not thread-safe, so construction and destruction take one process-wide
// lock; make these objects on the UI thread or in a prepare step, never on the mixing thread. The
// transforms themselves take no lock and allocate nothing; one object is used by one thread at a time.

#include <complex>
#include <cstddef>

namespace lirevo {

class RealFft {
  public:
    // size: even, at least 2.
    explicit RealFft(int size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int size() const { return m_size; }
    int bins() const { return m_size / 2 + 1; }

    // The object's own aligned buffers: size() samples and bins() complex values.
    float* time() { return m_time; }
    std::complex<float>* spectrum() { return m_spectrum; }

    // time() -> spectrum(), unscaled; time() is kept.
    void forward();
    // spectrum() -> time(), unscaled (a round trip multiplies by size()); spectrum() is overwritten.
    void inverse();

    // Copying forms: in has size() samples, out bins() values (and the other way round).
    void forward(const float* in, std::complex<float>* out);
    void inverse(const std::complex<float>* in, float* out);

  private:
    int m_size;
    float* m_time = nullptr;
    std::complex<float>* m_spectrum = nullptr;
    void* m_forwardPlan = nullptr;
    void* m_inversePlan = nullptr;
};

}  // namespace lirevo

/*
 * Wraps a pair of single-precision FFTW plans, real-to-complex and complex-to-real, built once
 * over the object's own buffers, so forward() and inverse() only execute them in place. The
 * copying forms move data into those buffers, run the plan and copy the result out. Planning and
 * plan destruction share one process-wide mutex; execution takes none.
 */
#include "effects/fft/real_fft.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace lirevo {

namespace {

// A function-local static, so the mutex exists before any RealFft is built, whatever the order of
// static initialisation.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

// Odd sizes round up and small ones become 2: 5 gives 6, while 0 or -3 gives 2.
RealFft::RealFft(int size) : m_size(std::max(2, size + (size & 1))) {
    std::lock_guard lock(plannerLock());
    m_time = fftwf_alloc_real(static_cast<std::size_t>(m_size));
    m_spectrum =
        reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(static_cast<std::size_t>(bins())));
    if (!m_time || !m_spectrum) {
        fftwf_free(m_time);
        fftwf_free(m_spectrum);
        throw std::bad_alloc();
    }
    std::fill_n(m_time, m_size, 0.0f);
    std::fill_n(m_spectrum, bins(), std::complex<float>{});
    auto* spectrum = reinterpret_cast<fftwf_complex*>(m_spectrum);
    // Estimated plans: no trial runs, so construction is quick and the buffers are not scribbled on.
    m_forwardPlan = fftwf_plan_dft_r2c_1d(m_size, m_time, spectrum, FFTW_ESTIMATE);
    m_inversePlan = fftwf_plan_dft_c2r_1d(m_size, spectrum, m_time, FFTW_ESTIMATE);
    // A throwing constructor runs no destructor, so the plans and buffers are released here; the
    // lock_guard still unlocks the mutex.
    if (!m_forwardPlan || !m_inversePlan) {
        if (m_forwardPlan) fftwf_destroy_plan(static_cast<fftwf_plan>(m_forwardPlan));
        if (m_inversePlan) fftwf_destroy_plan(static_cast<fftwf_plan>(m_inversePlan));
        fftwf_free(m_time);
        fftwf_free(m_spectrum);
        throw std::bad_alloc();
    }
}

RealFft::~RealFft() {
    std::lock_guard lock(plannerLock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(m_forwardPlan));
    fftwf_destroy_plan(static_cast<fftwf_plan>(m_inversePlan));
    fftwf_free(m_time);
    fftwf_free(m_spectrum);
}

void RealFft::forward() {
    fftwf_execute(static_cast<fftwf_plan>(m_forwardPlan));
}

void RealFft::inverse() {
    fftwf_execute(static_cast<fftwf_plan>(m_inversePlan));
}

void RealFft::forward(const float* in, std::complex<float>* out) {
    std::memcpy(m_time, in, sizeof(float) * static_cast<std::size_t>(m_size));
    forward();
    std::memcpy(out, m_spectrum, sizeof(std::complex<float>) * static_cast<std::size_t>(bins()));
}

void RealFft::inverse(const std::complex<float>* in, float* out) {
    // The inverse plan overwrites m_spectrum, so the input is copied in on every call.
    std::memcpy(m_spectrum, in, sizeof(std::complex<float>) * static_cast<std::size_t>(bins()));
    inverse();
    std::memcpy(out, m_time, sizeof(float) * static_cast<std::size_t>(m_size));
}

}  // namespace lirevo

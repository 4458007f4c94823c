// The spectrum kernels of the FFT convolver: the complex multiply-accumulate of the partitions and the
// change of layout around it.
//
// Split layout: the convolver keeps its spectra (the transformed impulse partitions and the recent input
// spectra) in a layout that lets a vector unit multiply four complex values without shuffles. A Perm
// spectrum [R0, R(N/2), Re1, Im1, ..., Re(N/2-1), Im(N/2-1)], read as N/2 complex values c0..c(N/2-1)
// (c0 being the pair R0, R(N/2)), is cut into chunks of four complex values, and each chunk of 8 doubles
// is stored as [Re c0, Re c2, Re c1, Re c3, Im c0, Im c2, Im c1, Im c3] (the order that the 256-bit
// unpack instructions give and take back).
#pragma once

#include <cstdint>

namespace zek
{

struct CFFTConvolverKernels
{
    // Rewrites n doubles (a multiple of 16) of a Perm spectrum in place into the split layout.
    void (*toSplit)(double* data, int32_t n);
    // The same, negating the odd bins: the spectrum of the input circularly shifted by n / 2 samples.
    void (*toSplitShifted)(double* data, int32_t n);
    // out (n doubles, Perm packing) = sum over j < count of spectra[j] times parts + j * n, as spectra in
    // split layout; bin 0 and bin N/2 are the real products of their pair. count may be 0 (zeros).
    void (*gather)(double* out, const double* const* spectra, const double* parts, int32_t count, int32_t n);
};

// The fastest kernels this processor runs; chosen once, at the first call.
const CFFTConvolverKernels& fftConvolverKernels() noexcept;
// The plain C++ kernels (for tests that compare the two).
const CFFTConvolverKernels& fftConvolverPortableKernels() noexcept;

} // namespace zek

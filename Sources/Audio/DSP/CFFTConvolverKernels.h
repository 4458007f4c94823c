// The spectrum kernels of the FFT convolver: the complex multiply-accumulate of the partitions and the
// change of layout around it.
//
// Split layout: the convolver keeps its spectra (the transformed impulse partitions and the recent input
// spectra) in a layout that lets a vector unit multiply four complex values without shuffles. A Perm
// spectrum [R0, R(N/2), Re1, Im1, ..., Re(N/2-1), Im(N/2-1)], read as N/2 complex values c0..c(N/2-1)
// (c0 being the pair R0, R(N/2)), is cut into chunks of four complex values, and each chunk of 8 doubles
// is stored as [Re c0, Re c2, Re c1, Re c3, Im c0, Im c2, Im c1, Im c3] (the order that the 256-bit
// unpack instructions give and take back). The AVX-512 set keeps chunks of eight: [Re c0..c7, Im c0..c7].
// Spectra are only ever handed to the set that made them.
//
// Two output blocks per sweep: the partition sums are bound by memory traffic, not arithmetic, so a sweep
// that loads the input spectra and the partitions once computes both the output block now due and the
// part of the next output block that is already known (every term but the next input spectrum times the
// first partition). The next block then costs one product.
#pragma once

#include <cstdint>

namespace zek
{

struct CFFTConvolverKernels
{
    const char* name;
    // Rewrites n doubles (a multiple of 16) of a Perm spectrum in place into the split layout.
    void (*toSplit)(double* data, int32_t n);
    // The same, negating the odd bins: the spectrum of the input circularly shifted by n / 2 samples.
    void (*toSplitShifted)(double* data, int32_t n);
    // With H_j = parts + j * n and S_a = spectra[a], all in split layout:
    // out (Perm packing) = sum over a < count of S_a H_a, and
    // next (split layout) = sum over a < nextCount of S_a H_(a+1),
    // where nextCount is count or count - 1 (0 allowed; next is then not written and may be null). Bins 0
    // and N/2 are the real products of their pair. count 0 gives zeros.
    void (*sweep)(double* out, double* next, const double* const* spectra, const double* parts, int32_t count,
                  int32_t nextCount, int32_t n);
    // out (Perm packing) = spectrum H_0 + next, with spectrum, H_0 = parts and next in split layout.
    void (*finish)(double* out, const double* spectrum, const double* parts, const double* next, int32_t n);
};

// The kernels that stages built from now on use: the fastest set this processor runs, chosen while the
// module loads.
const CFFTConvolverKernels& fftConvolverKernels() noexcept;

// For tests and benchmarks: the sets this processor runs, the portable C++ set (index 0) first and the
// fastest last, and a choice of the set for stages built afterwards (not while another thread builds).
int32_t fftConvolverKernelSetCount() noexcept;
const CFFTConvolverKernels& fftConvolverKernelSet(int32_t index) noexcept;
void fftConvolverUseKernels(const CFFTConvolverKernels& kernels) noexcept;

} // namespace zek

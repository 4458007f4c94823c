// The spectrum kernels of the FFT convolver: its real transforms, the complex multiply-accumulate of the
// partitions, and the change of layout for the transforms it borrows from the FFT library.
//
// Split layout: the convolver keeps its spectra (the transformed impulse partitions, the recent input
// spectra and the output sums) as the N / 2 real parts followed by the N / 2 imaginary parts, so that a
// vector unit multiplies several complex values without shuffles. Slot 0 holds the two real bins: R0 at
// index 0 and R(N/2) at index N / 2. Every kernel set uses this layout, so their results can be compared.
//
// Transforms: for N >= kMinOwnTransformSize the vector sets have a real forward and inverse transform of
// their own (half-length complex Stockham FFT in split layout, radix 4, with the real split before and
// after it), so that the spectra never pass through the Perm packing. Forward uses exp(-2 pi i nk/N),
// inverse exp(+2 pi i nk/N), with no 1/N, as the FFT library's. Smaller sizes, and the portable set, go
// through the FFT library and fftConvolverPermToSplit / fftConvolverSplitToPerm.
//
// Two output blocks per sweep: the partition sums are bound by memory traffic, not arithmetic, so a sweep
// that loads the input spectra and the partitions once computes both the output block now due and the
// part of the next output block that is already known (every term but the next input spectrum times the
// first partition). The next block then costs one product.
// Threads: the kernels keep no state, so any thread calls them at once; the set is chosen, and every size's
// tables are made, while the module loads: no call makes anything later, on the audio thread or not.
#pragma once

#include <cstdint>

namespace zek
{

// The twiddle tables of the transforms of one size N = 2^order, shared by every stage and every kernel set.
struct CFFTConvolverTables
{
    int32_t order;
    int32_t n;              // N
    int32_t stageCount;     // radix-4 passes of the complex transform of N / 2 points (a radix-2 pass ends it
                            // when log2(N / 2) is odd)
    const double* stage[8]; // per radix-4 pass, its twiddles (layout in CFFTConvolverKernelsImpl.h)
    const double* split;    // 0.5 exp(-2 pi i k / N) for k < N / 2: real parts, then imaginary parts
};

// Smallest N with transforms of the kernel sets' own.
constexpr int32_t kMinOwnTransformSize = 64;

// The tables for N = 2^order (kMinOwnTransformSize <= N <= 2^15), made while the module loads when the
// processor runs a set with transforms of its own, and kept until it unloads. Null when the order is out of
// range, when no set here has its own transforms, or when memory was short at load (a stage then fails to
// build, as when any of its memory is short).
const CFFTConvolverTables* fftConvolverTables(int32_t order) noexcept;

struct CFFTConvolverKernels
{
    const char* name;
    // Null for a set without transforms of its own.
    // Forward real transform of tables.n doubles x into a split spectrum out (out may equal x). shifted:
    // the spectrum of x circularly shifted by N / 2 samples (its odd bins negated). work: 2N doubles,
    // 64-byte aligned.
    void (*forward)(const double* x, double* out, bool shifted, const CFFTConvolverTables& tables,
                    double* work);
    // Inverse transform of a split spectrum y into tables.n doubles out (out may equal y). work as above.
    void (*inverse)(const double* y, double* out, const CFFTConvolverTables& tables, double* work);
    // With H_j = parts + j * n and S_a = spectra[a], all in split layout:
    // out = sum over a < count of S_a H_a, and
    // next = sum over a < nextCount of S_a H_(a+1),
    // where nextCount is count or count - 1 (0 allowed; next is then not written and may be null). Bins 0
    // and N/2 are the real products of their pair. count 0 gives zeros. Everything in split layout.
    void (*sweep)(double* out, double* next, const double* const* spectra, const double* parts, int32_t count,
                  int32_t nextCount, int32_t n);
    // out = spectrum H_0 + next, all in split layout.
    void (*finish)(double* out, const double* spectrum, const double* parts, const double* next, int32_t n);
};

// Perm spectrum src of n doubles into split layout in dst (distinct arrays). shifted negates the odd bins
// (the spectrum of the input circularly shifted by n / 2 samples).
void fftConvolverPermToSplit(const double* src, double* dst, int32_t n, bool shifted) noexcept;
// Split layout back to a Perm spectrum, from src into dst (distinct arrays).
void fftConvolverSplitToPerm(const double* src, double* dst, int32_t n) noexcept;

// The kernels that stages built from now on use: the fastest set this processor runs, chosen while the
// module loads.
const CFFTConvolverKernels& fftConvolverKernels() noexcept;

// For tests and benchmarks: the sets this processor runs, the portable C++ set (index 0) first and the
// fastest last, and a choice of the set for stages built afterwards (not while another thread builds).
int32_t fftConvolverKernelSetCount() noexcept;
const CFFTConvolverKernels& fftConvolverKernelSet(int32_t index) noexcept;
void fftConvolverUseKernels(const CFFTConvolverKernels& kernels) noexcept;

// The sets of the instruction-set builds (their own sources, compiled for those instruction sets); call only
// on a processor that runs them.
const CFFTConvolverKernels& fftConvolverKernelsAvx2() noexcept;
const CFFTConvolverKernels& fftConvolverKernelsAvx512() noexcept;

} // namespace zek

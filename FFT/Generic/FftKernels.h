// Straight-line kernels of one build (declared inside the build's namespace).
#pragma once

#include "FftGeneric.h"

namespace zek::ZEK_FFT_NS
{

// A DFT of one or two points uses only the factors 1 and -1, so it is the same in both directions;
// sizes 1 and 2 therefore have no Fwd and Inv variants.
void fftReal1(const double* src, double* dst);
void fftReal1Scaled(const double* src, double* dst, double scale);
void fftReal2(const double* src, double* dst);
void fftReal2Scaled(const double* src, double* dst, double scale);

// Declares two functions per name, the second with Scaled pasted on and a trailing scale argument:
// fftFwdReal4 yields fftFwdReal4 and fftFwdReal4Scaled.
#define ZEK_FFT_DECLARE_KERNEL(name)                                                                         \
    void name(const double* src, double* dst);                                                               \
    void name##Scaled(const double* src, double* dst, double scale);

// The expansion ends in its own semicolon, so the uses take none.
ZEK_FFT_DECLARE_KERNEL(fftFwdReal4)
ZEK_FFT_DECLARE_KERNEL(fftInvReal4)
ZEK_FFT_DECLARE_KERNEL(fftFwdReal8)
ZEK_FFT_DECLARE_KERNEL(fftInvReal8)
ZEK_FFT_DECLARE_KERNEL(fftFwdReal16)
ZEK_FFT_DECLARE_KERNEL(fftInvReal16)
ZEK_FFT_DECLARE_KERNEL(fftFwdReal32)
ZEK_FFT_DECLARE_KERNEL(fftInvReal32)
ZEK_FFT_DECLARE_KERNEL(fftComplex1)
ZEK_FFT_DECLARE_KERNEL(fftComplex2)
ZEK_FFT_DECLARE_KERNEL(fftFwdComplex4)
ZEK_FFT_DECLARE_KERNEL(fftInvComplex4)
ZEK_FFT_DECLARE_KERNEL(fftFwdComplex8)
ZEK_FFT_DECLARE_KERNEL(fftInvComplex8)
ZEK_FFT_DECLARE_KERNEL(fftFwdComplex16)
ZEK_FFT_DECLARE_KERNEL(fftInvComplex16)
ZEK_FFT_DECLARE_KERNEL(fftFwdComplex32)
ZEK_FFT_DECLARE_KERNEL(fftInvComplex32)
#if ZEK_FFT_COMPLEX_KERNELS == 7
ZEK_FFT_DECLARE_KERNEL(fftFwdComplex64)
ZEK_FFT_DECLARE_KERNEL(fftInvComplex64)
#endif

#undef ZEK_FFT_DECLARE_KERNEL

} // namespace zek::ZEK_FFT_NS

// Straight-line kernels of one build (declared inside the build's namespace).
#pragma once

#include "FftGeneric.h"

namespace zek::ZEK_FFT_NS
{

void fftReal1(const double* src, double* dst);
void fftReal1Scaled(const double* src, double* dst, double scale);
void fftReal2(const double* src, double* dst);
void fftReal2Scaled(const double* src, double* dst, double scale);

#define ZEK_FFT_DECLARE_KERNEL(name)                                                                         \
    void name(const double* src, double* dst);                                                               \
    void name##Scaled(const double* src, double* dst, double scale);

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

// The 32-point twiddle tables, shared by the real and the complex kernels.
namespace kernels32
{

// sin(2 pi m / 32), m = 0..8; sin(pi/16) one unit in the last place below the nearest double.
constexpr double kS32[9] = {0.0,
                            0.19509032201612825,
                            0.3826834323650898,
                            0.5555702330196022,
                            0.7071067811865476,
                            0.8314696123025452,
                            0.9238795325112867,
                            0.9807852804032304,
                            1.0};

// Cosine and sine of 2 pi m / 32 by the quadrant rule, from kS32 only; zeros it produces are +0.
struct CosSin
{
    double c, s;
};
constexpr CosSin cosSin32(int m)
{
    const int u = (m / 8) & 3, r = m % 8;
    switch (u)
    {
        case 0:
            return {kS32[8 - r], kS32[r]};
        case 1:
            return {0.0 - kS32[r], kS32[8 - r]};
        case 2:
            return {0.0 - kS32[8 - r], 0.0 - kS32[r]};
        default:
            return {kS32[r], 0.0 - kS32[8 - r]};
    }
}

} // namespace kernels32

#undef ZEK_FFT_DECLARE_KERNEL

} // namespace zek::ZEK_FFT_NS

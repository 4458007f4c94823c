// The interfaces of the four instruction-set builds, each in its own namespace.
#pragma once

#define ZEK_FFT_NS fft_sse3
#define ZEK_FFT_COMPLEX_KERNELS 6
#include "Kernels/FftBuildApi.h"
#undef ZEK_FFT_NS
#undef ZEK_FFT_COMPLEX_KERNELS

#define ZEK_FFT_NS fft_ssse3
#define ZEK_FFT_COMPLEX_KERNELS 6
#include "Kernels/FftBuildApi.h"
#undef ZEK_FFT_NS
#undef ZEK_FFT_COMPLEX_KERNELS

#define ZEK_FFT_NS fft_sse41
#define ZEK_FFT_COMPLEX_KERNELS 6
#include "Kernels/FftBuildApi.h"
#undef ZEK_FFT_NS
#undef ZEK_FFT_COMPLEX_KERNELS

#define ZEK_FFT_NS fft_avx
#define ZEK_FFT_COMPLEX_KERNELS 7
#include "Kernels/FftBuildApi.h"
#undef ZEK_FFT_NS
#undef ZEK_FFT_COMPLEX_KERNELS

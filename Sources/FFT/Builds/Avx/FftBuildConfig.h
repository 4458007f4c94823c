// Configuration of the fft_avx build: compiled from the generic sources with its own instruction-set flag.
#pragma once

#define ZEK_FFT_NS fft_avx
#define ZEK_FFT_LANES 4
#define ZEK_FFT_COMPLEX_KERNELS 7
#include "Kernels/FftBuildApi.h"

namespace zek::fft_avx::cfg
{

// Highest order computed by one straight-line real kernel.
constexpr int kDirectRealMaxOrder = 4;
// Highest order computed by a straight-line complex kernel of half size and the split step.
constexpr int kComplexKernelMaxOrder = 7;
// Highest order computed by the complex block transform and the split step.
constexpr int kBlockMaxOrder = 18;
// Lowest order whose split tables are two-level (fine and coarse twiddles).
constexpr int kTwoLevelSplitMinOrder = 17;
// Pass plan of the complex block transform.
constexpr BlockPlanKind kBlockPlan = BlockPlanKind::Avx;
// Kernels of 8 points and more of the 256-bit build (other decompositions, input scaling, 64 points).
constexpr bool kWideKernels = true;
// Multiply-accumulate rounds the product before adding the destination.
constexpr bool kRoundProductFirst = true;

} // namespace zek::fft_avx::cfg

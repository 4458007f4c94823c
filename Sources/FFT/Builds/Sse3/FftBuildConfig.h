// Configuration of the fft_sse3 build: compiled from the generic sources with its own instruction-set flag.
#pragma once

#define ZEK_FFT_NS fft_sse3
#define ZEK_FFT_LANES 2
#define ZEK_FFT_COMPLEX_KERNELS 6
#include "Kernels/FftBuildApi.h"

namespace zek::fft_sse3::cfg
{

// Highest order computed by one straight-line real kernel.
constexpr int kDirectRealMaxOrder = 5;
// Highest order computed by a straight-line complex kernel of half size and the split step.
constexpr int kComplexKernelMaxOrder = 6;
// Highest order computed by the complex block transform and the split step.
constexpr int kBlockMaxOrder = 15;
// Lowest order whose split tables are two-level (fine and coarse twiddles).
constexpr int kTwoLevelSplitMinOrder = 18;
// Pass plan of the complex block transform.
constexpr BlockPlanKind kBlockPlan = BlockPlanKind::Sse3;
// Kernels of 8 points and more of the 256-bit build (other decompositions, input scaling, 64 points).
constexpr bool kWideKernels = false;
// Multiply-accumulate rounds the product before adding the destination.
constexpr bool kRoundProductFirst = false;

} // namespace zek::fft_sse3::cfg

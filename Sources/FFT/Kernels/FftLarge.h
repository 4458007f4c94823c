// Internal helpers of the four-step path of one build: the split of a level and its column pass plan.
#pragma once

#include "FftGeneric.h"
#include "FftLargeApi.h"
#include "FftLargeConfig.h"

namespace zek::ZEK_FFT_NS
{

// Largest row order that the in-place block transform takes; longer rows are split again.
constexpr int kRowBlockMaxOrder = cfg::kBlockMaxOrder - 1;

// Levels one set-up record can hold column twiddles for (FftSpecReal::levelTwiddles); orders up to 28 use
// two.
constexpr int kMaxLevelDepth = 3;

// Tells the compiler the recursion of the levels ends within kMaxLevelDepth.
inline void assumeLevelDepth(int depth)
{
    if (depth < 0 || depth >= kMaxLevelDepth)
        __builtin_unreachable();
}

// One level of complex order m: 2^rowsOrder rows of 2^rowOrder points, column groups of groupWidth columns.
struct LargeLevel
{
    int rowsOrder;      // a: the column stages of this level
    int groupOrder;     // b: a gathered group holds 2^b points
    int rowOrder;       // r = m - a
    int64_t rows;       // 2^a
    int64_t rowLen;     // 2^r
    int32_t groupWidth; // 2^(b - a)
};

inline LargeLevel largeLevel(int32_t m)
{
    const int a = lcfg::kSplitRows[m], b = lcfg::kSplitGroup[m];
    return {a, b, m - a, int64_t(1) << a, int64_t(1) << (m - a), int32_t(1) << (b - a)};
}

// Radix of the next column pass with `bits` column stages still to do.
constexpr int columnRadix(int bits)
{
    return (bits == 2 || bits == 4 || bits == 6) ? 4 : 8;
}

// Complex values of twiddles a pass consumes per group: (radix - 1) * span, or span for the compact last
// pass.
constexpr int64_t passTwiddles(int radix, int64_t span, bool last)
{
    return last ? span : (radix - 1) * span;
}

} // namespace zek::ZEK_FFT_NS

// Table builders of the real transform set-up and the block transform's pass plan.
#include "FftGeneric.h"

#include <math.h>

namespace zek::ZEK_FFT_NS
{

namespace
{

// Builds the constant data of the transforms: the order of radix passes for each block size and
// the sine, bit-reversal, pass and split twiddle tables. The pass plans are worked out at compile
// time, and the complex tables are laid out by walking the same plan. The quarter-wave sine table
// has to be filled first, because the pass and split builders take their values from it. Each
// builder writes at dst and returns the address behind its table, so that tables can be laid one
// after another in a single block.
constexpr int log2i(int64_t n)
{
    int k = 0;
    while ((int64_t(1) << k) < n)
        ++k;
    return k;
}

// Radix of the next pass in the SSSE3 and SSE4.1 plan, from the number of sub-transforms R still to join.
constexpr int ssse3NextRadix(int64_t R)
{
    return (R == 4 || R == 16 || R == 32 || R == 128) ? 4 : 8;
}

constexpr void addPass(BlockPlan& plan, int radix, int64_t& span, bool inBlock)
{
    // The span is stored before it grows, so a pass of radix r and span s joins r groups of s
    // points into r * s.
    plan.passes[plan.count++] = {radix, span, inBlock};
    span *= radix;
}

constexpr BlockPlan sse3Plan(int64_t n)
{
    const int K = log2i(n);
    BlockPlan plan{};
    plan.firstRadix = (K == 4 || K == 6) ? 4 : 8;
    int64_t span = plan.firstRadix;
    int bits = K - log2i(plan.firstRadix);
    while (bits > 0)
    {
        // Two or four bits left are taken by radix 4, so a single bit, which neither radix could
        // take, is not left over: K = 7 starts with 8 and has 4 bits left, giving 8, 4, 4.
        const int radix = (bits == 2 || bits == 4) ? 4 : 8;
        bits -= radix == 4 ? 2 : 3;
        addPass(plan, radix, span, false);
    }
    return plan;
}

constexpr BlockPlan ssse3Plan(int64_t n)
{
    BlockPlan plan{};
    plan.firstRadix = (n == 16 || n == 32 || n == 128 || n == 256 || n == 1024) ? 4 : 8;
    int64_t span = plan.firstRadix;
    // R shrinks as the span grows: n = 2048 starts with 8, then R = 256, 32 and 8 choose 8, 4 and
    // 8.
    while (span < n)
        addPass(plan, ssse3NextRadix(n / span), span, false);
    return plan;
}

constexpr BlockPlan avxPlan(int64_t n)
{
    const int K = log2i(n);
    BlockPlan plan{};
    plan.firstRadix = (n >= 32 && n <= 1024) ? 8 : 4;
    int64_t span = plan.firstRadix;
    if (n <= kBlockRegion)
    {
        while (span < n)
        {
            const int64_t R = n / span;
            addPass(plan, (R == 4 || R == 16) ? 4 : 8, span, false);
        }
        return plan;
    }
    for (;;)
    {
        // g is the factor by which the span can still grow inside kBlockRegion. Below 4 not even a
        // radix-4 pass fits, and the second loop adds the remaining passes with inBlock false.
        const int64_t g = kBlockRegion / span;
        if (g < 4)
            break;
        // After a first radix of 4, an odd K leaves an odd number of bits, so radix 8 must occur
        // an odd number of times. For n = 2048 the pass at span 4 takes 3 of the 9 bits, and 64
        // remains to be joined.
        int radix;
        if (K % 2 == 0)
            radix = 4;
        else if (span == 4)
            radix = 8;
        else if (n == 2048)
            radix = 4;
        else if (g >= 8)
            radix = 8;
        else if (n == 8192)
            break;
        else
            radix = 4;
        addPass(plan, radix, span, true);
    }
    while (span < n)
    {
        const int64_t R = n / span;
        addPass(plan, (R == 4 || K % 2 == 0 || R == 16) ? 4 : 8, span, false);
    }
    return plan;
}

// Reversal of the low bits of v.
int64_t tableReverseBits(int64_t v, int bits)
{
    int64_t r = 0;
    for (int b = 0; b < bits; ++b)
        r |= ((v >> b) & 1) << (bits - 1 - b);
    return r;
}

} // namespace

namespace
{

constexpr BlockPlan computeBlockPlan(int64_t n)
{
    switch (cfg::kBlockPlan)
    {
        case BlockPlanKind::Sse3:
            return sse3Plan(n);
        case BlockPlanKind::Ssse3:
            return ssse3Plan(n);
        case BlockPlanKind::Avx:
            break;
    }
    return avxPlan(n);
}

// The plans of every size, worked out when the library is compiled.
constexpr int kMaxPlanOrder = 27;
struct PlanTable
{
    BlockPlan plans[kMaxPlanOrder + 1];
    constexpr PlanTable() : plans{}
    {
        for (int k = 3; k <= kMaxPlanOrder; ++k)
            plans[k] = computeBlockPlan(int64_t(1) << k);
    }
};
constexpr PlanTable kPlanTable;

} // namespace

// n must be a power of two of order 3 to kMaxPlanOrder: smaller orders have no computed plan, and
// larger ones index past the table. The reference stays valid for the life of the module.
const BlockPlan& makeBlockPlan(int64_t n)
{
    return kPlanTable.plans[log2i(n)];
}

// radices needs room for the first radix and one entry per pass; the return value is the number
// written.
int fftBlockPlan(int64_t n, int* radices)
{
    const BlockPlan& plan = makeBlockPlan(n);
    radices[0] = plan.firstRadix;
    for (int p = 0; p < plan.count; ++p)
        radices[p + 1] = plan.passes[p].radix;
    return plan.count + 1;
}

void readTwiddle(const double* sine, int sineOrder, int64_t L, int64_t m, double* cosine, double* negSine)
{
    // L must divide the sine table's full period, otherwise the stride is wrong, and it becomes 0
    // when L is larger.
    const int64_t st = (int64_t(1) << sineOrder) / L;
    const int64_t q = L / 4;
    // Folds m, from 0 to L, into the stored quarter. With L = 16 and m = 5, q is 4, so the cosine
    // is minus entry 1 and the negated sine minus entry 3, both times st. Subtracting from 0.0
    // instead of negating gives +0.0 where the sine is zero.
    if (m <= q)
    {
        *cosine = sine[(q - m) * st];
        *negSine = 0.0 - sine[m * st];
    }
    else if (m <= 2 * q)
    {
        *cosine = 0.0 - sine[(m - q) * st];
        *negSine = 0.0 - sine[(2 * q - m) * st];
    }
    else if (m <= 3 * q)
    {
        *cosine = 0.0 - sine[(3 * q - m) * st];
        *negSine = sine[(m - 2 * q) * st];
    }
    else
    {
        *cosine = sine[(m - 3 * q) * st];
        *negSine = sine[(4 * q - m) * st];
    }
}

uint8_t* fftInitCosSinTable(int32_t order, double* dst)
{
    const int64_t N = int64_t(1) << order;
    const double step = 6.283185307179586 / static_cast<double>(N);
    for (int64_t j = 0; j <= N / 8; ++j)
        dst[j] = ::sin(static_cast<double>(j) * step);
    // The upper half uses the cosine of the complement, which keeps arguments within an eighth of
    // a turn and makes the last entry exactly 1.
    const int64_t quarter = N / 4;
    for (int64_t j = N / 8 + 1; j <= quarter; ++j)
        dst[j] = ::cos(static_cast<double>(quarter - j) * step);
    return alignUp64(reinterpret_cast<uint8_t*>(dst + N / 4 + 1));
}

uint8_t* fftInitBitRevTable(int32_t m, int32_t* dst)
{
    if (m < 2)
        return reinterpret_cast<uint8_t*>(dst);
    // Entries are doubled reversals of m - 2 bits: for m = 5, k = 1 reverses to 4 and is stored as
    // 8. A zero follows the last entry.
    const int64_t count = int64_t(1) << (m - 2);
    for (int64_t k = 0; k < count; ++k)
        dst[k] = static_cast<int32_t>(2 * tableReverseBits(k, m - 2));
    dst[count] = 0;
    return alignUp64(reinterpret_cast<uint8_t*>(dst + count + 1));
}

uint8_t* fftInitComplexTables(int32_t m, const double* sine, int32_t sineOrder, double* dst)
{
    const int64_t n = int64_t(1) << m;
    if (n < 16)
        return reinterpret_cast<uint8_t*>(dst);
    const BlockPlan& plan = makeBlockPlan(n);
    double* out = dst;
    for (int p = 0; p < plan.count; ++p)
    {
        const int r = plan.passes[p].radix;
        const int64_t s = plan.passes[p].span;
        const int64_t L = r * s;
        // Each group of kW columns holds, for k = 1 to r - 1, kW cosines and then kW negated
        // sines. The span must be a multiple of kW, or the last group would run past it.
        for (int64_t j = 0; j < s; j += kW)
            for (int k = 1; k < r; ++k)
            {
                for (int l = 0; l < kW; ++l)
                    readTwiddle(sine, sineOrder, L, (j + l) * k, &out[l], &out[kW + l]);
                out += 2 * kW;
            }
    }
    // A pass writes 2 * (L - s) doubles, so the sum over the passes is 2 * (n - firstRadix), which
    // fits the 2 * n reserved; n = 16 as 4, 4 uses 24 of 32.
    return alignUp64(reinterpret_cast<uint8_t*>(dst + 2 * n));
}

namespace
{

bool twoLevelSplit(int32_t order)
{
    return order >= cfg::kTwoLevelSplitMinOrder;
}

// The two-level form shared by both directions: 512 fine twiddles, then the coarse ones of every 512th bin.
uint8_t* initTwoLevelSplit(int32_t order, const double* sine, int32_t sineOrder, double* dst)
{
    const int64_t N = int64_t(1) << order;
    // Fine entries cover bins 1 to 512, not 0 to 511, in groups of two cosines and two negated
    // sines. Since angles add, the twiddle of bin 512 * c + f is the product of coarse entry c and
    // fine entry f.
    for (int64_t j = 1; j < 512; j += 2)
    {
        double* g = dst + 2 * (j - 1);
        readTwiddle(sine, sineOrder, N, j, &g[0], &g[2]);
        readTwiddle(sine, sineOrder, N, j + 1, &g[1], &g[3]);
    }
    double* coarse = dst + 1024;
    for (int64_t c = 0; c < N / 2048; ++c)
        readTwiddle(sine, sineOrder, N, 512 * c, &coarse[2 * c], &coarse[2 * c + 1]);
    return alignUp64(reinterpret_cast<uint8_t*>(dst + 1024 + N / 1024));
}

} // namespace

uint8_t* fftInitSplitFwdTable(int32_t order, const double* sine, int32_t sineOrder, double* dst)
{
    if (twoLevelSplit(order))
        return initTwoLevelSplit(order, sine, sineOrder, dst);
    const int64_t N = int64_t(1) << order;
    const int64_t st = (int64_t(1) << sineOrder) / N;
    // Bins go in pairs, j and j + 1, up to N / 4: halved cosines first, then 0.5 minus the halved
    // sines. N = 16 gives two groups, 8 doubles in all.
    for (int64_t j = 1; j < N / 4; j += 2)
    {
        double* g = dst + 2 * (j - 1);
        g[0] = 0.5 * sine[(N / 4 - j) * st];
        g[1] = 0.5 * sine[(N / 4 - j - 1) * st];
        g[2] = 0.5 - 0.5 * sine[j * st];
        g[3] = 0.5 - 0.5 * sine[(j + 1) * st];
    }
    return alignUp64(reinterpret_cast<uint8_t*>(dst + N / 2));
}

uint8_t* fftInitSplitInvTable(int32_t order, const double* sine, int32_t sineOrder, double* dst)
{
    if (twoLevelSplit(order))
        return initTwoLevelSplit(order, sine, sineOrder, dst);
    const int64_t N = int64_t(1) << order;
    // Same grouping and size as the forward table, but with plain cosines and negated sines, so
    // the two tables are interchangeable only in the two-level form.
    for (int64_t j = 1; j < N / 4; j += 2)
    {
        double* g = dst + 2 * (j - 1);
        readTwiddle(sine, sineOrder, N, j, &g[0], &g[2]);
        readTwiddle(sine, sineOrder, N, j + 1, &g[1], &g[3]);
    }
    return alignUp64(reinterpret_cast<uint8_t*>(dst + N / 2));
}

} // namespace zek::ZEK_FFT_NS

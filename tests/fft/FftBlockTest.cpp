// The complex block transform, its pass plans and the set-up tables of every build.
#include "FftBuildOps.h"
#include "FftTestSupport.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

// The tables of one block size, built from the constant sine table (sizes up to 1024 points) or a computed
// one.
template<class Ops>
struct BlockTables
{
    // The members are initialised in the order of their declaration, so n has to stay ahead of
    // bitRev and twiddles, whose sizes come from it. The body has an order too: the twiddles are
    // computed from the sine table, which must be filled first.
    explicit BlockTables(int m) : n(int64_t(1) << m), bitRev((n / 4) + 16), twiddles(2 * n + 16)
    {
        // The sine table covers twice the block size but has at least order 10. For m = 4 that
        // gives order 10, and m = 10 is the first block size to need order 11. It holds a quarter
        // period, hence the division by 4, with some room behind it.
        const int sineOrder = m + 1 > 10 ? m + 1 : 10;
        sine.resize((size_t(1) << sineOrder) / 4 + 16);
        Ops::initSine(sineOrder, sine.data());
        Ops::initBitRev(m, bitRev.data());
        Ops::initComplexTables(m, sine.data(), sineOrder, twiddles.data());
    }
    // Number of complex points, 2^m. Data arrays hold 2 * n doubles with real and imaginary parts
    // alternating.
    int64_t n;
    std::vector<double> sine;
    std::vector<int32_t> bitRev;
    AlignedDoubles twiddles;
};

// Largest order tested: 131072 points for the builds that need AVX, 65536 for the others.
int maxBlockOrder(bool wide)
{
    return wide ? 17 : 16;
}

TEST(FftBlock, MatchesTheReferenceAndRoundTrips)
{
    forEachBuild(
        [](auto ops)
        {
            using Ops = decltype(ops);
            for (int m = 4; m <= maxBlockOrder(Ops::kNeedsAvx); ++m)
            {
                SCOPED_TRACE(::testing::Message() << Ops::kName << " n " << (1 << m));
                BlockTables<Ops> t(m);
                const int64_t n = t.n;
                const std::vector<double> x = randomSignal(2 * n, 900 + m);
                AlignedDoubles out(2 * n), work(2 * n), back(2 * n);
                Ops::blockFwd(x.data(), out.data(), n, t.twiddles.data(), t.bitRev.data(), work.data());
                // The reference transforms its array in place, so it gets its own copy of x. The
                // sign -1 selects the forward direction.
                std::vector<LComplex> ref(n);
                for (int64_t k = 0; k < n; ++k)
                    ref[k] = LComplex(x[2 * k], x[2 * k + 1]);
                referenceFft(ref, -1);
                std::vector<long double> flat(2 * n);
                for (int64_t k = 0; k < n; ++k)
                {
                    flat[2 * k] = ref[k].real();
                    flat[2 * k + 1] = ref[k].imag();
                }
                EXPECT_LE(errorUlps(out.data(), flat), 6.0);
                Ops::blockInv(out.data(), back.data(), n, t.twiddles.data(), t.bitRev.data(), work.data());
                // Neither direction scales, so forward followed by inverse returns n times the
                // input, and back is compared with n * x rather than x.
                double worst = 0;
                for (int64_t k = 0; k < 2 * n; ++k)
                    worst = std::max(worst, std::fabs(back[k] - n * x[k]));
                // The allowed error grows with the number of levels m and with the scale n;
                // 0x1p-52 is the spacing of doubles at 1. For m = 10 the limit is 320 * 2^-52 *
                // 1024, about 7.3e-11.
                EXPECT_LE(worst, 32 * m * 0x1p-52 * n);
            }
        });
}

TEST(FftBlock, ImpulseConstantAndConjugateSymmetry)
{
    forEachBuild(
        [](auto ops)
        {
            using Ops = decltype(ops);
            for (int m = 4; m <= 12; ++m)
            {
                SCOPED_TRACE(::testing::Message() << Ops::kName << " n " << (1 << m));
                BlockTables<Ops> t(m);
                const int64_t n = t.n;
                AlignedDoubles x(2 * n), out(2 * n), work(2 * n);
                // A one at index 0 transforms to 1 + 0i in every bin, in both directions. The
                // factors it meets multiply zeros, so the result has to be exact and no tolerance
                // is given.
                for (int64_t k = 0; k < 2 * n; ++k)
                    x[k] = k == 0 ? 1.0 : 0.0;
                for (const auto fn : {Ops::blockFwd, Ops::blockInv})
                {
                    fn(x.data(), out.data(), n, t.twiddles.data(), t.bitRev.data(), work.data());
                    for (int64_t k = 0; k < n; ++k)
                        ASSERT_TRUE(out[2 * k] == 1.0 && out[2 * k + 1] == 0.0) << k;
                }
                // A constant input gathers in bin 0 as n times its value: 8 and -32 for n = 16.
                // Elsewhere equal values cancel, and since 0.5 and -2 times powers of two are
                // exact, the other bins must be exactly 0.
                for (int64_t k = 0; k < n; ++k)
                {
                    x[2 * k] = 0.5;
                    x[2 * k + 1] = -2.0;
                }
                Ops::blockFwd(x.data(), out.data(), n, t.twiddles.data(), t.bitRev.data(), work.data());
                EXPECT_TRUE(out[0] == 0.5 * n && out[1] == -2.0 * n);
                for (int64_t k = 2; k < 2 * n; ++k)
                    ASSERT_EQ(out[k], 0.0) << k;
                // The inverse of x is the conjugate of the forward transform of conj x, value for value.
                const std::vector<double> r = randomSignal(2 * n, 1200 + m);
                // Values are compared with ==, not as bytes, because negating the imaginary parts
                // can turn 0.0 into -0.0, which is equal but has another bit pattern.
                std::vector<double> conj(r);
                for (int64_t k = 0; k < n; ++k)
                    conj[2 * k + 1] = -conj[2 * k + 1];
                AlignedDoubles inv(2 * n);
                Ops::blockInv(r.data(), inv.data(), n, t.twiddles.data(), t.bitRev.data(), work.data());
                Ops::blockFwd(conj.data(), out.data(), n, t.twiddles.data(), t.bitRev.data(), work.data());
                for (int64_t k = 0; k < n; ++k)
                {
                    ASSERT_EQ(inv[2 * k], out[2 * k]) << k;
                    ASSERT_EQ(inv[2 * k + 1], -out[2 * k + 1]) << k;
                }
            }
        });
}

TEST(FftBlock, InPlaceAliasedAndMisalignedCallsGiveTheSameBits)
{
    forEachBuild(
        [](auto ops)
        {
            using Ops = decltype(ops);
            // Doubles per vector register, which sets the group size of the lane-split layout
            // checked at the end.
            const int lanes = Ops::kNeedsAvx ? 4 : 2;
            for (const int m : {4, 5, 6, 10, 11, 13, 14})
            {
                SCOPED_TRACE(::testing::Message() << Ops::kName << " n " << (1 << m));
                BlockTables<Ops> t(m);
                const int64_t n = t.n;
                const std::vector<double> x = randomSignal(2 * n, 1300 + m);
                AlignedDoubles ref(2 * n), work(2 * n);
                // The marker value shows whether the transform wrote to the work area; its first
                // and last elements are checked after the call.
                for (int64_t k = 0; k < 2 * n; ++k)
                    work[k] = 12345.0;
                Ops::blockFwd(x.data(), ref.data(), n, t.twiddles.data(), t.bitRev.data(), work.data());
                // An aligned destination distinct from the source serves as the work area itself.
                EXPECT_EQ(work[0], 12345.0);
                EXPECT_EQ(work[2 * n - 1], 12345.0);

                // The second argument shifts the data by one double off its alignment. With same,
                // source and destination also coincide, so the call covers both conditions at
                // once.
                AlignedDoubles same(2 * n, 1), shiftedSrc(2 * n, 1), shiftedDst(2 * n, 1);
                std::memcpy(same.data(), x.data(), 2 * n * sizeof(double));
                Ops::blockFwd(same.data(), same.data(), n, t.twiddles.data(), t.bitRev.data(), work.data());
                EXPECT_TRUE(std::memcmp(same.data(), ref.data(), 2 * n * sizeof(double)) == 0);
                std::memcpy(shiftedSrc.data(), x.data(), 2 * n * sizeof(double));
                Ops::blockFwd(shiftedSrc.data(), shiftedDst.data(), n, t.twiddles.data(), t.bitRev.data(),
                              work.data());
                // memcmp is stricter than comparing values: the path chosen for alignment or
                // aliasing must not change rounding or even the sign of a zero.
                EXPECT_TRUE(std::memcmp(shiftedDst.data(), ref.data(), 2 * n * sizeof(double)) == 0);

                // In place on bit-reversed input: the same bits, interleaved with flag 1, lane-split
                // otherwise.
                for (const size_t offset : {size_t(0), size_t(1)})
                {
                    AlignedDoubles data(2 * n, offset), split(2 * n, offset);
                    // blockFwdInPlace gets no bit-reversal table, so its input has to be permuted
                    // beforehand. Position k takes the point whose index has the m bits of k in
                    // reverse: for m = 4, k = 1 takes point 8.
                    for (int64_t k = 0; k < n; ++k)
                    {
                        int64_t r = 0;
                        for (int b = 0; b < m; ++b)
                            r |= ((k >> b) & 1) << (m - 1 - b);
                        data[2 * k] = x[2 * r];
                        data[2 * k + 1] = x[2 * r + 1];
                    }
                    std::memcpy(split.data(), data.data(), 2 * n * sizeof(double));
                    Ops::blockFwdInPlace(data.data(), n, t.twiddles.data(), work.data(), 1);
                    EXPECT_TRUE(std::memcmp(data.data(), ref.data(), 2 * n * sizeof(double)) == 0) << offset;
                    Ops::blockFwdInPlace(split.data(), n, t.twiddles.data(), work.data(), 0);
                    for (int64_t v = 0; v < n; ++v)
                    {
                        // In the split layout a register of real parts is followed by one of
                        // imaginary parts. With 4 lanes, v = 5 belongs to the group starting at 8:
                        // its real part is at 9 and its imaginary part at 13, against 10 and 11 in
                        // the interleaved reference.
                        const int64_t block = 2 * (v - v % lanes);
                        ASSERT_EQ(split[block + v % lanes], ref[2 * v]) << v;
                        ASSERT_EQ(split[block + lanes + v % lanes], ref[2 * v + 1]) << v;
                    }
                }
            }
        });
}

TEST(FftBlock, SseFourOneAndSsse3BlocksGiveTheSameBits)
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("sse4.1"))
        GTEST_SKIP() << "needs SSE4.1";
    for (int m = 4; m <= 16; ++m)
    {
        // Both builds fill their own tables, so equal bits at the end cover the set-up as well as
        // the transform. A processor with SSE4.1 also has SSSE3, so one check is enough for both.
        BlockTables<Sse41Ops> a(m);
        BlockTables<Ssse3Ops> b(m);
        const int64_t n = a.n;
        const std::vector<double> x = randomSignal(2 * n, 1400 + m);
        AlignedDoubles ra(2 * n), rb(2 * n), work(2 * n);
        Sse41Ops::blockInv(x.data(), ra.data(), n, a.twiddles.data(), a.bitRev.data(), work.data());
        Ssse3Ops::blockInv(x.data(), rb.data(), n, b.twiddles.data(), b.bitRev.data(), work.data());
        EXPECT_EQ(0, std::memcmp(ra.data(), rb.data(), 2 * n * sizeof(double))) << n;
    }
}

// Calls a plan function, which writes its radices in pass order and returns how many there are. It
// must write no more than 40; the longest plan expected below has 7.
std::vector<int> plan(int (*fn)(int64_t, int*), int64_t n)
{
    int radices[40];
    const int count = fn(n, radices);
    return std::vector<int>(radices, radices + count);
}

// Each build's plan code is compiled for its own instruction set, so only the runnable builds are asked.
TEST(FftBlock, PassPlans)
{
    using V = std::vector<int>;
    forEachBuild(
        [](auto ops)
        {
            using Ops = decltype(ops);
            // The radices of a plan multiply to the block size, for example 8 * 8 * 4 * 4 = 1024,
            // a quick check when a plan is changed. The expected plans of levels 2 and 3 end in
            // radix 8, those of the last branch in radix 4.
            if constexpr (Ops::kLevel == 1)
            {
                EXPECT_EQ(plan(Ops::blockPlan, 64), (V{4, 4, 4}));
                EXPECT_EQ(plan(Ops::blockPlan, 512), (V{8, 8, 8}));
                EXPECT_EQ(plan(Ops::blockPlan, 1024), (V{8, 8, 4, 4}));
                EXPECT_EQ(plan(Ops::blockPlan, 8192), (V{8, 8, 8, 4, 4}));
            }
            else if constexpr (Ops::kLevel == 2 || Ops::kLevel == 3)
            {
                EXPECT_EQ(plan(Ops::blockPlan, 64), (V{8, 8}));
                EXPECT_EQ(plan(Ops::blockPlan, 128), (V{4, 4, 8}));
                EXPECT_EQ(plan(Ops::blockPlan, 1024), (V{4, 8, 4, 8}));
                EXPECT_EQ(plan(Ops::blockPlan, 65536), (V{8, 8, 8, 4, 4, 8}));
            }
            else
            {
                EXPECT_EQ(plan(Ops::blockPlan, 16), (V{4, 4}));
                EXPECT_EQ(plan(Ops::blockPlan, 1024), (V{8, 8, 4, 4}));
                EXPECT_EQ(plan(Ops::blockPlan, 2048), (V{4, 8, 4, 4, 4}));
                EXPECT_EQ(plan(Ops::blockPlan, 8192), (V{4, 8, 8, 8, 4}));
                EXPECT_EQ(plan(Ops::blockPlan, 131072), (V{4, 8, 8, 4, 8, 4, 4}));
            }
        });
}

TEST(FftTables, EdgeEntries)
{
    forEachBuild(
        [](auto ops)
        {
            using Ops = decltype(ops);
            SCOPED_TRACE(Ops::kName);
            int32_t bitRev[8];
            Ops::initBitRev(4, bitRev);
            // For 16 points the table has four entries: the two-bit reversals 0, 2, 1, 3, doubled.
            // A zero follows them, and the array leaves room for it.
            EXPECT_EQ((std::vector<int32_t>(bitRev, bitRev + 5)), (std::vector<int32_t>{0, 4, 2, 6, 0}));
            // A computed sine table ends in exactly 1 and holds sin(pi/4) from the sine function at N/8.
            std::vector<double> sine((1 << 12) / 4 + 8);
            Ops::initSine(12, sine.data());
            EXPECT_EQ(sine[0], 0.0);
            EXPECT_EQ(sine[1024], 1.0);
            // The comparison is exact, so the argument has to be formed as written here; a
            // constant such as sqrt(0.5) could differ in the last bit.
            EXPECT_EQ(sine[512], std::sin(512 * (6.283185307179586 / 4096)));
            // Split tables of order 12: the entries of bin N/4 are exact.
            AlignedDoubles fwd(2048 + 64), inv(2048 + 64);
            Ops::initSplitFwd(12, sine.data(), 12, fwd.data());
            Ops::initSplitInv(12, sine.data(), 12, inv.data());
            // A group of four doubles holds the first values of its two bins and then their second
            // values. Offsets 1 and 3 therefore belong to bin N/4, the last one; with N = 4096 the
            // group starts at 2044.
            const size_t last = 2 * (1024 - 2); // group of bins N/4 - 1 and N/4
            EXPECT_EQ(fwd[last + 1], 0.0);
            EXPECT_EQ(fwd[last + 3], 0.0);
            EXPECT_EQ(inv[last + 1], 0.0);
            EXPECT_EQ(inv[last + 3], -1.0);
            // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
            EXPECT_FALSE(std::signbit(inv[last + 1]));
        });
}

// Where two builds use the same form of split table, their split steps give the same bits: SSE4.1 and the
// 256-bit build with one-level tables below order 17, SSSE3 and the 256-bit build with two-level ones at 17.
template<class A, class B>
void expectSameSplitSteps(int order)
{
    const int nc = 1 << (order - 1);
    const int sineOrder = std::max(order, 10);
    std::vector<double> sine((size_t(1) << sineOrder) / 4 + 8);
    A::initSine(sineOrder, sine.data());
    // Both builds get the tables made by A, so a difference can come from the split steps alone.
    // This is valid just where the two use the same form of table, which the caller has to ensure.
    AlignedDoubles fwd(2 * nc + 64), inv(2 * nc + 64);
    A::initSplitFwd(order, sine.data(), sineOrder, fwd.data());
    A::initSplitInv(order, sine.data(), sineOrder, inv.data());
    const std::vector<double> x = randomSignal(2 * nc, 1500 + order);
    std::vector<double> a(x), b(x), c(2 * nc), d(2 * nc);
    A::splitPost(a.data(), nc, fwd.data());
    B::splitPost(b.data(), nc, fwd.data());
    // The comparison starts behind the first two doubles, so agreement is required from bin 1 on
    // and nothing is said about bin 0.
    EXPECT_EQ(0, std::memcmp(a.data() + 2, b.data() + 2, (2 * nc - 2) * sizeof(double))) << order;
    A::splitPre(x.data(), c.data(), nc, inv.data());
    B::splitPre(x.data(), d.data(), nc, inv.data());
    EXPECT_EQ(0, std::memcmp(c.data() + 2, d.data() + 2, (2 * nc - 2) * sizeof(double))) << order;
    // In place gives the same bits.
    std::vector<double> e(x);
    // Source and destination are the same here. The step has to read both values of a mirrored
    // pair before it writes either of them.
    B::splitPre(e.data(), e.data(), nc, inv.data());
    EXPECT_EQ(0, std::memcmp(e.data() + 2, d.data() + 2, (2 * nc - 2) * sizeof(double))) << order;
}

TEST(FftTables, SplitStepsAgreeBetweenBuildsWithTheSameTableForm)
{
    if (!processorHasAvx())
        GTEST_SKIP() << "needs AVX";
    for (const int order : {5, 8, 12, 16})
        expectSameSplitSteps<Sse41Ops, AvxOps>(order);
    // Order 17 stands apart because the AVX build changes to the two-level table form there, so
    // its partner has to be the SSSE3 build.
    expectSameSplitSteps<Ssse3Ops, AvxOps>(17);
}

TEST(FftTables, ComplexTwiddleTablesFillTheirPlans)
{
    // For M = 16 the SSE4.1 table holds 65528 complex values (the plan starts with radix 8); for M = 12 the
    // AVX table holds 4092 (radix 4 first): the values behind them stay untouched.
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("sse4.1"))
        GTEST_SKIP() << "needs SSE4.1";
    const int m16 = 16, m12 = 12;
    std::vector<double> sine((size_t(1) << 17) / 4 + 8);
    Sse41Ops::initSine(17, sine.data());
    // Twiddles are sines and cosines between -1 and 1, so 777 can't be a table value and marks
    // what was not written.
    std::vector<double> table(2 * (size_t(1) << m16) + 64, 777.0);
    Sse41Ops::initComplexTables(m16, sine.data(), 17, table.data());
    // Two neighbouring doubles fix the length: the last one of the table is written, the next is
    // not. Both lengths equal the block size less the first radix, 65536 - 8 here and 4096 - 4
    // below.
    EXPECT_NE(table[2 * 65528 - 1], 777.0);
    EXPECT_EQ(table[2 * 65528], 777.0);
    // Returns instead of skipping, because the SSE4.1 half has already been checked and should
    // count as a result.
    if (!processorHasAvx())
        return;
    std::vector<double> sine13((size_t(1) << 13) / 4 + 8);
    AvxOps::initSine(13, sine13.data());
    std::vector<double> table12(2 * (size_t(1) << m12) + 64, 777.0);
    AvxOps::initComplexTables(m12, sine13.data(), 13, table12.data());
    EXPECT_NE(table12[2 * 4092 - 1], 777.0);
    EXPECT_EQ(table12[2 * 4092], 777.0);
}

} // namespace
} // namespace zek::test

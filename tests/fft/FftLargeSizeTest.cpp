// Size figures of every build for every order up to 28, computed from the rules of each build's method
// (block transform or four-step levels) and checked against figures worked out by hand. Nothing is
// allocated for the large orders.
#include "FftLargeBuildOps.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

struct Figures
{
    int64_t spec, specBuf, work;
};

// The four-step parameters of one build, restated independently of the library.
struct BuildRule
{
    const char* name;
    int blockMaxOrder;      // highest real order of the block transform
    int directMaxOrder;     // highest real order of a direct real kernel
    int complexMaxOrder;    // highest real order of a complex kernel and split step
    int twoLevelSplitOrder; // lowest real order with two-level split tables
    int tiledFromM;         // lowest complex order with the tiled bit reversal
    int tileOrder;
    int rows[31];  // a(m)
    int group[31]; // b(m)
};

constexpr BuildRule kSse3 = {
    "sse3",
    15,
    5,
    6,
    18,
    19,
    6,
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 6, 6, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
    {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 8,
     10, 10, 10, 13, 13, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14}};
constexpr BuildRule kSsse3 = {
    "ssse3",
    17,
    5,
    6,
    17,
    18,
    5,
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 6, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
    {0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0,
     0, 10, 10, 10, 11, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13}};
constexpr BuildRule kSse41 = {
    "sse41",
    17,
    5,
    6,
    19,
    18,
    5,
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
    {0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0,
     0, 10, 10, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13}};
constexpr BuildRule kAvx = {
    "avx",
    18,
    4,
    7,
    17,
    18,
    5,
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 13, 13, 13, 13, 13, 13, 13, 13, 13}};

int64_t a64(int64_t x)
{
    return (x + 63) / 64 * 64;
}

void level(const BuildRule& b, int m, int64_t& tables, int64_t& work)
{
    const int r = m - b.rows[m];
    if (r <= b.blockMaxOrder - 1)
    {
        tables = a64(16 * (int64_t(1) << r) + 16);
        work = a64(16 * (int64_t(1) << r));
    }
    else
        level(b, r, tables, work);
    tables += 8 * (int64_t(1) << m);
    work = std::max(work, 16 * (int64_t(1) << b.group[m]));
}

Figures expected(const BuildRule& b, int order)
{
    if (order <= b.directMaxOrder)
        return {200, 0, 0};
    const int m = order - 1;
    const int64_t N = int64_t(1) << order, M = N / 2;
    int64_t tables = 0, work = 0;
    if (order > b.blockMaxOrder)
    {
        level(b, m, tables, work);
        if (m >= b.tiledFromM)
        {
            const int s = b.tileOrder;
            tables += 4 * (int64_t(1) << (m - 2 * s)) + a64((int64_t(1) << (2 * s)) + 4);
            work = std::max(work, 32 * (int64_t(1) << (2 * s)));
        }
        else
            tables += a64(M + 4);
    }
    else if (order > b.complexMaxOrder)
    {
        tables = a64(16 * M + 16) + a64(M + 4);
        work = a64(16 * M);
    }
    const int64_t split = order < b.twoLevelSplitOrder ? a64(4 * N) : a64((int64_t(1) << (order - 7)) + 8192);
    return {tables + 2 * split + 256, order > 10 ? a64(2 * N + 8) + 64 : 0, work > 0 ? work + 64 : 0};
}

template<class Ops>
Figures reported(int order)
{
    int32_t spec = -1, buf = -1, work = -1;
    EXPECT_EQ(Ops::getSize(order, kFftNoScale, 1, &spec, &buf, &work), kFftOk) << "order " << order;
    return {spec, buf, work};
}

template<class Ops>
void checkAllOrders(const BuildRule& rule)
{
    for (int order = 0; order <= 28; ++order)
    {
        SCOPED_TRACE(::testing::Message() << rule.name << " order " << order);
        const Figures want = expected(rule, order), got = reported<Ops>(order);
        EXPECT_EQ(got.spec, want.spec);
        EXPECT_EQ(got.specBuf, want.specBuf);
        EXPECT_EQ(got.work, want.work);
        // Every flag reports the same sizes.
        for (const int flag : {kFftScaleForward, kFftScaleInverse, kFftScaleSqrtBoth})
        {
            SCOPED_TRACE(testing::Message() << "flag " << flag);
            int32_t s = 0, b = 0, w = 0;
            ASSERT_EQ(Ops::getSize(order, flag, 7, &s, &b, &w), kFftOk);
            EXPECT_EQ(s, got.spec);
            EXPECT_EQ(w, got.work);
        }
    }
}

TEST(FftLargeSize, EveryBuildReportsTheFiguresOfItsMethodUpToOrder28)
{
    // Sizes are pure arithmetic: every build answers on any processor.
    checkAllOrders<Sse3Ops>(kSse3);
    checkAllOrders<Ssse3Ops>(kSsse3);
    checkAllOrders<Sse41Ops>(kSse41);
    checkAllOrders<AvxOps>(kAvx);
}

// Figures worked out by hand from the four-step tables: the table bytes of the four-step part are the set-up
// record's size less the split tables and the 256 bytes of slack.
TEST(FftLargeSize, HandWorkedFourStepFigures)
{
    struct Case
    {
        int build; // 0 sse3, 1 ssse3, 2 sse41, 3 avx
        int order;
        int64_t tableBytes, workBytes;
    };
    const Case cases[] = {
        {2, 18, 1212544, 32768},   // 64 rows of 2^11, plain bit-reverse table
        {2, 19, 2164864, 65536},   // tiled bit reversal from complex order 18
        {3, 19, 2361472, 262144},  // 16 rows of 2^14
        {2, 23, 33834112, 262144}, // complex orders 22 to 24 agree in both builds
        {3, 23, 33834112, 262144},  {2, 28, 1078494336, 131072}, // two levels: rows of 2^19 split again
        {3, 22, 18883712, 2097152}, // 16 rows of 2^17, the longest rows the AVX block takes
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "build " << c.build << " order " << c.order);
        Figures got{};
        switch (c.build)
        {
            case 0:
                got = reported<Sse3Ops>(c.order);
                break;
            case 1:
                got = reported<Ssse3Ops>(c.order);
                break;
            case 2:
                got = reported<Sse41Ops>(c.order);
                break;
            default:
                got = reported<AvxOps>(c.order);
                break;
        }
        const BuildRule& rule = c.build == 0 ? kSse3 : c.build == 1 ? kSsse3 : c.build == 2 ? kSse41 : kAvx;
        const int64_t N = int64_t(1) << c.order;
        const int64_t split = c.order < rule.twoLevelSplitOrder ? a64(4 * N) : a64((N >> 7) + 8192);
        EXPECT_EQ(got.spec - 2 * split - 256, c.tableBytes);
        EXPECT_EQ(got.work, c.workBytes + 64);
    }
    // Whole figures the block and four-step methods give at the edges of their ranges.
    EXPECT_EQ(reported<Sse41Ops>(17).spec, 2163072);
    EXPECT_EQ(reported<AvxOps>(17).spec, 1132928);
    EXPECT_EQ(reported<AvxOps>(17).work, 1048640);
    // The SSE3 build's work size drops from order 15 (one block of 2^14) to order 16 (four-step groups).
    EXPECT_LT(reported<Sse3Ops>(16).work, reported<Sse3Ops>(15).work);
}

// Every table the set-up writes lies inside the reported set-up record size, the work size is what the size
// query promised, and the per-level pointers are set for the levels the order has.
TEST(FftLargeSize, FourStepTablesFitTheReportedSpecSize)
{
    forEachLargeBuild(
        [](auto ops)
        {
            using Ops = decltype(ops);
            for (int order = Ops::kBlockMaxOrder + 1; order <= 24; ++order)
            {
                SCOPED_TRACE(::testing::Message() << Ops::kName << " order " << order);
                int32_t specSize = 0, bufSize = 0, workSize = 0;
                ASSERT_EQ(Ops::getSize(order, kFftNoScale, 1, &specSize, &bufSize, &workSize), kFftOk);
                std::vector<uint8_t> mem(specSize), buf(bufSize);
                FftSpecReal* spec = nullptr;
                ASSERT_EQ(Ops::init(&spec, order, kFftNoScale, 1, mem.data(), buf.data()), kFftOk);
                EXPECT_EQ(spec->workSize + 64, workSize);
                const int64_t N = int64_t(1) << order;
                const BuildRule& rule = Ops::kLevel == 1   ? kSse3
                                        : Ops::kLevel == 2 ? kSsse3
                                        : Ops::kLevel == 3 ? kSse41
                                                           : kAvx;
                const int64_t splitBytes = order < rule.twoLevelSplitOrder ? 4 * N : 8192 + N / 128;
                const uint8_t* end = reinterpret_cast<const uint8_t*>(spec->splitInv) + splitBytes;
                EXPECT_LE(end, mem.data() + mem.size());
                EXPECT_NE(spec->levelTwiddles[0], nullptr);
                const int m = order - 1, r = m - rule.rows[m];
                EXPECT_EQ(spec->levelTwiddles[1] != nullptr, r > rule.blockMaxOrder - 1);
                EXPECT_EQ(spec->levelTwiddles[2], nullptr);
            }
        });
}

TEST(FftLargeSize, OrdersAbove28AreRefusedInEveryBuild)
{
    int32_t s = 0, b = 0, w = 0;
    EXPECT_EQ(Sse3Ops::getSize(29, kFftNoScale, 1, &s, &b, &w), kFftErrOrder);
    EXPECT_EQ(AvxOps::getSize(29, kFftNoScale, 1, &s, &b, &w), kFftErrOrder);
    FftSpecReal* spec = nullptr;
    uint8_t mem[256];
    EXPECT_EQ(Ssse3Ops::init(&spec, 29, kFftNoScale, 1, mem, mem), kFftErrOrder);
    EXPECT_EQ(spec, nullptr);
}

} // namespace
} // namespace zek::test

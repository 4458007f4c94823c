// The four-step path of every build: bit-reversal permutations and the short orders of the driver (the long
// sweep is FftLargeOrderSweep.cpp, in the Release run).
#include "FftLargeChecks.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

namespace zek::test
{
namespace
{

int64_t reverse(int64_t v, int bits)
{
    int64_t r = 0;
    for (int b = 0; b < bits; ++b)
        r |= ((v >> b) & 1) << (bits - 1 - b);
    return r;
}

// Points whose real part is their index and whose imaginary part its negation.
std::vector<double> indexPoints(size_t n)
{
    std::vector<double> z(2 * n);
    for (size_t i = 0; i < n; ++i)
    {
        z[2 * i] = static_cast<double>(i);
        z[2 * i + 1] = -static_cast<double>(i);
    }
    return z;
}

// True when dst[rev(i)] = src[i] for points of the index pattern.
bool bitReversed(const std::vector<double>& z, int m)
{
    for (int64_t i = 0; i < (int64_t(1) << m); ++i)
    {
        const int64_t r = reverse(i, m);
        if (z[2 * r] != static_cast<double>(i) || z[2 * r + 1] != -static_cast<double>(i))
            return false;
    }
    return true;
}

std::vector<int32_t> bitRevTable(int m)
{
    std::vector<int32_t> table((size_t(1) << (m - 2)) + 32);
    Sse3Ops::initBitRev(m, table.data());
    return table;
}

TEST(FftBitReverse, WholeArrayPermutationsInPlaceAndCopyingAtEverySize)
{
    forEachLargeBuild(
        [](auto ops)
        {
            using Ops = decltype(ops);
            // Orders 3 and 4 are the set-up record'sial cases; 16 and 17 walk the copy from the source and
            // from the destination.
            for (const int m : {3, 4, 5, 10, 16, 17})
            {
                SCOPED_TRACE(::testing::Message() << Ops::kName << " m " << m);
                const size_t n = size_t(1) << m;
                const std::vector<int32_t> table = bitRevTable(m);
                std::vector<double> swapped = indexPoints(n), copied(2 * n + 2, 7.0);
                Ops::bitRevSwap(swapped.data(), n, table.data());
                EXPECT_TRUE(bitReversed(swapped, m));
                const std::vector<double> src = indexPoints(n);
                Ops::bitRevCopy(src.data(), copied.data(), n, table.data());
                EXPECT_TRUE(bitReversed(copied, m));
                EXPECT_EQ(copied[2 * n], 7.0) << "wrote past the destination";
                Ops::bitRevSwap(swapped.data(), n, table.data());
                EXPECT_EQ(swapped, src) << "twice is the identity";
            }
            // Only 8-byte aligned arrays give the same result.
            const int m = 6;
            const std::vector<int32_t> table = bitRevTable(m);
            std::vector<double> buf(2 * 64 + 1);
            const std::vector<double> src = indexPoints(64);
            std::copy(src.begin(), src.end(), buf.begin() + 1);
            Ops::bitRevSwap(buf.data() + 1, 64, table.data());
            EXPECT_TRUE(bitReversed(std::vector<double>(buf.begin() + 1, buf.end()), m));
        });
}

TEST(FftBitReverse, TilePairListReversesTheTileIndex)
{
    forEachLargeBuild(
        [](auto ops)
        {
            using Ops = decltype(ops);
            for (const int bits : {2, 4, 10, 12})
            {
                SCOPED_TRACE(::testing::Message() << Ops::kName << " tile bits " << bits);
                const size_t n = size_t(1) << bits;
                std::vector<int32_t> pairs(n / 4 + 32, -1);
                Ops::initSwapList(bits, pairs.data());
                EXPECT_EQ(pairs[n / 4], 0);
                std::vector<double> tile = indexPoints(n);
                Ops::pairSwap(tile.data(), static_cast<int64_t>(n), pairs.data());
                EXPECT_TRUE(bitReversed(tile, bits));
                Ops::pairSwap(tile.data(), static_cast<int64_t>(n), pairs.data());
                EXPECT_EQ(tile, indexPoints(n));
            }
        });
}

// Real orders whose complex transform runs the four-step driver in some build, short enough for the
// sanitizer run: the SSE3 build from order 16, the tiled bit reversal of the other builds at order 19.
TEST(FftLargeOrder, ShortOrdersOfEveryBuild)
{
    forEachLargeBuild(
        [](auto ops)
        {
            for (int order = 16; order <= 19; ++order)
                checkLargeOrder<decltype(ops)>(order);
        });
}

// Transforms with one set-up record on several threads give the same bits (the driver keeps no state).
TEST(FftLargeOrder, SharedSpecAcrossThreads)
{
    forEachLargeBuild(
        [](auto ops)
        {
            using Ops = decltype(ops);
            const int order = Ops::kBlockMaxOrder + 1;
            const size_t N = size_t(1) << order;
            BuildSpec<Ops> spec(order, kFftNoScale);
            ASSERT_EQ(spec.status(), kFftOk);
            const std::vector<double> x = randomSignal(N, 77);
            std::vector<double> first(N), second(N);
            std::thread t([&] { Ops::forward(x.data(), first.data(), spec.spec(), nullptr); });
            Ops::forward(x.data(), second.data(), spec.spec(), nullptr);
            t.join();
            EXPECT_EQ(first, second) << Ops::kName;
        });
}

} // namespace
} // namespace zek::test

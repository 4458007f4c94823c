// The zero fill and the cache-aware copy of every build: byte-exact against memset and memcpy in guarded
// buffers over sizes and offsets, on the ordinary and the non-temporal paths, and the builds' decisions
// between them under injected cache descriptions.
#include "FftLargeBuildOps.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zek::test
{
namespace
{

// Injects a cache description for the lifetime of the object.
class ScopedCache
{
public:
    explicit ScopedCache(const FftCacheInfo& info) : info_(info) { fftSetCacheInfo(&info_); }
    ~ScopedCache() { fftSetCacheInfo(nullptr); }

private:
    FftCacheInfo info_;
};

FftCacheInfo intelLeaf2(int64_t leaf2Bytes, int32_t cores = 1)
{
    FftCacheInfo info;
    info.genuineIntel = true;
    info.maxLeaf = 4;
    info.leaf2Bytes = leaf2Bytes;
    info.leaf2AllBytes = leaf2Bytes;
    info.leaf4Bytes = leaf2Bytes;
    info.coresPerPackage = cores;
    return info;
}

constexpr size_t kGuard = 64;
constexpr uint8_t kPattern = 0xA5;

// Fills a guarded region, runs op on [offset, offset + n) and compares all bytes with what memset or
// memcpy give.
template<class Op>
::testing::AssertionResult sameAsReference(size_t n, size_t dstOffset, size_t srcOffset, bool copy, Op op)
{
    if (n == 0 || n > (size_t(1) << 28))
        return ::testing::AssertionFailure() << "size " << n << " outside the sweep";
    static std::vector<uint8_t> got, want, src;
    const size_t total = n + 2 * kGuard + 64;
    got.assign(total, kPattern);
    want.assign(total, kPattern);
    src.resize(total);
    for (size_t i = 0; i < total; ++i)
        src[i] = static_cast<uint8_t>(i * 131 + 7);
    auto base = [](std::vector<uint8_t>& v)
    { return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(v.data()) + 63) & ~uintptr_t(63)); };
    uint8_t* d = base(got) + kGuard / 2 + dstOffset;
    uint8_t* w = base(want) + kGuard / 2 + dstOffset;
    const uint8_t* s = base(src) + kGuard / 2 + srcOffset;
    if (copy)
        std::memcpy(w, s, n);
    else
        std::memset(w, 0, n);
    op(s, d, static_cast<int64_t>(n));
    // Both windows start at their buffer's first 64-byte boundary and cover the range and its guards.
    const uint8_t* g = base(got);
    const uint8_t* e = base(want);
    const size_t window = n + kGuard + 64;
    if (std::memcmp(g, e, window) == 0)
        return ::testing::AssertionSuccess();
    for (size_t i = 0; i < window; ++i)
        if (g[i] != e[i])
            return ::testing::AssertionFailure() << "n " << n << " dst offset " << dstOffset << " src offset "
                                                 << srcOffset << ": byte " << i << " differs";
    return ::testing::AssertionFailure();
}

TEST(FftMemory, SmallFillsAndCopiesAtEveryOffsetAreByteExact)
{
    forEachLargeBuild(
        [](auto ops)
        {
            using Ops = decltype(ops);
            SCOPED_TRACE(Ops::kName);
            for (size_t n = 1; n <= 300; ++n)
                for (size_t dst = 0; dst < 64; ++dst)
                {
                    ASSERT_TRUE(sameAsReference(n, dst, 0, false,
                                                [](const uint8_t*, uint8_t* d, int64_t c)
                                                { Ops::zeroU8(d, static_cast<int32_t>(c)); }));
                    for (size_t src = 0; src < 16; ++src)
                        ASSERT_TRUE(sameAsReference(n, dst, src, true,
                                                    [](const uint8_t* s, uint8_t* d, int64_t c)
                                                    { Ops::copy(s, d, c); }));
                }
        });
}

// Sizes around the thresholds of every build, on both paths: a 512 KiB cache sends everything above the
// thresholds to the non-temporal stores, a description without a cache keeps the ordinary stores.
TEST(FftMemory, LargeFillsAndCopiesAreByteExactOnBothPaths)
{
    const size_t thresholds[] = {16,     64,     256,     16384,   32768,
                                 262144, 524288, 1048576, 2097152, 2097152 + 262144};
    for (const FftCacheInfo& cache : {intelLeaf2(524288), FftCacheInfo{}})
    {
        ScopedCache scoped(cache);
        forEachLargeBuild(
            [&](auto ops)
            {
                using Ops = decltype(ops);
                SCOPED_TRACE(::testing::Message() << Ops::kName << " cache " << cache.leaf2Bytes);
                for (const size_t t : thresholds)
                    for (const size_t n : {t - 1, t, t + 1, t + 100})
                        for (const size_t offset : {size_t(0), size_t(3), size_t(8)})
                        {
                            SCOPED_TRACE(testing::Message() << "n " << n << " offset " << offset);
                            ASSERT_TRUE(sameAsReference(n, offset, 0, false,
                                                        [](const uint8_t*, uint8_t* d, int64_t c)
                                                        { Ops::zeroU8(d, static_cast<int32_t>(c)); }));
                            for (const size_t src : {size_t(0), size_t(4), size_t(9)})
                                ASSERT_TRUE(sameAsReference(n, offset, src, true,
                                                            [](const uint8_t* s, uint8_t* d, int64_t c)
                                                            { Ops::copy(s, d, c); }));
                        }
            });
    }
}

TEST(FftMemory, FillStreamsFromTheCacheSizeOfEachBuildsPolicy)
{
    // The SSE builds: above 512 KiB, from the leaf-2 descriptor size on; the largest descriptor wins.
    for (auto streams : {&Sse3Large::fillStreams, &Ssse3Large::fillStreams, &Sse41Large::fillStreams})
    {
        EXPECT_FALSE((*streams)(0x80000, intelLeaf2(524288)));
        EXPECT_TRUE((*streams)(0x80001, intelLeaf2(524288)));
        EXPECT_FALSE((*streams)(0x80001, intelLeaf2(16777216)));
        FftCacheInfo amd = intelLeaf2(524288);
        amd.genuineIntel = false;
        EXPECT_FALSE((*streams)(0x1000000, amd));
        EXPECT_FALSE((*streams)(0x1000000, FftCacheInfo{}));
    }
    // The AVX build: above 2 MiB and above the queried size (leaf 4 on processors that have it).
    FftCacheInfo leaf4 = intelLeaf2(0);
    leaf4.leaf4Bytes = 4194304;
    EXPECT_FALSE(AvxLarge::fillStreams(2097152, intelLeaf2(524288)));
    EXPECT_TRUE(AvxLarge::fillStreams(2097153, intelLeaf2(524288)));
    EXPECT_FALSE(AvxLarge::fillStreams(4194304, leaf4));
    EXPECT_TRUE(AvxLarge::fillStreams(4194305, leaf4));
    FftCacheInfo oldLeaf2 = leaf4;
    oldLeaf2.maxLeaf = 3;
    oldLeaf2.leaf2AllBytes = 3145728;
    EXPECT_TRUE(AvxLarge::fillStreams(3145729, oldLeaf2));
}

TEST(FftMemory, CopyStreamsFromHalfTheCacheShareOfEachBuildsPolicy)
{
    const int64_t n = 0x80000 + 100;
    // SSE3: from 512 KiB, against half the size per core.
    EXPECT_TRUE(Sse3Large::copyStreams(n, true, true, intelLeaf2(1048576, 1)));
    EXPECT_FALSE(Sse3Large::copyStreams(n, true, true, intelLeaf2(2097152, 1)));
    EXPECT_TRUE(Sse3Large::copyStreams(n, true, true, intelLeaf2(2097152, 2)));
    EXPECT_FALSE(Sse3Large::copyStreams(0x7FFFF, true, true, intelLeaf2(524288, 1)));
    // Equally misaligned source and destination keep the ordinary loop.
    EXPECT_FALSE(Sse3Large::copyStreams(n, false, true, intelLeaf2(1048576, 1)));
    EXPECT_TRUE(Sse3Large::copyStreams(n, false, false, intelLeaf2(1048576, 1)));
    // SSSE3 and SSE4.1: from 1 MiB, the size not divided by the cores.
    for (auto streams : {&Ssse3Large::copyStreams, &Sse41Large::copyStreams})
    {
        EXPECT_FALSE((*streams)(1048575, true, true, intelLeaf2(524288, 1)));
        EXPECT_TRUE((*streams)(1048576, true, true, intelLeaf2(2097152, 8)));
        EXPECT_FALSE((*streams)(1048576, true, true, intelLeaf2(4194304, 1)));
    }
    // AVX: never.
    EXPECT_FALSE(AvxLarge::copyStreams(int64_t(1) << 30, true, false, intelLeaf2(524288, 1)));
}

TEST(FftMemory, CacheProbeIsMadeOnceAndCanBeReplaced)
{
    const FftCacheInfo& first = fftCacheInfo();
    EXPECT_EQ(&fftCacheInfo(), &first);
    EXPECT_GE(first.coresPerPackage, 1);
    {
        ScopedCache scoped(intelLeaf2(12345));
        EXPECT_EQ(fftCacheInfo().leaf2Bytes, 12345);
    }
    EXPECT_EQ(&fftCacheInfo(), &first);
    int64_t bytes = -1;
    FftCacheInfo notIntel = intelLeaf2(524288);
    notIntel.genuineIntel = false;
    EXPECT_EQ(fftQueriedCacheBytes(notIntel, &bytes), kCpuUnsupported);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(fftQueriedCacheBytes(intelLeaf2(0), &bytes), kCpuNoCacheSize);
    EXPECT_EQ(fftDescriptorCacheBytes(notIntel), 0);
}

} // namespace
} // namespace zek::test

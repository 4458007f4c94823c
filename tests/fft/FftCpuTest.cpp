// The processor probe, the dispatch level and the aligned allocator.
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <cpuid.h>

namespace zek::test
{
namespace
{

TEST(FftCpu, LevelFromFeatures)
{
    struct Row
    {
        uint64_t features;
        int level;
        uint64_t mask;
        int status;
    };
    const uint64_t sse2 = kCpuMmx | kCpuSse | kCpuSse2;
    const Row rows[] = {
        {sse2, 0, 7, kCpuUnsupported},
        {sse2 | kCpuSse3, 1, 0xF, kFftOk},
        {sse2 | kCpuSse3 | kCpuSsse3 | kCpuMovbe, 2, 0x1F, kFftOk}, // MOVBE changes nothing
        {sse2 | kCpuSse3 | kCpuSsse3 | kCpuSse41 | kCpuSse42 | kCpuAvx, 3, 0xDF,
         kFftOk}, // AVX without OS support
        {sse2 | kCpuSse3 | kCpuSsse3 | kCpuSse41 | kCpuAvx | kCpuOsAvx | kCpuAvx2Fma, 4, 0x35F, kFftOk},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
        const CpuLevelChoice c = cpuLevelForFeatures(r.features);
        EXPECT_EQ(c.level, r.level);
        EXPECT_EQ(c.mask, r.mask);
        EXPECT_EQ(c.status, r.status);
    }
}

TEST(FftCpu, SelectByCode)
{
    const int32_t saved = fftDispatchLevel;
    const uint64_t savedMask = cpuGetFeatureMask();
    EXPECT_EQ(cpuSelectLevelByCode(36), kFftOk);
    EXPECT_EQ(fftDispatchLevel, 2);
    EXPECT_EQ(cpuGetFeatureMask(), 0x1Fu);
    EXPECT_EQ(cpuHasFeatures(kCpuSsse3), 1);
    EXPECT_EQ(cpuHasFeatures(kCpuSse41), 0);
    EXPECT_EQ(cpuSelectLevelByCode(72), kCpuCodeNotListed);
    EXPECT_EQ(fftDispatchLevel, 2);
    EXPECT_EQ(cpuSelectLevelByCode(5), kCpuUnsupported);
    EXPECT_EQ(fftDispatchLevel, 2);
    uint64_t f = 0;
    cpuGetFeatures(&f, nullptr);
    EXPECT_EQ(f, 0x1Fu); // the commit still ran
    EXPECT_EQ(cpuSelectLevelByCode(37), kFftOk);
    EXPECT_EQ(fftDispatchLevel, 3);
    EXPECT_EQ(cpuGetFeatures(nullptr, nullptr), kFftErrNullPointer);
    fftDispatchLevel = saved;
    cpuSetEnabledMask(savedMask);
}

// The automatic selection runs at load time, as the module's start-up runs it, before any test forces a level
// (forcing commits a feature mask that later probes return).
struct StartupChoice
{
    int32_t status;
    int32_t level;
};
const StartupChoice gStartup = []
{
    const int32_t status = cpuInitDispatchLevel();
    return StartupChoice{status, fftDispatchLevel};
}();

TEST(FftCpu, AutomaticLevelMatchesTheProcessor)
{
    const std::vector<LevelCode> levels = runnableLevels();
    EXPECT_TRUE(gStartup.status == kFftOk || gStartup.status == kCpuNotIntel);
    EXPECT_EQ(gStartup.level, levels.empty() ? 0 : levels.back().level);
    // Set by the emulator test: a processor without AVX must not get the AVX build.
    if (const char* maxLevel = std::getenv("ZEK_FFT_EXPECT_MAX_LEVEL"))
    {
        EXPECT_LE(gStartup.level, std::atoi(maxLevel));
    }
}

TEST(FftCpu, AutomaticSelectionReturnsToTheDetectedLevelAfterAForcedOne)
{
    const int32_t saved = fftDispatchLevel;
    const uint64_t savedMask = cpuGetFeatureMask();
    // Code 0 forces the lowest build and commits its mask as the feature word.
    ASSERT_EQ(cpuSelectLevelByCode(0), kFftOk);
    ASSERT_EQ(fftDispatchLevel, 1);
    EXPECT_EQ(cpuSelectLevelByCode(-1), gStartup.status);
    EXPECT_EQ(fftDispatchLevel, gStartup.level);
    ASSERT_EQ(cpuSelectLevelByCode(36), kFftOk);
    EXPECT_EQ(cpuInitDispatchLevel(), gStartup.status);
    EXPECT_EQ(fftDispatchLevel, gStartup.level);
    // The feature word is the processor's again.
    uint64_t f = 0;
    ASSERT_EQ(cpuGetFeatures(&f, nullptr), kFftOk);
    EXPECT_EQ(cpuLevelForFeatures(f).level, gStartup.level);
    fftDispatchLevel = saved;
    cpuSetEnabledMask(savedMask);
}

TEST(FftCpu, FeatureQueryRegisters)
{
    // By default the register block receives leaf 1; with "getinfoa" in the feature word, the leaf and
    // subleaf come from words 0 and 2 of the block itself.
    uint64_t f = 0;
    uint32_t regs[4] = {};
    ASSERT_EQ(cpuGetFeatures(&f, regs), kFftOk);
    uint32_t leaf1[4];
    cpuidQuery(leaf1, 1, 0);
    EXPECT_EQ(regs[0], leaf1[0]);
    std::memcpy(&f, "getinfoa", 8);
    uint32_t custom[4] = {0, 0, 0, 0};
    ASSERT_EQ(cpuGetFeatures(&f, custom), kFftOk);
    uint32_t leaf0[4];
    cpuidQuery(leaf0, 0, 0);
    EXPECT_EQ(custom[1], leaf0[1]); // the first four bytes of the vendor string
    EXPECT_EQ(custom[0], cpuMaxLeaf());
}

// Whether AVX may run, asked of the processor directly: AVX and OSXSAVE in leaf 1, and the system saving
// the SSE and AVX registers (XCR0 bits 1 and 2).
int32_t osAvxOfTheProcessor()
{
    uint32_t a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(1, 0, a, b, c, d);
    if (!(c & (1u << 27)) || !(c & (1u << 28)))
        return 0;
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 6u) == 6u ? 1 : 0;
}

TEST(FftCpu, ProcessorQueries)
{
    const int32_t saved = fftDispatchLevel;
    const uint64_t savedMask = cpuGetFeatureMask();
    (void)cpuInitDispatchLevel(); // the feature word is the processor's again
    const struct
    {
        const char* name;
        int32_t (*query)();
        int32_t expected;
    } cases[] = {
        {"cpuHasCpuid", &cpuHasCpuid, 1},
        {"cpuHasOsAvx", &cpuHasOsAvx, osAvxOfTheProcessor()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.query(), c.expected) << c.name;
    // The system's AVX answer is the feature word's bit, not a new probe: a forced level commits a mask
    // without it.
    ASSERT_EQ(cpuSelectLevelByCode(37), kFftOk);
    EXPECT_EQ(cpuHasOsAvx(), 0);
    (void)cpuInitDispatchLevel();
    EXPECT_EQ(cpuHasOsAvx(), osAvxOfTheProcessor());
    fftDispatchLevel = saved;
    cpuSetEnabledMask(savedMask);
}

TEST(FftCpu, CacheSizeIsProbedOnce)
{
    int32_t a = -1, b = -2;
    const int32_t s1 = cpuGetCacheSize(&a);
    const int32_t s2 = cpuGetCacheSize(&b);
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(s1 == kFftOk || s1 == kCpuUnsupported || s1 == kCpuNoCacheSize);
    EXPECT_EQ(cpuGetCacheSize(nullptr), kFftErrNullPointer);
}

TEST(FftCpu, LeafTwoDescriptors)
{
    // Count byte 1; 0x43 (512 KiB) and 0x4D (16 MiB): the largest wins; a register with bit 31 is ignored.
    const uint32_t both[4] = {0x00004301, 0x0000004D, 0, 0};
    EXPECT_EQ(cpuCacheSizeFromLeaf2(both, 55), 16777216);
    const uint32_t ignored[4] = {0x00004301, 0x8000004D, 0, 0};
    EXPECT_EQ(cpuCacheSizeFromLeaf2(ignored, 55), 524288);
    const uint32_t badCount[4] = {0x00004302, 0, 0, 0};
    EXPECT_EQ(cpuCacheSizeFromLeaf2(badCount, 55), 0);
    const uint32_t small[4] = {0x00004101, 0, 0, 0}; // 128 KiB: only in the full table
    EXPECT_EQ(cpuCacheSizeFromLeaf2(small, 55), 131072);
    EXPECT_EQ(cpuCacheSizeFromLeaf2(small, 43), 0);
    // Leaf 4: 16 ways, 1 partition, 64-byte lines, 1024 sets = 1 MiB.
    EXPECT_EQ(cpuCacheSizeFromLeaf4Entry(0x43, (15u << 22) | 63u, 1023), 1048576);
}

int gAllocations = 0;
void* countingAllocate(size_t bytes)
{
    ++gAllocations;
    return std::malloc(bytes);
}

TEST(FftCpu, AlignedAllocation)
{
    const FftAllocHooks saved = fftAllocHooks;
    fftAllocHooks.allocate = countingAllocate;
    gAllocations = 0;
    EXPECT_EQ(fftMallocAligned64(0), nullptr);
    EXPECT_EQ(fftMallocAligned64(-5), nullptr);
    EXPECT_EQ(gAllocations, 0);
    for (const int size : {1, 63, 64, 1000})
    {
        SCOPED_TRACE(testing::Message() << "size " << size);
        void* p = fftMallocAligned64(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        void* raw = static_cast<void**>(p)[-1];
        EXPECT_GE(static_cast<char*>(p) - static_cast<char*>(raw), 8);
        std::memset(p, 0xab, size);
        fftFreeAligned64(p);
    }
    fftFreeAligned64(nullptr);
    fftAllocHooks = saved;
}

} // namespace
} // namespace zek::test

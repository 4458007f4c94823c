// Processor probe and the dispatch level of the FFT library.
#pragma once

#include <cstdint>

namespace zek
{

// Index 0..4 into every dispatch table: 0 and 1 SSE3 build, 2 SSSE3, 3 SSE4.1, 4 AVX. Written once at
// start-up, read by every public entry point.
extern int32_t fftDispatchLevel;

// Feature word bits.
enum : uint64_t
{
    kCpuMmx = 1u << 0,
    kCpuSse = 1u << 1,
    kCpuSse2 = 1u << 2,
    kCpuSse3 = 1u << 3,
    kCpuSsse3 = 1u << 4,
    kCpuMovbe = 1u << 5,
    kCpuSse41 = 1u << 6,
    kCpuSse42 = 1u << 7,
    kCpuAvx = 1u << 8,
    kCpuOsAvx = 1u << 9,
    kCpuAes = 1u << 10,
    kCpuPclmul = 1u << 11,
    kCpuFamilyBFeature = 1u << 12,
    kCpuRdrand = 1u << 13,
    kCpuF16c = 1u << 14,
    kCpuAvx2Fma = 1u << 15,
};

// Automatic selection of the dispatch level from the processor's own features (asked again, whatever level
// was forced before); run once at module start.
int32_t cpuInitDispatchLevel();
// Sets the level from a processor type code (-1 runs the automatic selection, back to the detected level).
int32_t cpuSelectLevelByCode(int32_t code);

// The selection rule as a pure function of a feature word: the level and enabled mask it gives and the
// status (0 or kCpuUnsupported) before the vendor test.
struct CpuLevelChoice
{
    int32_t level;
    uint64_t mask;
    int32_t status;
};
CpuLevelChoice cpuLevelForFeatures(uint64_t features);

int32_t cpuGetFeatures(uint64_t* features, uint32_t* regs);
int32_t cpuGetCacheSize(int32_t* size);
int32_t cpuSetEnabledMask(uint64_t mask);
uint64_t cpuGetFeatureMask();
int32_t cpuHasFeatures(uint64_t mask);
void cpuCommitFeatureMask();
// 1 always: every x86-64 processor has the identification instruction.
int32_t cpuHasCpuid();
uint32_t cpuMaxLeaf();
// 1 when the feature word (cpuGetFeatures) has kCpuOsAvx, else 0.
int32_t cpuHasOsAvx();
int32_t cpuIsGenuineIntel();
void cpuidQuery(uint32_t* regs, uint32_t leaf, uint32_t subleaf);

// Cache size from leaf-2 descriptor bytes (the register values of one leaf-2 query); 0 when none matches.
// rows limits the walk to the first rows of the table (55 in all; the fills and copies use the first 43).
int32_t cpuCacheSizeFromLeaf2(const uint32_t regs[4], int rows);
// Leaf-4 rule: the largest data or unified cache described by the subleaf answers; 0 when none.
int64_t cpuCacheSizeFromLeaf4Entry(uint32_t eax, uint32_t ebx, uint32_t ecx);

} // namespace zek

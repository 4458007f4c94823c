/*
 * Identifies the processor with CPUID and decides which instruction-set level the library runs at.
 * cpuInitDispatchLevel probes the features, picks the highest usable level and stores it with a
 * feature mask; cpuSelectLevelByCode sets both from a numeric code instead. The selections write
 * plain globals that the query functions read, so select a level before other threads use them.
 * The cache-size functions leave that state alone.
 */
#include "FftCpu.h"

#include "FftCacheProbe.h"
#include "FftTypes.h"

#include <cpuid.h>

namespace zek
{

// 0 while no level is selected, otherwise 1 for SSE3, 2 for SSSE3, 3 for SSE4.1 or 4 for AVX.
int32_t fftDispatchLevel = 0;

namespace
{

// The mask answers cpuHasFeatures, while gFeatureWord answers cpuGetFeatures; the two may differ,
// as the mask is cut to the chosen level.
uint64_t gEnabledMask = 7;
uint64_t gFeatureWord = 0;
bool gFeatureValid = false;

struct DescriptorRow
{
    uint8_t descriptor;
    int32_t bytes;
};

// Leaf-2 descriptors by falling size; the first 43 rows are the caches of at least 512 KiB.
constexpr DescriptorRow kDescriptors[] = {
    {0xec, 25165824}, {0xeb, 18874368}, {0x4d, 16777216}, {0xea, 12582912}, {0x4c, 12582912}, {0xe4, 8388608},
    {0xde, 8388608},  {0x4b, 8388608},  {0x47, 8388608},  {0x4e, 6291456},  {0x4a, 6291456},  {0xe3, 4194304},
    {0xdd, 4194304},  {0xd8, 4194304},  {0x49, 4194304},  {0x29, 4194304},  {0x46, 4194304},  {0x48, 3145728},
    {0xe2, 2097152},  {0xdc, 2097152},  {0xd7, 2097152},  {0xd2, 2097152},  {0x25, 2097152},  {0x7d, 2097152},
    {0x85, 2097152},  {0x45, 2097152},  {0xd6, 1048576},  {0xd1, 1048576},  {0x23, 1048576},  {0x87, 1048576},
    {0x7c, 1048576},  {0x78, 1048576},  {0x84, 1048576},  {0x44, 1048576},  {0xd0, 524288},   {0x22, 524288},
    {0x7b, 524288},   {0x80, 524288},   {0x86, 524288},   {0x3e, 524288},   {0x7f, 524288},   {0x83, 524288},
    {0x43, 524288},   {0x3d, 393216},   {0x21, 262144},   {0x7a, 262144},   {0x82, 262144},   {0x3c, 262144},
    {0x3f, 262144},   {0x42, 262144},   {0x3a, 196608},   {0x79, 131072},   {0x39, 131072},   {0x3b, 131072},
    {0x41, 131072},
};
// cpuCacheSizeFromLeaf2 and fftProbeCacheInfo write the row count 55 out, so a table of another
// length must stop the build.
static_assert(sizeof(kDescriptors) / sizeof(kDescriptors[0]) == 55);

uint64_t probeFeatures()
{
    uint32_t r1[4];
    cpuidQuery(r1, 1, 0);
    const uint32_t eax = r1[0], ecx = r1[2], edx = r1[3];
    uint64_t f = 0;
    auto set = [&f](bool on, uint64_t bit) { f |= on ? bit : 0; };
    set(edx & (1u << 23), kCpuMmx);
    set(edx & (1u << 25), kCpuSse);
    set(edx & (1u << 26), kCpuSse2);
    set(ecx & (1u << 0), kCpuSse3);
    set(ecx & (1u << 9), kCpuSsse3);
    set(ecx & (1u << 22), kCpuMovbe);
    set(ecx & (1u << 19), kCpuSse41);
    set(ecx & (1u << 20), kCpuSse42);
    set(ecx & (1u << 28), kCpuAvx);
    // XGETBV raises an invalid-opcode fault unless the operating system has enabled it, which bit
    // 27 reports. Bits 1 and 2 of its result must both be set, for the SSE and the AVX register
    // state.
    if ((ecx & (1u << 27)) && (ecx & (1u << 28)))
    {
        uint32_t lo, hi;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        set((lo & 6u) == 6u, kCpuOsAvx);
    }
    set(ecx & (1u << 25), kCpuAes);
    set(ecx & (1u << 1), kCpuPclmul);
    if (((eax >> 8) & 0xf) == 0xb)
    {
        uint32_t rb[4];
        cpuidQuery(rb, 0x20000001u, 0);
        set(rb[3] & (1u << 1), kCpuFamilyBFeature);
    }
    set(ecx & (1u << 30), kCpuRdrand);
    set(ecx & (1u << 29), kCpuF16c);
    // Intel processors answer a basic leaf above their highest with another leaf's data, so the
    // limit is checked before leaf 7 is read.
    if ((ecx & (1u << 12)) && cpuMaxLeaf() >= 7)
    {
        uint32_t r7[4];
        cpuidQuery(r7, 7, 0);
        const uint32_t need = (1u << 5) | (1u << 3) | (1u << 8);
        set((r7[1] & need) == need, kCpuAvx2Fma);
    }
    return f;
}

} // namespace

void cpuidQuery(uint32_t* regs, uint32_t leaf, uint32_t subleaf)
{
    __cpuid_count(leaf, subleaf, regs[0], regs[1], regs[2], regs[3]);
}

int32_t cpuHasCpuid()
{
    return 1; // every x86-64 processor has the identification instruction
}

uint32_t cpuMaxLeaf()
{
    uint32_t r[4];
    cpuidQuery(r, 0, 0);
    return r[0];
}

int32_t cpuIsGenuineIntel()
{
    uint32_t r[4];
    cpuidQuery(r, 0, 0);
    // "GenuineIntel" is spelled across EBX, EDX, ECX.
    return r[1] == 0x756e6547u && r[3] == 0x49656e69u && r[2] == 0x6c65746eu;
}

// Probes only while no feature word is stored, and reports the stored word afterwards. The
// incoming value of features is read as well, so the caller must initialise it.
int32_t cpuGetFeatures(uint64_t* features, uint32_t* regs)
{
    if (features == nullptr)
        return kFftErrNullPointer;
    const bool customQuery = *features == 0x616f666e69746567ull; // the bytes "getinfoa"
    if (!gFeatureValid)
    {
        gFeatureWord = probeFeatures();
        gFeatureValid = true;
    }
    if (regs != nullptr)
    {
        // In a custom query regs is input too: regs[0] gives the leaf and regs[2] the subleaf
        // before all four are overwritten.
        if (customQuery)
            cpuidQuery(regs, regs[0], regs[2]);
        else
            cpuidQuery(regs, 1, 0);
    }
    *features = gFeatureWord;
    return kFftOk;
}

int32_t cpuHasOsAvx()
{
    uint64_t f = 0;
    (void)cpuGetFeatures(&f, nullptr);
    return (f & kCpuOsAvx) ? 1 : 0;
}

int32_t cpuSetEnabledMask(uint64_t mask)
{
    gEnabledMask = mask;
    return kFftOk;
}

uint64_t cpuGetFeatureMask()
{
    return gEnabledMask;
}

int32_t cpuHasFeatures(uint64_t mask)
{
    return (gEnabledMask & mask) == mask ? 1 : 0;
}

void cpuCommitFeatureMask()
{
    gFeatureWord = gEnabledMask;
    gFeatureValid = true;
}

// Tests from the highest level down. AVX without the operating system's support falls through,
// giving level 3 if the SSE4.1 bit is set.
CpuLevelChoice cpuLevelForFeatures(uint64_t f)
{
    if ((f & kCpuAvx) && (f & kCpuOsAvx))
        return {4, f & 0x6FDF, kFftOk};
    if (f & kCpuSse41)
        return {3, f & 0xCDF, kFftOk};
    if (f & kCpuSsse3)
        return {2, f & 0x1F, kFftOk};
    if (f & kCpuSse3)
        return {1, f & 0xF, kFftOk};
    return {0, f & 7, kCpuUnsupported};
}

int32_t cpuInitDispatchLevel()
{
    // The processor is asked again: a level forced by code committed its lower mask as the feature word,
    // and the automatic selection must return to what the processor has.
    gFeatureWord = probeFeatures();
    gFeatureValid = true;
    const CpuLevelChoice choice = cpuLevelForFeatures(gFeatureWord);
    fftDispatchLevel = choice.level;
    gEnabledMask = choice.mask;
    // A processor of another vendor still gets its level and mask; only the returned status tells
    // the difference.
    return cpuIsGenuineIntel() ? choice.status : kCpuNotIntel;
}

int32_t cpuSelectLevelByCode(int32_t code)
{
    struct CodeRow
    {
        int32_t level;
        uint64_t mask;
    };
    auto apply = [](CodeRow row)
    {
        fftDispatchLevel = row.level;
        gEnabledMask = row.mask;
        cpuCommitFeatureMask();
        return kFftOk;
    };
    switch (code)
    {
        case 0:
        case 32:
        case 66:
            return apply({1, 0xF});
        case 33:
        case 34:
        case 36:
        case 67:
            return apply({2, 0x1F});
        case 35:
        case 68:
            return apply({3, 0x5F});
        case 37:
        case 69:
            return apply({3, 0xDF});
        case 38:
        case 71:
            return apply({3, 0xCDF});
        case 70:
        case 73:
        case 74:
            return apply({4, 0xFDF});
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 64:
        case 65:
        case 96:
            // The level and the mask stay as they were, but the current mask still becomes the
            // feature word.
            cpuCommitFeatureMask();
            return kCpuUnsupported;
        case -1:
            return cpuInitDispatchLevel();
        default:
            return kCpuCodeNotListed;
    }
}

int32_t cpuCacheSizeFromLeaf2(const uint32_t regs[4], int rows)
{
    if ((regs[0] & 0xff) != 1)
        return 0;
    uint8_t bytes[16];
    int count = 0;
    for (int r = 0; r < 4; ++r)
    {
        // A set top bit marks a register without valid descriptors. The low byte of EAX is the
        // count checked above, so at most 15 bytes are collected.
        if (regs[r] & 0x80000000u)
            continue;
        for (int b = (r == 0 ? 1 : 0); b < 4; ++b)
            bytes[count++] = static_cast<uint8_t>(regs[r] >> (8 * b));
    }
    // Rows run from large to small, so the first match is the largest: descriptors 0x41 and 0x43
    // give 524288. With 43 rows, 0x41 alone gives 0.
    for (int row = 0; row < rows && row < 55; ++row)
        for (int i = 0; i < count; ++i)
            if (bytes[i] == kDescriptors[row].descriptor)
                return kDescriptors[row].bytes;
    return 0;
}

int64_t cpuCacheSizeFromLeaf4Entry(uint32_t eax, uint32_t ebx, uint32_t ecx)
{
    (void)eax;
    const int64_t ways = (ebx >> 22) & 0x3ff;
    const int64_t partitions = (ebx >> 12) & 0x3ff;
    const int64_t line = ebx & 0xfff;
    return (ways + 1) * (partitions + 1) * (line + 1) * (static_cast<int64_t>(ecx) + 1);
}

int32_t cpuGetCacheSize(int32_t* size)
{
    if (size == nullptr)
        return kFftErrNullPointer;
    // The one cache probe of the process (FftCacheProbe.h): the processor is asked once.
    int64_t bytes = 0;
    // On failure bytes is 0, so size is still written, as 0, along with the status.
    const int32_t status = fftQueriedCacheBytes(fftCacheInfo(), &bytes);
    *size = bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
    return status;
}

} // namespace zek

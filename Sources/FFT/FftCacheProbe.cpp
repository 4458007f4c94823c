/*
 * Gathers what the processor reports about its caches into one description and turns it into
 * sizes. fftCacheInfo returns the injected description if one is set, otherwise a probe made once
 * and kept. fftDescriptorCacheBytes and fftQueriedCacheBytes then read a description by different
 * rules, without asking the processor again.
 */
#include "FftCacheProbe.h"

#include "FftCpu.h"
#include "FftTypes.h"

#include <atomic>

namespace zek
{

namespace
{

// Points at the caller's object without copying it, so an injected description must stay alive
// until it is replaced.
std::atomic<const FftCacheInfo*> gInjected{nullptr};

int64_t largestLeaf4Cache()
{
    int64_t largest = 0;
    for (uint32_t sub = 0; sub < 32; ++sub)
    {
        uint32_t r[4];
        cpuidQuery(r, 4, sub);
        const uint32_t type = r[0] & 0x1f;
        if (type == 0)
            break;
        if (type == 2) // instruction cache
            continue;
        const int64_t bytes = cpuCacheSizeFromLeaf4Entry(r[0], r[1], r[2]);
        largest = bytes > largest ? bytes : largest;
    }
    return largest;
}

} // namespace

FftCacheInfo fftProbeCacheInfo()
{
    FftCacheInfo info;
    info.genuineIntel = cpuIsGenuineIntel() != 0;
    info.maxLeaf = cpuMaxLeaf();
    if (info.maxLeaf >= 2)
    {
        uint32_t r[4];
        cpuidQuery(r, 2, 0);
        info.leaf2Bytes = cpuCacheSizeFromLeaf2(r, 43);
        info.leaf2AllBytes = cpuCacheSizeFromLeaf2(r, 55);
    }
    if (info.maxLeaf >= 4)
    {
        uint32_t r[4];
        cpuidQuery(r, 4, 0);
        // The field holds the count less one, so 0 means 1 and 63 means 64.
        info.coresPerPackage = static_cast<int32_t>((r[0] >> 26) & 0x3f) + 1;
        info.leaf4Bytes = largestLeaf4Cache();
    }
    return info;
}

const FftCacheInfo& fftCacheInfo()
{
    if (const FftCacheInfo* injected = gInjected.load(std::memory_order_acquire))
        return *injected;
    static const FftCacheInfo probed = fftProbeCacheInfo();
    return probed;
}

void fftSetCacheInfo(const FftCacheInfo* info)
{
    gInjected.store(info, std::memory_order_release);
}

int64_t fftDescriptorCacheBytes(const FftCacheInfo& info)
{
    return info.genuineIntel ? info.leaf2Bytes : 0;
}

int32_t fftQueriedCacheBytes(const FftCacheInfo& info, int64_t* bytes)
{
    *bytes = 0;
    if (info.maxLeaf < 2 || !info.genuineIntel)
        return kCpuUnsupported;
    // When leaf 4 exists but lists no cache, the leaf-2 size is not tried; the result is
    // kCpuNoCacheSize.
    const int64_t size = info.maxLeaf >= 4 ? info.leaf4Bytes : info.leaf2AllBytes;
    if (size <= 0)
        return kCpuNoCacheSize;
    *bytes = size;
    return kFftOk;
}

} // namespace zek

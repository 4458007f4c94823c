// The processor's cache description, probed once and read by every build's zero fill and copy to decide
// whether large ranges bypass the cache. Only speed depends on it, never a result. Tests may inject a
// description to exercise the thresholds of any processor.
#pragma once

#include <cstdint>

namespace zek
{

struct FftCacheInfo
{
    bool genuineIntel = false; // vendor string "GenuineIntel"
    uint32_t maxLeaf = 0;      // highest basic identification leaf
    int64_t leaf4Bytes = 0;    // largest data or unified cache that leaf 4 describes; 0 when none
    int64_t leaf2Bytes = 0;    // largest cache of at least 512 KiB named by a leaf-2 descriptor; 0 when none
    int64_t leaf2AllBytes = 0; // largest cache named by any listed leaf-2 descriptor; 0 when none
    int32_t coresPerPackage = 1;
};

// The description in force: the injected one, else the processor's, probed on first use.
const FftCacheInfo& fftCacheInfo();
// Replaces the description until called again; null returns to the processor's. Not for concurrent use
// with running transforms (tests only).
void fftSetCacheInfo(const FftCacheInfo* info);
// Runs the identification queries (no caching).
FftCacheInfo fftProbeCacheInfo();

// Size for the fills and copies of the SSE builds: the leaf-2 descriptor size on a GenuineIntel processor
// whose leaf-2 count byte is 1; 0 when none.
int64_t fftDescriptorCacheBytes(const FftCacheInfo& info);
// The cache-size query's rule (leaf 4 when present, else the leaf-2 descriptors; GenuineIntel only):
// status 0, kCpuUnsupported or kCpuNoCacheSize, and the size (0 unless the status is 0).
int32_t fftQueriedCacheBytes(const FftCacheInfo& info, int64_t* bytes);

} // namespace zek

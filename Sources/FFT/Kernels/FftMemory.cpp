// The cache-aware copy of byte ranges, and each build's policies for the copy and the zero fill (the fills
// are in FftVector.cpp). Ranges that are large compared with the processor's cache are written with
// non-temporal stores, so that a transform's other arrays stay cached; the policies decide from the cache
// description probed once (FftCacheProbe.h). The bytes written never depend on the path.
#include "FftLarge.h"

#include <emmintrin.h>

namespace zek::ZEK_FFT_NS
{

namespace
{

constexpr int64_t kStreamStretch = 262144; // source bytes touched ahead of each streamed stretch

inline bool aligned16(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

// Fewer than 64 bytes: pieces of 32, 16, 8 and 4 bytes as the count's bits ask, then single bytes.
inline void copySmall(const uint8_t* s, uint8_t* d, int64_t n)
{
    int64_t o = 0;
    for (int64_t piece = 32; piece >= 4; piece /= 2)
        if (n & piece)
        {
            __builtin_memcpy(d + o, s + o, static_cast<size_t>(piece));
            o += piece;
        }
    for (; o < n; ++o)
        d[o] = s[o];
}

// Reads one byte of every stride bytes of [p, p + n) so that the following loads hit the cache.
inline void touch(const uint8_t* p, int64_t n)
{
    uint8_t sink = 0;
    for (int64_t o = 0; o < n; o += lcfg::kCopyTouchStride)
        sink ^= *reinterpret_cast<const volatile uint8_t*>(p + o);
    __asm__ volatile("" : : "r"(sink));
}

// Non-temporal 16-byte copies of n bytes (a multiple of 16) to an aligned destination.
inline void streamCopy(const uint8_t* s, uint8_t* d, int64_t n)
{
    for (int64_t o = 0; o < n; o += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + o),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + o)));
}

// Ordinary copy of n bytes to an aligned destination: 64 bytes per step, then 16-byte pieces and the tail.
void regularCopy(const uint8_t* s, uint8_t* d, int64_t n)
{
    const bool srcAligned = aligned16(s);
    int64_t o = 0;
    for (; n - o >= 64; o += 64)
        for (int k = 0; k < 64; k += 16)
        {
            const __m128i v = srcAligned ? _mm_load_si128(reinterpret_cast<const __m128i*>(s + o + k))
                                         : _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + o + k));
            _mm_store_si128(reinterpret_cast<__m128i*>(d + o + k), v);
        }
    for (; n - o >= 16; o += 16)
        _mm_store_si128(reinterpret_cast<__m128i*>(d + o),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + o)));
    copySmall(s + o, d + o, n - o);
}

void nonTemporalCopy(const uint8_t* s, uint8_t* d, int64_t n)
{
    int64_t o = 0;
    for (; n - o >= kStreamStretch; o += kStreamStretch)
    {
        touch(s + o, kStreamStretch);
        streamCopy(s + o, d + o, kStreamStretch);
    }
    const int64_t rest = (n - o) & ~int64_t(15);
    touch(s + o, rest);
    streamCopy(s + o, d + o, rest);
    o += rest;
    _mm_sfence();
    copySmall(s + o, d + o, n - o);
}

} // namespace

bool vecZeroFillStreams(int64_t bytes, const FftCacheInfo& cache)
{
    if (bytes <= lcfg::kFillStreamMinBytes)
        return false;
    if constexpr (lcfg::kFillUsesCacheQuery)
    {
        int64_t size = 0;
        return fftQueriedCacheBytes(cache, &size) == kFftOk && bytes > size;
    }
    const int64_t size = fftDescriptorCacheBytes(cache);
    return size > 0 && bytes >= size;
}

bool vecCopyStreams(int64_t bytes, bool dstAlignedAtStart, bool srcAlignedAfterHead,
                    const FftCacheInfo& cache)
{
    if (lcfg::kCopyStreamMinBytes == 0 || bytes < lcfg::kCopyStreamMinBytes)
        return false;
    // Source and destination equally misaligned: after the head both are aligned and the ordinary loop is
    // as fast.
    if (!dstAlignedAtStart && srcAlignedAfterHead)
        return false;
    int64_t size = fftDescriptorCacheBytes(cache);
    if (lcfg::kCopyPerCore && cache.coresPerPackage > 1)
        size /= cache.coresPerPackage;
    return size > 0 && bytes >= size / 2;
}

void vecCopyCacheAware(const uint8_t* src, uint8_t* dst, int64_t n)
{
    if (n < 64)
    {
        copySmall(src, dst, n);
        return;
    }
    const bool dstAlignedAtStart = aligned16(dst);
    if (!dstAlignedAtStart)
    {
        // The first 16 bytes unaligned; the bytes behind the next boundary are copied again, harmlessly.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
        const int64_t head = 16 - static_cast<int64_t>(reinterpret_cast<uintptr_t>(dst) & 15);
        src += head;
        dst += head;
        n -= head;
        if (n < 64)
        {
            copySmall(src, dst, n);
            return;
        }
    }
    if (vecCopyStreams(n, dstAlignedAtStart, aligned16(src), fftCacheInfo()))
        nonTemporalCopy(src, dst, n);
    else
        regularCopy(src, dst, n);
}

} // namespace zek::ZEK_FFT_NS

// Vector operations: spectrum products, scaling, zero fill and copy.
#include "FftCacheProbe.h"
#include "FftGeneric.h"
#include "FftLargeApi.h"

#include <immintrin.h>

namespace zek::ZEK_FFT_NS
{

namespace
{

// One complex product per pair; each product rounded before its one addition or subtraction.
inline void mulPairs(const double* a, const double* b, double* dst, int64_t pairs)
{
    for (int64_t k = 0; k < pairs; ++k)
    {
        const double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        dst[2 * k] = ar * br - ai * bi;
        dst[2 * k + 1] = ai * br + ar * bi;
    }
}

int32_t mulPermChecked(const double* a, const double* b, double* dst, int32_t len)
{
    if (a == nullptr || b == nullptr || dst == nullptr)
        return kFftErrNullPointer;
    if (len < 1)
        return kFftErrLength;
    const double a0 = a[0], b0 = b[0];
    dst[0] = a0 * b0;
    if (len % 2 == 0)
    {
        const double a1 = a[1], b1 = b[1];
        dst[1] = a1 * b1;
        mulPairs(a + 2, b + 2, dst + 2, (len - 2) / 2);
    }
    else
        mulPairs(a + 1, b + 1, dst + 1, (len - 1) / 2);
    return kFftOk;
}

} // namespace

int32_t vecMulPermInPlace(const double* src, double* srcDst, int32_t len)
{
    return mulPermChecked(src, srcDst, srcDst, len);
}

int32_t vecMulPerm(const double* a, const double* b, double* dst, int32_t len)
{
    if (dst == b)
        return vecMulPermInPlace(a, dst, len);
    if (dst == a)
        return vecMulPermInPlace(b, dst, len);
    return mulPermChecked(a, b, dst, len);
}

int32_t vecAddProductComplex(const double* a, const double* b, double* srcDst, int32_t len)
{
    if (a == nullptr || b == nullptr || srcDst == nullptr)
        return kFftErrNullPointer;
    if (len < 1)
        return kFftErrLength;
    for (int64_t k = 0; k < len; ++k)
    {
        const double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        const double dr = srcDst[2 * k], di = srcDst[2 * k + 1];
        if constexpr (cfg::kRoundProductFirst)
        {
            srcDst[2 * k] = dr + (ar * br - ai * bi);
            srcDst[2 * k + 1] = di + (ai * br + ar * bi);
        }
        else
        {
            srcDst[2 * k] = (dr + ar * br) - ai * bi;
            srcDst[2 * k + 1] = (di + ai * br) + ar * bi;
        }
    }
    return kFftOk;
}

namespace
{

// Stores of 1, 2, 4 and 8 zero bytes.
inline void zero1(uint8_t* p)
{
    *p = 0;
}
inline void zero2(uint8_t* p)
{
    const uint16_t z = 0;
    __builtin_memcpy(p, &z, 2);
}
inline void zero4(uint8_t* p)
{
    const uint32_t z = 0;
    __builtin_memcpy(p, &z, 4);
}
inline void zero8(uint8_t* p)
{
    const uint64_t z = 0;
    __builtin_memcpy(p, &z, 8);
}
inline void zero16(uint8_t* p)
{
    const V2 z{};
    __builtin_memcpy(p, &z, 16);
}

#if ZEK_FFT_LANES == 4
// Pieces of 8, 4, 2 and 1 bytes, each where its bit is set in n, front to back.
inline void zeroSmallPieces(uint8_t* p, int64_t n)
{
    if (n & 8)
        zero8(p), p += 8;
    if (n & 4)
        zero4(p), p += 4;
    if (n & 2)
        zero2(p), p += 2;
    if (n & 1)
        zero1(p);
}

inline void zero32(uint8_t* p)
{
    const V z{};
    __builtin_memcpy(p, &z, 32);
}

// Pieces of 128, 64, 32, 16, 8, 4, 2 and 1 bytes, each where its bit is set in n, front to back.
inline void zeroPieces(uint8_t* p, int64_t n)
{
    for (int64_t piece = 128; piece >= 32; piece /= 2)
        if (n & piece)
        {
            for (int64_t k = 0; k < piece; k += 32)
                zero32(p + k);
            p += piece;
        }
    if (n & 16)
        zero16(p), p += 16;
    zeroSmallPieces(p, n);
}

// The plain 256-bit fill: pieces below 256 bytes; else a 32-byte head up to alignment, then backwards in
// 64-byte steps from 32 KiB on, or forwards 256 bytes per step.
void zeroFillLoop(uint8_t* p, int64_t n)
{
    if (n < 256)
    {
        zeroPieces(p, n);
        return;
    }
    if (const int64_t mis = reinterpret_cast<uintptr_t>(p) & 31)
    {
        zero32(p);
        p += 32 - mis;
        n -= 32 - mis;
    }
    if (n >= 32768)
    {
        if (n % 64)
        {
            zero32(p + n - 32);
            zero32(p + n - 64);
            n -= n % 64;
        }
        for (int64_t k = n - 64; k >= 0; k -= 64)
            for (int j = 0; j < 64; j += 16)
                zero16(p + k + j);
        return;
    }
    for (; n >= 256; p += 256, n -= 256)
        for (int k = 0; k < 256; k += 32)
            zero32(p + k);
    zeroPieces(p, n);
}

// Above the largest cache, non-temporal stores keep the transform's other data cached.
void zeroFillCacheAware(uint8_t* p, int64_t n)
{
    if (!vecZeroFillStreams(n, fftCacheInfo()))
    {
        zeroFillLoop(p, n);
        return;
    }
    if (const int64_t head = (64 - (reinterpret_cast<uintptr_t>(p) & 63)) & 63)
    {
        zero32(p);
        zero32(p + 32);
        p += head;
        n -= head;
    }
    const __m256d z = _mm256_setzero_pd();
    for (; n >= 64; p += 64, n -= 64)
    {
        _mm256_stream_pd(reinterpret_cast<double*>(p), z);
        _mm256_stream_pd(reinterpret_cast<double*>(p + 32), z);
    }
    if (n & 32)
        _mm256_stream_pd(reinterpret_cast<double*>(p), z), p += 32;
    if (n & 16)
        _mm_stream_pd(reinterpret_cast<double*>(p), _mm_setzero_pd()), p += 16;
    zeroSmallPieces(p, n);
    _mm_sfence();
}

void zeroFill(uint8_t* p, int64_t n)
{
    if (n > 2097152)
        zeroFillCacheAware(p, n);
    else
        zeroFillLoop(p, n);
}
#else
// Fewer than 16 bytes with overlapping stores of 8, 4 or 1 bytes; nothing outside the range is written.
inline void zeroTail(uint8_t* p, int64_t n)
{
    if (n >= 8)
    {
        zero8(p + n - 8);
        if (n > 8)
            zero8(p);
    }
    else if (n >= 4)
    {
        zero4(p + n - 4);
        if (n > 4)
            zero4(p);
    }
    else if (n > 0)
    {
        zero1(p);
        if (n >= 2)
            zero1(p + 1);
        if (n == 3)
            zero1(p + 2);
    }
}

// The 128-bit fill: a head of 1, 2, 4 and 8 bytes up to 16-byte alignment, 64 bytes per step, and
// non-temporal stores for ranges above 512 KiB that are at least the largest cache.
void zeroFill(uint8_t* p, int64_t n)
{
    if (n < 16)
    {
        zeroTail(p, n);
        return;
    }
    if (const int64_t g = (16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15)
    {
        if (g & 1)
            zero1(p), p += 1;
        if (g & 2)
            zero2(p), p += 2;
        if (g & 4)
            zero4(p), p += 4;
        if (g & 8)
            zero8(p), p += 8;
        n -= g;
        if (n == 0)
            return;
    }
    // The cache description is probed once for the process (FftCacheProbe.h), not on every fill.
    if (vecZeroFillStreams(n, fftCacheInfo()))
    {
        for (; n >= 16; p += 16, n -= 16)
            _mm_stream_pd(reinterpret_cast<double*>(p), _mm_setzero_pd());
        _mm_sfence();
        zeroTail(p, n);
        return;
    }
    for (; n >= 64; p += 64, n -= 64)
        for (int k = 0; k < 64; k += 16)
            zero16(p + k);
    for (; n >= 16; p += 16, n -= 16)
        zero16(p);
    zeroTail(p, n);
}
#endif

} // namespace

int32_t vecZeroU8(uint8_t* dst, int32_t len)
{
    if (dst == nullptr)
        return kFftErrNullPointer;
    if (len < 1)
        return kFftErrLength;
    zeroFill(dst, len);
    return kFftOk;
}

int32_t vecZeroF64(double* dst, int32_t len)
{
    if (dst == nullptr)
        return kFftErrNullPointer;
    if (len < 1)
        return kFftErrLength;
    // The byte count is formed in 64 bits, so that counts of 2^28 doubles and more are zeroed whole too.
    zeroFill(reinterpret_cast<uint8_t*>(dst), int64_t(len) * 8);
    return kFftOk;
}

int32_t vecCopyBytes(const uint8_t* src, uint8_t* dst, int32_t len)
{
    if (src == nullptr || dst == nullptr)
        return kFftErrNullPointer;
    if (len < 1)
        return kFftErrLength;
    vecCopyCacheAware(src, dst, len);
    return kFftOk;
}

int32_t vecMulCInPlace(double* srcDst, int32_t len, double value)
{
    if (srcDst == nullptr)
        return kFftErrNullPointer;
    if (len < 1)
        return kFftErrLength;
    if (value == 1.0)
        return kFftOk;
    if (value == 0.0)
        return vecZeroF64(srcDst, len);
    for (int64_t k = 0; k < len; ++k)
        srcDst[k] *= value;
    return kFftOk;
}

} // namespace zek::ZEK_FFT_NS

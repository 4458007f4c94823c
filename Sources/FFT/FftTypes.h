// Types and status codes shared by the FFT library's dispatch layer and its instruction-set builds.
#pragma once

#include <cstdint>

namespace zek
{

// Status codes of every FFT library operation: 0 success, negative errors, positive warnings.
enum : int32_t
{
    kFftOk = 0,
    kFftErrLength = -6,
    kFftErrNullPointer = -8,
    kFftErrAllocation = -9,
    kFftErrOrder = -15,
    kFftErrFlag = -16,
    kFftErrSpec = -17,
    kCpuNotIntel = 20,
    kCpuCodeNotListed = 21,
    kCpuUnsupported = 36,
    kCpuNoCacheSize = 37,
};

// Scaling flags of the size query and the initialisation.
enum : int32_t
{
    kFftScaleForward = 1,
    kFftScaleInverse = 2,
    kFftScaleSqrtBoth = 4,
    kFftNoScale = 8,
};

constexpr uint32_t kFftSpecRealId = 9;

// Pass plans of the complex block transform: the SSE3 build's, the one the SSSE3 and SSE4.1 builds share,
// and the AVX build's.
enum class BlockPlanKind
{
    Sse3,
    Ssse3,
    Avx,
};
constexpr int32_t kFftMaxOrder = 28;

// The record of one real transform, built by fftInitReal at the first multiple of 64 of the caller's memory.
// The tables it points to follow it in the same memory. Only the build that made it may use it: a public
// transform at a dispatch level of another build refuses it with kFftErrSpec.
struct FftSpecReal
{
    uint32_t id;        // kFftSpecRealId when usable, 0 after a refused flag
    int32_t order;      // 0..28
    uint32_t fwdScaled; // forward transform multiplies by scale
    uint32_t invScaled; // inverse transform multiplies by scale
    double scale;       // 1/N or 1/sqrt(N); 0 when neither direction scales
    int32_t hint;       // the caller's hint, kept and never read
    int32_t workSize;   // bytes of 64-byte aligned work buffer a transform needs; 0 when none
    uint32_t reserved;  // the build that made it, set by the dispatch layer (0: made by a build directly)
    uint32_t padding;
    int32_t* bitRevTable;     // block orders: bit-reverse table of the half-size complex transform
    double* twiddles;         // block orders: complex twiddle table
    double* largeTables[2];   // large-order set-up
    double* splitFwd;         // forward split table (orders above the direct kernels)
    double* splitInv;         // inverse split table
    double* largeReserved[3]; // large-order set-up
    double* levelTwiddles[3]; // large-order column twiddles, one per recursion level
};
static_assert(sizeof(FftSpecReal) == 136, "the spec header is 136 bytes");

// Kernel signatures: plain (src, dst) and scaled (src, dst, scale).
using FftKernelFn = void (*)(const double* src, double* dst);
using FftScaledKernelFn = void (*)(const double* src, double* dst, double scale);

// One direction's small-kernel table: real and real-scaled rows indexed by the order (1 to 32 points),
// complex and complex-scaled rows indexed by order - 1 (1 to 2^(ComplexCount-1) points).
template<int ComplexCount>
struct FftKernelTable
{
    FftKernelFn real[6];
    FftScaledKernelFn realScaled[6];
    FftKernelFn complex[ComplexCount];
    FftScaledKernelFn complexScaled[ComplexCount];
};

// Signatures of the six public operations, one per dispatch table.
using FftAddProductFn = int32_t (*)(const double* a, const double* b, double* srcDst, int32_t len);
using FftTransformFn = int32_t (*)(const double* src, double* dst, const FftSpecReal* spec, uint8_t* work);
using FftGetSizeFn = int32_t (*)(int32_t order, int32_t flag, int32_t hint, int32_t* specSize,
                                 int32_t* specBufSize, int32_t* workSize);
using FftInitFn = int32_t (*)(FftSpecReal** spec, int32_t order, int32_t flag, int32_t hint, uint8_t* specMem,
                              uint8_t* specBuf);
using FftMulPermFn = int32_t (*)(const double* a, const double* b, double* dst, int32_t len);

} // namespace zek

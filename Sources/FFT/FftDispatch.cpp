// The public entry points: each forwards its arguments unchanged through a five-slot table indexed by the
// dispatch level (slots 0 and 1 the SSE3 build, 2 SSSE3, 3 SSE4.1, 4 AVX).
#include "Fft.h"
#include "FftBuilds.h"
#include "FftCpu.h"

namespace zek
{

namespace
{

struct FftDispatchTables
{
    FftAddProductFn addProduct[5];
    FftTransformFn forward[5];
    FftGetSizeFn getSize[5];
    FftInitFn init[5];
    FftTransformFn inverse[5];
    FftMulPermFn mulPerm[5];
};

#define ZEK_FFT_SLOTS(fn)                                                                                    \
    {                                                                                                        \
        fft_sse3::fn, fft_sse3::fn, fft_ssse3::fn, fft_sse41::fn, fft_avx::fn                                \
    }

constexpr FftDispatchTables kTables = {
    ZEK_FFT_SLOTS(vecAddProductComplex), ZEK_FFT_SLOTS(fftForwardRealToPerm), ZEK_FFT_SLOTS(fftGetSizeReal),
    ZEK_FFT_SLOTS(fftInitReal),          ZEK_FFT_SLOTS(fftInversePermToReal), ZEK_FFT_SLOTS(vecMulPerm),
};

#undef ZEK_FFT_SLOTS

// The build a level runs (levels 0 and 1 share the SSE3 build), as recorded in the set-up record's reserved
// word: never 0, so that a record made by a build directly carries no valid tag.
uint32_t buildTagOf(int32_t level)
{
    return level <= 1 ? 1u : static_cast<uint32_t>(level);
}

// A set-up record holds tables in the layout of the build that made it; another build reads them wrongly or
// out of bounds. Null and unusable records are left to the build's own checks.
bool madeByAnotherBuild(const FftSpecReal* spec, int32_t level)
{
    return spec != nullptr && spec->id == kFftSpecRealId && spec->reserved != buildTagOf(level);
}

} // namespace

int32_t vecAddProductComplex(const double* a, const double* b, double* srcDst, int32_t len)
{
    return kTables.addProduct[fftDispatchLevel](a, b, srcDst, len);
}

int32_t fftForwardRealToPerm(const double* src, double* dst, const FftSpecReal* spec, uint8_t* work)
{
    const int32_t level = fftDispatchLevel;
    if (madeByAnotherBuild(spec, level))
        return kFftErrSpec;
    return kTables.forward[level](src, dst, spec, work);
}

int32_t fftGetSizeReal(int32_t order, int32_t flag, int32_t hint, int32_t* specSize, int32_t* specBufSize,
                       int32_t* workSize)
{
    return kTables.getSize[fftDispatchLevel](order, flag, hint, specSize, specBufSize, workSize);
}

int32_t fftInitReal(FftSpecReal** spec, int32_t order, int32_t flag, int32_t hint, uint8_t* specMem,
                    uint8_t* specBuf)
{
    const int32_t level = fftDispatchLevel;
    const int32_t status = kTables.init[level](spec, order, flag, hint, specMem, specBuf);
    if (status == kFftOk && spec != nullptr && *spec != nullptr)
        (*spec)->reserved = buildTagOf(level);
    return status;
}

int32_t fftInversePermToReal(const double* src, double* dst, const FftSpecReal* spec, uint8_t* work)
{
    const int32_t level = fftDispatchLevel;
    if (madeByAnotherBuild(spec, level))
        return kFftErrSpec;
    return kTables.inverse[level](src, dst, spec, work);
}

int32_t vecMulPerm(const double* a, const double* b, double* dst, int32_t len)
{
    return kTables.mulPerm[fftDispatchLevel](a, b, dst, len);
}

} // namespace zek

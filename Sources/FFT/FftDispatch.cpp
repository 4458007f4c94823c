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

} // namespace

int32_t vecAddProductComplex(const double* a, const double* b, double* srcDst, int32_t len)
{
    return kTables.addProduct[fftDispatchLevel](a, b, srcDst, len);
}

int32_t fftForwardRealToPerm(const double* src, double* dst, const FftSpecReal* spec, uint8_t* work)
{
    return kTables.forward[fftDispatchLevel](src, dst, spec, work);
}

int32_t fftGetSizeReal(int32_t order, int32_t flag, int32_t hint, int32_t* specSize, int32_t* specBufSize,
                       int32_t* workSize)
{
    return kTables.getSize[fftDispatchLevel](order, flag, hint, specSize, specBufSize, workSize);
}

int32_t fftInitReal(FftSpecReal** spec, int32_t order, int32_t flag, int32_t hint, uint8_t* specMem,
                    uint8_t* specBuf)
{
    return kTables.init[fftDispatchLevel](spec, order, flag, hint, specMem, specBuf);
}

int32_t fftInversePermToReal(const double* src, double* dst, const FftSpecReal* spec, uint8_t* work)
{
    return kTables.inverse[fftDispatchLevel](src, dst, spec, work);
}

int32_t vecMulPerm(const double* a, const double* b, double* dst, int32_t len)
{
    return kTables.mulPerm[fftDispatchLevel](a, b, dst, len);
}

} // namespace zek

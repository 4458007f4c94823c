// The interface of one instruction-set build, declared in namespace zek::ZEK_FFT_NS. This header has no
// include guard on purpose: FftBuilds.h includes it once per build with ZEK_FFT_NS and
// ZEK_FFT_COMPLEX_KERNELS set, and each build's generic sources include it through their FftBuildConfig.h.
#include "FftTypes.h"

#include <cstdint>

namespace zek::ZEK_FFT_NS
{

// Public operations (dispatch slots).
int32_t fftGetSizeReal(int32_t order, int32_t flag, int32_t hint, int32_t* specSize, int32_t* specBufSize,
                       int32_t* workSize);
int32_t fftInitReal(FftSpecReal** spec, int32_t order, int32_t flag, int32_t hint, uint8_t* specMem,
                    uint8_t* specBuf);
int32_t fftForwardRealToPerm(const double* src, double* dst, const FftSpecReal* spec, uint8_t* work);
int32_t fftInversePermToReal(const double* src, double* dst, const FftSpecReal* spec, uint8_t* work);
int32_t vecMulPerm(const double* a, const double* b, double* dst, int32_t len);
int32_t vecAddProductComplex(const double* a, const double* b, double* srcDst, int32_t len);

// The build's forwarders to the library's aligned allocator (null for a size below 1).
void* fftBufferMalloc(int32_t bytes);
void fftBufferFree(void* block);

// Vector operations behind the transforms.
int32_t vecMulPermInPlace(const double* src, double* srcDst, int32_t len);
int32_t vecMulCInPlace(double* srcDst, int32_t len, double value);
int32_t vecZeroF64(double* dst, int32_t len);
int32_t vecZeroU8(uint8_t* dst, int32_t len);
int32_t vecCopyBytes(const uint8_t* src, uint8_t* dst, int32_t len);

// Straight-line kernels of 1 to 32 real points and 1 to 32 (AVX build: 64) complex points.
extern const FftKernelTable<ZEK_FFT_COMPLEX_KERNELS> fftFwdKernelTable;
extern const FftKernelTable<ZEK_FFT_COMPLEX_KERNELS> fftInvKernelTable;

// Complex block transform of n points. Out of place: natural-order input, the bit reversal folded into the
// first pass; dst may equal src. In place: bit-reversed input; interleaved == 1 leaves interleaved output,
// any other value the build's lane-split layout. Neither scales.
void fftFwdComplexBlockOutOfPlace(const double* src, double* dst, int64_t n, const double* twiddles,
                                  const int32_t* bitRev, double* work);
void fftInvComplexBlockOutOfPlace(const double* src, double* dst, int64_t n, const double* twiddles,
                                  const int32_t* bitRev, double* work);
void fftFwdComplexBlockInPlace(double* data, int64_t n, const double* twiddles, double* work,
                               int32_t interleaved);
void fftInvComplexBlockInPlace(double* data, int64_t n, const double* twiddles, double* work,
                               int32_t interleaved);
// The block transform's pass plan for n points: fills radices (first pass first) and returns their count.
int fftBlockPlan(int64_t n, int* radices);

// Split steps between the half-size complex spectrum and the Perm spectrum (bins 1..nc-1).
void fftFwdRealSplitPost(double* data, int32_t nc, const double* table);
void fftInvRealSplitPre(const double* src, double* dst, int32_t nc, const double* table);

// Table builders; each returns the 64-byte boundary behind what it wrote.
uint8_t* fftInitCosSinTable(int32_t order, double* dst);
uint8_t* fftInitBitRevTable(int32_t m, int32_t* dst);
uint8_t* fftInitComplexTables(int32_t m, const double* sine, int32_t sineOrder, double* dst);
uint8_t* fftInitSplitFwdTable(int32_t order, const double* sine, int32_t sineOrder, double* dst);
uint8_t* fftInitSplitInvTable(int32_t order, const double* sine, int32_t sineOrder, double* dst);

} // namespace zek::ZEK_FFT_NS

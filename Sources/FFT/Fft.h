// Public entry points of the FFT library: double-precision real transforms in Perm packing and the spectrum
// products of a fast convolution. Each call is forwarded to the instruction-set build chosen once at start-up
// by cpuInitDispatchLevel (FftCpu.h).
//
// Perm packing of N = 2^order reals: [R0, R(N/2), Re X1, Im X1, ..., Re X(N/2-1), Im X(N/2-1)];
// [R0] for N = 1 and [R0, R1] for N = 2. Forward uses exp(-2 pi i nk/N), inverse exp(+2 pi i nk/N), with no
// 1/N unless the flag asks for it.
#pragma once

#include "FftTypes.h"

namespace zek
{

// Byte sizes of the set-up record's memory, the set-up scratch buffer and the per-call work buffer for an
// order.
int32_t fftGetSizeReal(int32_t order, int32_t flag, int32_t hint, int32_t* specSize, int32_t* specBufSize,
                       int32_t* workSize);
// Builds the set-up record in specMem (at least specSize bytes); specBuf is scratch for orders above 10.
int32_t fftInitReal(FftSpecReal** spec, int32_t order, int32_t flag, int32_t hint, uint8_t* specMem,
                    uint8_t* specBuf);
// Forward real transform of 2^order doubles into Perm packing; src may equal dst. work may be null, but then
// every call of an order that needs a work buffer allocates and frees one (kFftErrAllocation when that
// fails): on the audio thread pass a buffer of the size fftGetSizeReal gave. A set-up record made while
// another build's dispatch level was selected is refused with kFftErrSpec.
int32_t fftForwardRealToPerm(const double* src, double* dst, const FftSpecReal* spec, uint8_t* work);
// Inverse transform of a Perm spectrum into 2^order doubles; src may equal dst. work and the set-up record as
// for the forward transform.
int32_t fftInversePermToReal(const double* src, double* dst, const FftSpecReal* spec, uint8_t* work);
// dst = a times b as Perm spectra of len doubles.
int32_t vecMulPerm(const double* a, const double* b, double* dst, int32_t len);
// srcDst[k] += a[k] * b[k] over len interleaved complex values.
int32_t vecAddProductComplex(const double* a, const double* b, double* srcDst, int32_t len);

} // namespace zek

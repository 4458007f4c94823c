// The large-order path and the memory primitives of one instruction-set build, declared in namespace
// zek::ZEK_FFT_NS. No include guard on purpose: included once per build with ZEK_FFT_NS set, like
// FftBuildApi.h.
#include "FftCacheProbe.h"
#include "FftTypes.h"

#include <cstdint>

namespace zek::ZEK_FFT_NS
{

// --- Four-step sizes, tables and drivers (complex order m above the build's block range).

// Bytes of the four-step tables (bit reversal, row twiddles, level twiddles) and of the work buffer.
void fftGetSizeLarge(int32_t m, int64_t* tableBytes, int64_t* workBytes);
// Builds the four-step tables from t (where spec->bitRevTable points) and sets spec->twiddles,
// spec->levelTwiddles and spec->workSize; returns the 64-byte boundary behind the last table.
uint8_t* fftInitLargeTables(FftSpecReal* spec, int32_t m, const double* sine, int32_t sineOrder, uint8_t* t);
// Complex transform of 2^m interleaved points from src into dst (src may equal dst), scaled as the set-up
// record's direction asks. work: the set-up record's work size, 64-byte aligned.
void fftFwdLargeDriver(const FftSpecReal* spec, const double* src, double* dst, int32_t m, double* work);
void fftInvLargeDriver(const FftSpecReal* spec, const double* src, double* dst, int32_t m, double* work);

// --- Column routines of the four-step driver (points of 16 bytes; lane-split blocks of kW points).

// Copies rows x cols points, row r at src + r * stride points, to dst row after row.
void fftLargeGatherColumns(const double* src, double* dst, int64_t stride, int64_t rows, int32_t cols);
// The reverse copy; interleave 1 turns lane-split blocks into interleaved points.
void fftLargeScatterColumns(double* dst, const double* src, int64_t stride, int64_t rows, int32_t cols,
                            int32_t interleave);
// Column passes in place on a gathered block: groups of radix x span points; sets == 1 selects the compact
// last form of the radix-4 pass.
void fftFwdLargeRadix4Pass(double* data, int32_t span, int32_t sets, const double* twiddles);
void fftInvLargeRadix4Pass(double* data, int32_t span, int32_t sets, const double* twiddles);
void fftFwdLargeRadix8Pass(double* data, int32_t span, int32_t sets, const double* twiddles);
void fftInvLargeRadix8Pass(double* data, int32_t span, int32_t sets, const double* twiddles);

// --- Bit-reversal permutations of interleaved points.

// In place, n points (8 or at least 16), with the bit-reverse table of log2 n.
void fftBitRevComplexSwap(double* data, int64_t n, const int32_t* table);
// dst[rev(i)] = src[i]; src and dst do not overlap.
void fftBitRevCopy(const double* src, double* dst, int64_t n, const int32_t* table);
// In place within one tile of n points, with the tile's pair list.
void fftBitRevPairSwapWide(double* data, int64_t n, const int32_t* pairs);
// The pair list of a tile of 2^bits points; returns the 64-byte boundary behind it.
uint8_t* fftInitTileSwapList(int32_t bits, int32_t* dst);
// The tiled bit-reverse table of complex order m with tiles of 2^tileOrder x 2^tileOrder points: tile
// order entries (in points), then the tile's pair list; returns the 64-byte boundary behind it.
uint8_t* fftInitTileBitRevTable(int32_t m, int32_t tileOrder, int32_t* dst);

// --- Memory primitives behind the copy operation (count of at least 1 byte) and the fill policies.

// src and dst do not overlap.
void vecCopyCacheAware(const uint8_t* src, uint8_t* dst, int64_t bytes);
// The build's policies: whether bytes (left after the head that aligns the destination) are written with
// non-temporal stores under a cache description.
bool vecZeroFillStreams(int64_t bytes, const FftCacheInfo& cache);
bool vecCopyStreams(int64_t bytes, bool dstAlignedAtStart, bool srcAlignedAfterHead,
                    const FftCacheInfo& cache);

} // namespace zek::ZEK_FFT_NS

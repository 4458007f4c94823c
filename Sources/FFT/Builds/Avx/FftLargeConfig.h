// Large-order configuration of the fft_avx build: the four-step split per complex order, the bit-reversal
// strategy and the thresholds of the cache-aware zero fill and copy. Read by the generic large-order sources.
#pragma once

#include "FftBuildConfig.h"

#include <cstdint>

namespace zek::fft_avx::lcfg
{

// Four-step split per complex order m (index m, 0 where the order never runs the four-step driver): 2^a rows,
// column groups of 2^(b - a) columns (a gathered group holds 2^b points).
constexpr int8_t kSplitRows[31] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8};
constexpr int8_t kSplitGroup[31] = {0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0, 0,
                                    0, 0, 9, 9, 9, 9, 13, 13, 13, 13, 13, 13, 13, 13, 13};
// Bit reversal: whole-array below complex order kTiledBitRevMinOrder, else in tiles of 2^kTileOrder x
// 2^kTileOrder points through the work buffer.
constexpr int kTileOrder = 5;
constexpr int kTiledBitRevMinOrder = 18;
// Out of place below the tiled orders: from this order a byte copy and the in-place swap replace the
// permuting copy (an order above 30: never).
constexpr int kCopyThenSwapMinOrder = 99;
// Out of place in the tiled orders: from this order the source is first copied in pieces of kCopyPieceBytes
// and then permuted in place; below it tile by tile from source to destination.
constexpr int kCopyFirstMinOrder = 23;
constexpr int64_t kCopyPieceBytes = 134217728;

// Zero fill: non-temporal stores are considered above kFillStreamMinBytes; the cache size is the leaf-2
// descriptor size (false) or the cache-size query's (true).
constexpr int64_t kFillStreamMinBytes = 2097152;
constexpr bool kFillUsesCacheQuery = true;
// Copy: non-temporal stores are considered from kCopyStreamMinBytes (0: never), against half the leaf-2
// descriptor size, divided by the cores per package when kCopyPerCore; the source is touched every
// kCopyTouchStride bytes ahead of a streamed stretch.
constexpr int64_t kCopyStreamMinBytes = 0;
constexpr bool kCopyPerCore = false;
constexpr int kCopyTouchStride = 64;

} // namespace zek::fft_avx::lcfg

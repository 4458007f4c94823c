// Large-order configuration of the fft_sse3 build: the four-step split per complex order, the bit-reversal
// strategy and the thresholds of the cache-aware zero fill and copy. Read by the generic large-order sources.
#pragma once

#include "FftBuildConfig.h"

#include <cstdint>

namespace zek::fft_sse3::lcfg
{

// Four-step split per complex order m (index m, 0 where the order never runs the four-step driver): 2^a rows,
// column groups of 2^(b - a) columns (a gathered group holds 2^b points).
constexpr int8_t kSplitRows[31] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4,
                                   4, 4, 4, 6, 6, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
constexpr int8_t kSplitGroup[31] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 8,
                                    10, 10, 10, 13, 13, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14};
// Bit reversal: whole-array below complex order kTiledBitRevMinOrder, else in tiles of 2^kTileOrder x
// 2^kTileOrder points through the work buffer.
constexpr int kTileOrder = 6;
constexpr int kTiledBitRevMinOrder = 19;
// Out of place below the tiled orders: from this order a byte copy and the in-place swap replace the
// permuting copy (an order above 30: never).
constexpr int kCopyThenSwapMinOrder = 17;
// Out of place in the tiled orders: from this order the source is first copied in pieces of kCopyPieceBytes
// and then permuted in place; below it tile by tile from source to destination.
constexpr int kCopyFirstMinOrder = 19;
constexpr int64_t kCopyPieceBytes = 8388608;

// Zero fill: non-temporal stores are considered above kFillStreamMinBytes; the cache size is the leaf-2
// descriptor size (false) or the cache-size query's (true).
constexpr int64_t kFillStreamMinBytes = 524288;
constexpr bool kFillUsesCacheQuery = false;
// Copy: non-temporal stores are considered from kCopyStreamMinBytes (0: never), against half the leaf-2
// descriptor size, divided by the cores per package when kCopyPerCore; the source is touched every
// kCopyTouchStride bytes ahead of a streamed stretch.
constexpr int64_t kCopyStreamMinBytes = 524288;
constexpr bool kCopyPerCore = true;
constexpr int kCopyTouchStride = 128;

} // namespace zek::fft_sse3::lcfg

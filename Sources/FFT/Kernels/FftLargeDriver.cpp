// The four-step driver of the largest orders: a bit reversal of the whole array, then per level the rows
// through the in-place block transform (or a deeper level) and the column stages through column groups
// gathered into the work buffer, so that every piece of work stays in cache.
#include "FftLarge.h"

#include <emmintrin.h>

namespace zek::ZEK_FFT_NS
{

namespace
{

// --- Bit reversal of the whole array into dst.

int64_t tileSide()
{
    return int64_t(1) << lcfg::kTileOrder;
}

// Tile i is 2^b rows of 2^b points starting at point i 2^b, rows 2^(m-b) points apart.
void gatherTile(const double* data, int32_t m, int64_t firstPoint, double* tile)
{
    fftLargeGatherColumns(data + 2 * firstPoint, tile, int64_t(1) << (m - lcfg::kTileOrder), tileSide(),
                          static_cast<int32_t>(tileSide()));
}

void scatterTile(double* data, int32_t m, int64_t firstPoint, const double* tile)
{
    fftLargeScatterColumns(data + 2 * firstPoint, tile, int64_t(1) << (m - lcfg::kTileOrder), tileSide(),
                           static_cast<int32_t>(tileSide()), 0);
}

const int32_t* tilePairList(const int32_t* table, int32_t m)
{
    return table + (int64_t(1) << (m - 2 * lcfg::kTileOrder));
}

void tiledInPlace(double* data, int32_t m, const int32_t* table, double* work)
{
    const int64_t tiles = int64_t(1) << (m - 2 * lcfg::kTileOrder), tilePoints = tileSide() * tileSide();
    const int32_t* pairs = tilePairList(table, m);
    double* first = work;
    double* second = work + 2 * tilePoints;
    for (int64_t i = 0; i < tiles; ++i)
    {
        const int64_t own = i * tileSide(), partner = table[i];
        if (partner < own)
            continue;
        gatherTile(data, m, own, first);
        fftBitRevPairSwapWide(first, tilePoints, pairs);
        if (partner == own)
        {
            scatterTile(data, m, own, first);
            continue;
        }
        gatherTile(data, m, partner, second);
        fftBitRevPairSwapWide(second, tilePoints, pairs);
        scatterTile(data, m, partner, first);
        scatterTile(data, m, own, second);
    }
}

// True when an array of this many bytes will not stay cached until the rows read it again: at least the
// share of the largest cache per core (16 MiB when the processor does not tell its cache size).
bool outgrowsCache(int64_t bytes)
{
    const FftCacheInfo& info = fftCacheInfo();
    int64_t cache = 0;
    if (fftQueriedCacheBytes(info, &cache) != kFftOk)
        return bytes >= (int64_t(16) << 20);
    return bytes >= cache / (info.coresPerPackage > 0 ? info.coresPerPackage : 1);
}

// Writes a permuted tile with non-temporal stores: the destination is far larger than the cache and is
// not read again before the rows, so reading its lines in before writing them would only cost bandwidth.
void streamTile(double* data, int32_t m, int64_t firstPoint, const double* tile)
{
    const int64_t side = tileSide(), stride = int64_t(1) << (m - lcfg::kTileOrder);
    for (int64_t row = 0; row < side; ++row)
    {
        double* out = data + 2 * (firstPoint + row * stride);
        const double* in = tile + 2 * row * side;
        for (int64_t d = 0; d < 2 * side; d += 2)
            _mm_stream_pd(out + d, _mm_load_pd(in + d));
    }
}

void tiledCopy(const double* src, double* dst, int32_t m, const int32_t* table, double* work)
{
    const int64_t tiles = int64_t(1) << (m - 2 * lcfg::kTileOrder), tilePoints = tileSide() * tileSide();
    const int32_t* pairs = tilePairList(table, m);
    const bool stream = isAligned(dst, 16) && outgrowsCache(16 * (int64_t(1) << m));
    for (int64_t i = 0; i < tiles; ++i)
    {
        gatherTile(src, m, table[i], work);
        fftBitRevPairSwapWide(work, tilePoints, pairs);
        if (stream)
            streamTile(dst, m, i * tileSide(), work);
        else
            scatterTile(dst, m, i * tileSide(), work);
    }
    if (stream)
        _mm_sfence();
}

void copyInPieces(const double* src, double* dst, int64_t bytes, int64_t piece)
{
    const uint8_t* from = reinterpret_cast<const uint8_t*>(src);
    uint8_t* to = reinterpret_cast<uint8_t*>(dst);
    for (int64_t done = 0; done < bytes; done += piece)
    {
        const int64_t n = bytes - done < piece ? bytes - done : piece;
        vecCopyBytes(from + done, to + done, static_cast<int32_t>(n));
    }
}

void bitReverse(const FftSpecReal* spec, const double* src, double* dst, int32_t m, double* work)
{
    const int64_t n = int64_t(1) << m;
    const int32_t* table = spec->bitRevTable;
    const bool inPlace = src == dst;
    if (m < lcfg::kTiledBitRevMinOrder)
    {
        if (inPlace)
            fftBitRevComplexSwap(dst, n, table);
        else if (m >= lcfg::kCopyThenSwapMinOrder)
        {
            copyInPieces(src, dst, 16 * n, lcfg::kCopyPieceBytes);
            fftBitRevComplexSwap(dst, n, table);
        }
        else
            fftBitRevCopy(src, dst, n, table);
        return;
    }
    if (!inPlace && m < lcfg::kCopyFirstMinOrder)
    {
        tiledCopy(src, dst, m, table, work);
        return;
    }
    if (!inPlace)
        copyInPieces(src, dst, 16 * n, lcfg::kCopyPieceBytes);
    tiledInPlace(dst, m, table, work);
}

// --- Levels.

template<bool Inv>
void columnPass(int radix, double* block, int64_t span, int64_t sets, const double* tw)
{
    const int32_t s = static_cast<int32_t>(span), g = static_cast<int32_t>(sets);
    if (radix == 4)
        Inv ? fftInvLargeRadix4Pass(block, s, g, tw) : fftFwdLargeRadix4Pass(block, s, g, tw);
    else
        Inv ? fftInvLargeRadix8Pass(block, s, g, tw) : fftFwdLargeRadix8Pass(block, s, g, tw);
}

// Asks for the next column group while the passes run on this one: its rows lie far apart, beyond what the
// hardware prefetchers follow.
void prefetchGroup(const double* first, const LargeLevel& lv)
{
    for (int64_t row = 0; row < lv.rows; ++row)
    {
        const double* r = first + 2 * row * lv.rowLen;
        for (int32_t p = 0; p < lv.groupWidth; p += 4)
            __builtin_prefetch(r + 2 * p, 1, 3);
    }
}

// The column stages of one group in the work buffer; returns the twiddles of the next group.
template<bool Inv>
const double* columnGroup(double* block, const LargeLevel& lv, const double* tw)
{
    int64_t span = lv.groupWidth, sets = lv.rows;
    for (int bits = lv.rowsOrder; bits > 0;)
    {
        const int radix = columnRadix(bits);
        bits -= radix == 4 ? 2 : 3;
        sets /= radix;
        columnPass<Inv>(radix, block, span, sets, tw);
        tw += 2 * passTwiddles(radix, span, bits == 0);
        span *= radix;
    }
    return tw;
}

// A level of order m at the given depth on data in bit-reversed order; depth 0 leaves interleaved points,
// deeper levels the lane-split layout their caller's column stages read.
template<bool Inv>
void runLevel(const FftSpecReal* spec, double* data, int32_t m, int depth, double* work)
{
    assumeLevelDepth(depth);
    const LargeLevel lv = largeLevel(m);
    const bool scaled = Inv ? spec->invScaled != 0 : spec->fwdScaled != 0;
    for (int64_t row = 0; row < lv.rows; ++row)
    {
        double* r = data + 2 * row * lv.rowLen;
        if (lv.rowOrder > kRowBlockMaxOrder)
        {
            runLevel<Inv>(spec, r, lv.rowOrder, depth + 1, work);
            continue;
        }
        if constexpr (Inv)
            fftInvComplexBlockInPlace(r, lv.rowLen, spec->twiddles, work, 0);
        else
            fftFwdComplexBlockInPlace(r, lv.rowLen, spec->twiddles, work, 0);
        if (scaled)
            vecMulCInPlace(r, static_cast<int32_t>(2 * lv.rowLen), spec->scale);
    }
    const double* tw = spec->levelTwiddles[depth];
    for (int64_t c0 = 0; c0 < lv.rowLen; c0 += lv.groupWidth)
    {
        fftLargeGatherColumns(data + 2 * c0, work, lv.rowLen, lv.rows, lv.groupWidth);
        if (c0 + lv.groupWidth < lv.rowLen)
            prefetchGroup(data + 2 * (c0 + lv.groupWidth), lv);
        tw = columnGroup<Inv>(work, lv, tw);
        fftLargeScatterColumns(data + 2 * c0, work, lv.rowLen, lv.rows, lv.groupWidth, depth == 0 ? 1 : 0);
    }
}

template<bool Inv>
void driver(const FftSpecReal* spec, const double* src, double* dst, int32_t m, double* work)
{
    bitReverse(spec, src, dst, m, work);
    runLevel<Inv>(spec, dst, m, 0, work);
}

} // namespace

void fftFwdLargeDriver(const FftSpecReal* spec, const double* src, double* dst, int32_t m, double* work)
{
    driver<false>(spec, src, dst, m, work);
}

void fftInvLargeDriver(const FftSpecReal* spec, const double* src, double* dst, int32_t m, double* work)
{
    driver<true>(spec, src, dst, m, work);
}

} // namespace zek::ZEK_FFT_NS
